#pragma once

// The register value of the generations that name a value's record by its form: booleans,
// numbers and one 32-byte kind held in place; strings, byte strings, composites and storage
// forms in shared records, so an in-place change is seen by every holder. A generation gives
// its `Form` enum, the capability row of each form and which form is the 32-byte one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ulvo/runtime/common/descriptors.h"
#include "ulvo/runtime/common/u256.h"

namespace ulvo::runtime {

// A record held by reference.
class HeldRecord {
public:
    virtual ~HeldRecord() = default;
};

// `Derived` is the generation's value class, which names the 32-byte kind through `word`.
template <class Derived, class Form, uint32_t (*Caps)(Form), Form Word> class FormValue {
public:
    FormValue() noexcept : form_(Form::Null) {}

    static Derived Pointer(uint64_t p) { return make(Form::Pointer, p); }
    static Derived Bool(bool b) { return make(Form::MemoryBool, uint64_t{b}); }
    static Derived U64(uint64_t v) { return make(Form::MemoryU64, v); }
    static Derived I64(int64_t v) { return make(Form::MemoryI64, static_cast<uint64_t>(v)); }
    static Derived U256(const runtime::U256& v) {
        Derived r = make(Form::MemoryU256, 0);
        r.small_.big = v;
        return r;
    }
    static Derived Ref(Form f, std::shared_ptr<HeldRecord> o) {
        Derived r = make(f, 0);
        r.ref_ = std::move(o);
        return r;
    }

    Form form() const noexcept { return form_; }
    bool has(uint32_t mask) const noexcept { return (Caps(form_) & mask) == mask; }

    // The in-place contents, by form.
    bool as_bool() const noexcept { return small_.u != 0; }
    uint64_t as_u64() const noexcept { return small_.u; }
    int64_t as_i64() const noexcept { return static_cast<int64_t>(small_.u); }
    const runtime::U256& as_u256() const noexcept { return small_.big; }
    // New contents for a value already of that in-place form.
    void set_bool(bool b) noexcept { small_.u = uint64_t{b}; }
    void set_u64(uint64_t v) noexcept { small_.u = v; }
    void set_i64(int64_t v) noexcept { small_.u = static_cast<uint64_t>(v); }
    void set_u256(const runtime::U256& v) noexcept { small_.big = v; }
    // Over a value that holds no record: the in-place value of form f (a pointer, bool, u64 or
    // i64) with word u.
    void rewrite(Form f, uint64_t u) noexcept {
        form_ = f;
        small_.u = u;
    }
    // Over a value that holds no record: a copy of v, which holds none either.
    void rewrite(const FormValue& v) noexcept {
        form_ = v.form_;
        small_ = v.small_;
    }
    template <class T> T& ref() const noexcept { return *static_cast<T*>(ref_.get()); }
    const std::shared_ptr<HeldRecord>& object() const noexcept { return ref_; }

    // The same record (or, for in-place kinds, the same content).
    bool same(const FormValue& o) const noexcept {
        if (form_ != o.form_) {
            return false;
        }
        switch (form_) {
        case Form::Null:
            return true;
        case Form::Pointer:
        case Form::MemoryBool:
        case Form::MemoryU64:
        case Form::MemoryI64:
            return small_.u == o.small_.u;
        case Form::MemoryU256:
            return small_.big == o.small_.big;
        case Word:
            return small_.word == o.small_.word;
        default:
            return ref_ == o.ref_;
        }
    }

protected:
    static Derived word(const descriptors::Bytes32& w) {
        Derived r = make(Word, 0);
        r.small_.word = w;
        return r;
    }
    const descriptors::Bytes32& as_word() const noexcept { return small_.word; }

private:
    static Derived make(Form f, uint64_t u) {
        Derived r;
        r.form_ = f;
        r.small_.u = u;
        return r;
    }

    union Small {
        Small() : u(0) {}
        uint64_t u;
        runtime::U256 big;
        descriptors::Bytes32 word;
    };
    Form form_;
    Small small_;
    std::shared_ptr<HeldRecord> ref_;
    // To a power of two: a register's place in its set is then one shift away.
    uint64_t pad_ = 0;
};

// The in-place value of form f (a pointer, bool, u64 or i64) with word u into register r of a
// register set (`Mutable`, `Set`): over the value there when that holds no record, else as a
// new value. Most instructions write their result through it.
template <class Value, class Set, class Form>
[[gnu::noinline]] void put_new_word(Set& regs, uint8_t r, Form f, uint64_t u) {
    Value v;
    v.rewrite(f, u);
    regs.Set(r, std::move(v));
}
template <class Value, class Set, class Form>
[[gnu::always_inline]] inline void put_word(Set& regs, uint8_t r, Form f, uint64_t u) {
    // A set that can tell a value held in place without its presence bits does.
    if constexpr (requires { regs.RewriteHeld(r, f, u); }) {
        if (regs.RewriteHeld(r, f, u)) [[likely]] {
            return;
        }
    } else {
        Value* slot = regs.Mutable(r);
        if (slot != nullptr && !slot->object()) [[likely]] {
            slot->rewrite(f, u);
            return;
        }
    }
    // Out of line: the common write needs no frame.
    put_new_word<Value>(regs, r, f, u);
}

template <class Value, class Set>
[[gnu::noinline]] void put_new_copy(Set& regs, uint8_t r, const Value& v) {
    regs.Set(r, v);
}
// A value that holds no record (a constant's, a copy's) into register r: over the value there
// when that holds none either, else as a new value.
template <class Value, class Set>
[[gnu::always_inline]] inline void put_in_place(Set& regs, uint8_t r, const Value& v) {
    if constexpr (requires { regs.RewriteHeld(r, v); }) {
        if (regs.RewriteHeld(r, v)) [[likely]] {
            return;
        }
    } else {
        Value* slot = regs.Mutable(r);
        if (slot != nullptr && !slot->object()) [[likely]] {
            slot->rewrite(v);
            return;
        }
    }
    put_new_copy(regs, r, v);
}

// v into register r of a set that gives SetPlain, as Set would put it: over the value there
// when neither that nor v holds a record, so that moving a number or a truth value between
// registers touches no count.
template <class Value, class Set>
[[gnu::always_inline]] inline void put_value(Set& regs, uint8_t r, const Value& v) {
    if (!v.object() && regs.SetPlain(r, v)) [[likely]] {
        return;
    }
    put_new_copy(regs, r, v);
}

// A byte string (and, where texts are bytes, a text): a window on a shared buffer, so that
// slices and storage forms share the bytes. Absent (read from a zorn null) when `buf` is null.
struct BytesRecord final : HeldRecord {
    std::shared_ptr<std::vector<uint8_t>> buf;
    std::size_t off = 0;
    std::size_t len = 0;

    // A present window over all of `bytes`.
    static std::shared_ptr<BytesRecord> over(std::vector<uint8_t> bytes) {
        auto r = std::make_shared<BytesRecord>();
        r->len = bytes.size();
        r->buf = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
        return r;
    }

    bool present() const noexcept { return buf != nullptr; }
    std::span<uint8_t> bytes() const noexcept {
        return buf ? std::span<uint8_t>(buf->data() + off, len) : std::span<uint8_t>();
    }
};

// A storage value's Store, Sweep or Gather: a list (array or variable array), a mapping and a
// class have their own; any other form is a primitive's. Each callable takes the value.
template <class V, class List, class Map, class Class, class Primitive>
decltype(auto) by_storage_form(const V& v, List&& list, Map&& map, Class&& cls,
                               Primitive&& primitive) {
    using Form = decltype(v.form());
    switch (v.form()) {
    case Form::StorageArray:
    case Form::StorageVarray:
        return list(v);
    case Form::StorageMapping:
        return map(v);
    case Form::StorageClass:
        return cls(v);
    default:
        return primitive(v);
    }
}

} // namespace ulvo::runtime
