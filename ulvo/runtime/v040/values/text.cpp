/*
 * Implements the byte-level operations on strings, byte strings and identifiers. Sizes and bounds
 * come from TextBytes, which looks past a storage form to its cached memory value, so both forms
 * take the same path. Merge, GetIdx and string slices build new contents, byte slices share a
 * buffer, and SetIdx writes into the existing record. Bad indexes and wrong element kinds come
 * back as exceptions, but the receiver itself must already be known to be text.
 */
#include "ulvo/runtime/v040/values/text.h"

#include "support/hex.h"
#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/text.h"

namespace ulvo::runtime::v040::values {

using exception::Builtin;
using exception::NewException;

namespace {

// Tests the capability, not the form, so a storage string counts as well as a memory one.
bool is_string(const Value& v) {
    return v.has(IsString);
}

const char* index_subject(const Value& v) {
    return is_string(v) ? "invalid string index" : "invalid bytes index";
}

} // namespace

// The span borrows from the record, so it holds only while that content stays alive and unresized.
// Any form other than a memory string is read as a byte string record.
std::span<const uint8_t> TextBytes(const Value& value) {
    const Value& v = memory_of(value);
    if (v.form() == Form::MemoryString) {
        const std::string& s = v.ref<StringRecord>().val;
        return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
    }
    return v.ref<BytesRecord>().bytes();
}

uint64_t TextSize(const Value& v) {
    return TextBytes(v).size();
}

int TextCompare(const Value& a, const Value& b) {
    return text::compare_bytes(TextBytes(a), TextBytes(b));
}

ValueResult Merge(const Value& a, const Value& b) {
    const bool str = is_string(a);
    if (!b.has(str ? IsString : IsBytes)) {
        return raise(NewException(Builtin::TypeError,
                                  str ? "merge value is not string" : "merge value is not bytes"));
    }
    auto x = TextBytes(a), y = TextBytes(b);
    // The joined size is charged before anything is allocated: 3 and 4 bytes take 7, and a refusal
    // leaves nothing built.
    if (!call_memory().Take(x.size() + y.size())) {
        return raise(ExceptCallMemoryExhausted);
    }
    if (str) {
        std::string out;
        out.reserve(x.size() + y.size());
        out.append(reinterpret_cast<const char*>(x.data()), x.size());
        out.append(reinterpret_cast<const char*>(y.data()), y.size());
        return NewString(std::move(out));
    }
    Buffer out;
    out.reserve(x.size() + y.size());
    out.insert(out.end(), x.begin(), x.end());
    out.insert(out.end(), y.begin(), y.end());
    return NewBytes(std::move(out));
}

ValueResult GetIdx(const Value& v, uint64_t index) {
    auto bytes = TextBytes(v);
    if (index >= bytes.size()) {
        return raise(exception::OutOfBounds(index_subject(v)));
    }
    const uint8_t b = bytes[index];
    if (!is_string(v)) {
        return NewBytes(Buffer{b});
    }
    return NewString(text::byte_as_text(b));
}

Exception SetIdx(const Value& v, uint64_t index, const Value& element) {
    const bool str = is_string(v);
    if (index >= TextSize(v)) {
        return exception::OutOfBounds(index_subject(v));
    }
    if (!element.has(str ? IsString : IsBytes)) {
        return NewException(Builtin::TypeError,
                            str ? "invalid element: not string" : "invalid element: not bytes");
    }
    auto e = TextBytes(element);
    // Size counts bytes, so a character of two UTF-8 bytes is refused; the write below replaces
    // exactly one byte.
    if (e.size() != 1) {
        return NewException(Builtin::ValueError, "invalid element: must have size of 1");
    }
    // On a storage form this reaches the cached value; the slot changes only at Store.
    const Value& m = memory_of(v);
    if (str) {
        m.ref<StringRecord>().val[index] = static_cast<char>(e[0]);
    } else {
        m.ref<BytesRecord>().bytes()[index] = e[0];
    }
    return nullptr;
}

ValueResult Slice(const Value& v, uint64_t start, uint64_t end) {
    const uint64_t size = TextSize(v);
    // With start not past end, the subtractions below cannot wrap. Equal bounds give an empty
    // result.
    if (end > size || start > end) {
        return raise(exception::OutOfBounds("invalid slice index"));
    }
    const Value& m = memory_of(v);
    if (is_string(v)) {
        return NewString(m.ref<StringRecord>().val.substr(start, end - start));
    }
    const auto& from = m.ref<BytesRecord>();
    auto r = std::make_shared<BytesRecord>();
    r->buf = from.buf;
    // Offsets add up: cutting 2 to 5 from a window at offset 4 gives offset 6 and length 3.
    r->off = from.off + start;
    r->len = end - start;
    return Value::Ref(Form::MemoryBytes, std::move(r));
}

Value Hex(const Value& identifier) {
    return NewString(velk::support::to_hex(memory_of(identifier).as_identifier()));
}

} // namespace ulvo::runtime::v040::values
