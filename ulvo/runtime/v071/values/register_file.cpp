#include "ulvo/runtime/v071/values/register_file.h"

#include <memory>

namespace ulvo::runtime::v071 {

namespace {

// The shared form's class of the kind, filled or made: a spare is used when only the slot holds
// it and it is of that class.
template <class M, class V> void fill(RegisterPtr& value, V v) {
    if (value && value.use_count() == 1 && is_exactly<M>(*value)) {
        static_cast<M&>(*value).set_data(v);
        return;
    }
    value = std::make_shared<M>(v);
}

} // namespace

void RegisterFile::box(Slot& s) {
    switch (s.word) {
    case Word::Bool:
        fill<MemoryBool>(s.value, s.bits != 0);
        break;
    case Word::U64:
        fill<MemoryU64>(s.value, s.bits);
        break;
    case Word::I64:
        fill<MemoryI64>(s.value, static_cast<int64_t>(s.bits));
        break;
    case Word::Ptr:
        if (s.value && s.value.use_count() == 1 && is_exactly<Pointer>(*s.value)) {
            static_cast<Pointer&>(*s.value).value = s.bits;
        } else {
            s.value = std::make_shared<Pointer>(s.bits);
        }
        break;
    case Word::None:
        return;
    }
    s.word = Word::None;
}

void RegisterFile::settle(Slot& s, Word k) {
    if (s.value && (s.value.use_count() != 1 || s.word != Word::None)) {
        // Shared elsewhere, or a spare of another kind of word.
        s.value.reset();
    } else if (s.value) {
        uint64_t w = 0;
        if (read_shared(*s.value, w) != k) {
            s.value.reset();
        }
    }
    s.word = k;
}

} // namespace ulvo::runtime::v071
