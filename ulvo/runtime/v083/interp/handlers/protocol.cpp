// Element access and method dispatch.

#include "ulvo/runtime/v083/interp/handlers/quick.h"

namespace ulvo::runtime::v083 {

namespace {

using namespace handler_support;

// --- element access ----------------------------------------------------------------------

// A got element, detached, into dst; a memory bool, u64 or i64 as a word, which reads the same
// since a value that others hold never changes in place.
Continuation got(Callscope& s, Args a, uint8_t code, ValueResult v) {
    if (!v) {
        return s.fail(0, *v.error());
    }
    // A memory or storage bool, u64 or i64 as its word; a storage one detaches as a copy of it.
    if (const auto w = *v ? word_in(*v) : std::nullopt) {
        s.memory.set_word(a[0], w->kind, w->value);
        return done(s, code, a);
    }
    if (const auto w = *v ? stored_word_in(**v) : std::nullopt) {
        s.memory.set_word(a[0], w->kind, w->value);
        return done(s, code, a);
    }
    auto d = Detach(*v);
    if (!d) {
        return s.fail(0, *d.error());
    }
    if (const auto w = word_in(*d)) {
        s.memory.set_word(a[0], w->kind, w->value);
    } else {
        s.set(a[0], std::move(*d));
    }
    return done(s, code, a);
}

// GETIDX through the element's register, for any indexable and index.
[[gnu::noinline]] Continuation getidx_of(Callscope& s, Args a) {
    Indexable* c = s.reg(a[1])->as_indexable();
    if (c == nullptr) {
        return missing(s, "indexable", a[1]);
    }
    const U64Value* i = s.reg(a[2])->as_u64();
    if (i == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "not a %v: $%v", "u64", a[2]));
    }
    return got(s, a, op::GETIDX, c->GetIdx(i->Value()));
}

Continuation opGETIDX(Callscope& s, Args a) {
    // An element of a memory varray that holds words, read as a word; the rest out of line,
    // which keeps this path's frame small.
    if (const Register& l = *s.reg(a[1]); is_exactly<MemoryVarray>(l)) {
        const auto& list = static_cast<const MemoryVarray&>(l);
        const auto i = word_of(s, a[2]);
        if (i && i->kind == Primitive::U64 && s.direct_on) {
            if (const auto w = list.WordAt(i->value)) {
                s.memory.set_word(a[0], list.word_kind(), *w);
                return done(s, op::GETIDX, a);
            }
        }
    }
    return getidx_of(s, a);
}

// SETIDX through the value's register, for any indexable and index.
[[gnu::noinline]] Continuation setidx_of(Callscope& s, Args a) {
    RegisterPtr r = s.reg(a[0]);
    Indexable* c = r->as_indexable();
    if (c == nullptr) {
        return missing(s, "indexable", a[0]);
    }
    const U64Value* i = s.reg(a[1])->as_u64();
    if (i == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "not a %v: $%v", "u64", a[1]));
    }
    if (Exception e = c->SetIdx(i->Value(), s.reg(a[2]))) {
        return s.fail(0, *e);
    }
    s.set(a[0], std::move(r));
    return done(s, op::SETIDX, a);
}

Continuation opSETIDX(Callscope& s, Args a) {
    // A word into a memory varray that holds words of its kind, in place; the rest out of line.
    if (Register& l = *s.reg(a[0]); is_exactly<MemoryVarray>(l)) {
        const Word* w = s.word(a[2]);
        const auto i = word_of(s, a[1]);
        if (w && i && i->kind == Primitive::U64 && s.direct_on &&
            static_cast<MemoryVarray&>(l).TrySetWord(i->value, w->kind, w->value)) {
            return done(s, op::SETIDX, a);
        }
    }
    return setidx_of(s, a);
}

Continuation opGETFLD(Callscope& s, Args a) {
    // A word argument or result of a call, taken as a word.
    // A memory u256 is its own memory form and has no word: the register itself.
    if (const Register& r = *s.reg(a[1]); is_exactly<Callargs>(r)) [[likely]] {
        const auto& args = static_cast<const Callargs&>(r);
        if (const Word* w = args.word(a[2])) [[likely]] {
            const Word v = *w;
            s.memory.set_word(a[0], v.kind, v.value);
            return done(s, op::GETFLD, a);
        }
        if (const RegisterPtr* f = args.slots().held_register(a[2]);
            f != nullptr && *f && is_exactly<MemoryU256>(**f) && s.direct_on) {
            RegisterPtr v = *f;
            s.set(a[0], std::move(v));
            return done(s, op::GETFLD, a);
        }
    }
    Fieldable* o = s.reg(a[1])->as_fieldable();
    if (o == nullptr) {
        return missing(s, "fieldable", a[1]);
    }
    return got(s, a, op::GETFLD, o->GetFld(a[2]));
}

Continuation opSETFLD(Callscope& s, Args a) {
    // A word into call arguments, as a word; into a class's field of its kind, in place.
    if (const Word* w = s.word(a[2])) [[likely]] {
        if (Register& r = *s.reg(a[0]); is_exactly<Callargs>(r)) [[likely]] {
            static_cast<Callargs&>(r).SetWord(a[1], w->kind, w->value);
            return done(s, op::SETFLD, a);
        } else if (is_exactly<MemoryClass>(r) &&
                   static_cast<MemoryClass&>(r).SetWord(a[1], w->kind, w->value)) {
            return done(s, op::SETFLD, a);
        }
    }
    RegisterPtr r = s.reg(a[0]);
    Fieldable* o = r->as_fieldable();
    if (o == nullptr) {
        return missing(s, "fieldable", a[0]);
    }
    if (Exception e = o->SetFld(a[1], s.reg(a[2]))) {
        return s.fail(0, *e);
    }
    s.set(a[0], std::move(r));
    return done(s, op::SETFLD, a);
}

// The mapping at `m` and the key at `k`, tested in that order; a bool, u64 or i64 key held as a
// word is given as the word.
struct Keyed {
    Keyable* map = nullptr;
    std::optional<KeyRef> key;
};
// The key that is not a word, or the refusal of a map that is not keyable.
[[gnu::noinline]] std::optional<Continuation> keyed_rest(Callscope& s, uint8_t m, uint8_t k,
                                                         Keyed& out) {
    if (out.map == nullptr) {
        return missing(s, "keyable", m);
    }
    const RegisterPtr& key = s.reg(k);
    if (key->as_hashable() == nullptr) {
        return missing(s, "hashable", k);
    }
    out.key.emplace(key);
    return std::nullopt;
}
// Made in the handler for a word key; the rest out of line.
[[gnu::always_inline]] inline std::optional<Continuation> keyed(Callscope& s, uint8_t m, uint8_t k,
                                                                Keyed& out) {
    out.map = s.reg(m)->as_keyable();
    if (out.map != nullptr) [[likely]] {
        if (const Word* w = s.word(k); w != nullptr && w->kind != Primitive::Ptr) [[likely]] {
            out.key.emplace(w->kind, w->value);
            return std::nullopt;
        }
    }
    return keyed_rest(s, m, k, out);
}

// The map at `m` when it is a memory map, whose bool, u64 and i64 values go in and out as words.
MemoryMapping* memory_map(Callscope& s, uint8_t m) {
    if (!s.direct_on) {
        return nullptr;
    }
    Register& r = *s.reg(m);
    return is_exactly<MemoryMapping>(r) ? static_cast<MemoryMapping*>(&r) : nullptr;
}

// The map at `m` when it is a storage map, whose cached bool, u64 and i64 values go in and out
// as words.
StorageMapping* storage_map(Callscope& s, uint8_t m) {
    if (!s.direct_on) {
        return nullptr;
    }
    Register& r = *s.reg(m);
    return is_exactly<StorageMapping>(r) ? static_cast<StorageMapping*>(&r) : nullptr;
}

// The storage map at `m` and the word at `k` when it is of the map's key kind: a key the map
// takes as it is, with no check of its own.
[[gnu::always_inline]] inline StorageMapping* storage_word_key(Callscope& s, uint8_t m, uint8_t k,
                                                               uint64_t& w) {
    // A key that is no word leaves first, as a text key of a memory map does.
    const Word* key = s.word(k);
    if (key == nullptr) {
        return nullptr;
    }
    const RegisterPtr* r = s.memory.held_register(m);
    if (r == nullptr || *r == nullptr || !is_exactly<StorageMapping>(**r) || !s.direct_on) {
        return nullptr;
    }
    auto* map = static_cast<StorageMapping*>(r->get());
    // A map of no word key has Null, which no word is of.
    if (key->kind != map->key_word()) {
        return nullptr;
    }
    w = key->value;
    return map;
}

// A value the map holds into dst: a word as the word, as `got` leaves it.
[[gnu::always_inline]] inline Continuation held(Callscope& s, Args a, uint8_t code, const MemoryMapping::Held& v) {
    if (v.is_word()) {
        s.memory.set_word(a[0], v.kind(), v.word());
        return done(s, code, a);
    }
    return got(s, a, code, v.get());
}

Continuation opHASKEY(Callscope& s, Args a) {
    Keyed kd;
    if (auto f = keyed(s, a[1], a[2], kd)) {
        return *f;
    }
    auto has = kd.map->HasKey(*kd.key);
    if (!has) {
        return s.fail(0, *has.error());
    }
    s.memory.set_word(a[0], Primitive::Bool, *has ? 1 : 0);
    return done(s, op::HASKEY, a);
}

// GENKEY of any map and key, out of the way of the stored map's word path.
[[gnu::noinline]] Continuation genkey_rest(Callscope& s, Args a) {
    Keyed kd;
    if (auto f = keyed(s, a[1], a[2], kd)) {
        return *f;
    }
    if (MemoryMapping* m = memory_map(s, a[1])) {
        const MemoryMapping::Generated g = m->Generate(*kd.key);
        if (g.error) {
            return s.fail(0, *g.error);
        }
        if (g.value->is_word()) {
            s.memory.set_word(a[0], g.value->kind(), g.value->word());
        } else {
            s.set(a[0], g.value->get());
        }
        return done(s, op::GENKEY, a);
    }
    GenKeyResult g = kd.map->GenKey(*kd.key);
    if (g.error) {
        return s.fail(0, *g.error);
    }
    s.set(a[0], std::move(g.value));
    return done(s, op::GENKEY, a);
}

[[gnu::noinline]] Continuation genkey_stored(Callscope& s, Args a, StorageMapping& m, uint64_t w) {
    auto v = m.GenWordKey(w);
    if (!v) {
        return s.fail(0, *v.error());
    }
    s.set(a[0], **v);
    return done(s, op::GENKEY, a);
}

// Each path in a frame of its own, this one with none.
Continuation opGENKEY(Callscope& s, Args a) {
    uint64_t w = 0;
    if (StorageMapping* m = storage_word_key(s, a[1], a[2], w)) [[likely]] {
        return genkey_stored(s, a, *m, w);
    }
    return genkey_rest(s, a);
}

// GETKEY of any map and key, out of the way of the stored map's word path.
[[gnu::noinline]] Continuation getkey_rest(Callscope& s, Args a) {
    Keyed kd;
    if (auto f = keyed(s, a[1], a[2], kd)) {
        return *f;
    }
    if (const MemoryMapping* m = memory_map(s, a[1])) {
        auto v = m->Find(*kd.key);
        if (!v) {
            return s.fail(0, *v.error());
        }
        return held(s, a, op::GETKEY, **v);
    }
    if (StorageMapping* m = storage_map(s, a[1])) {
        auto v = m->Find(*kd.key);
        if (!v) {
            return s.fail(0, *v.error());
        }
        return held(s, a, op::GETKEY, **v);
    }
    return got(s, a, op::GETKEY, kd.map->GetKey(*kd.key));
}

[[gnu::noinline]] Continuation getkey_stored(Callscope& s, Args a, StorageMapping& m, uint64_t w) {
    auto v = m.FindWordKey(w);
    if (!v) {
        return s.fail(0, *v.error());
    }
    return held(s, a, op::GETKEY, **v);
}

// Each path in a frame of its own, this one with none.
Continuation opGETKEY(Callscope& s, Args a) {
    uint64_t w = 0;
    if (StorageMapping* m = storage_word_key(s, a[1], a[2], w)) [[likely]] {
        return getkey_stored(s, a, *m, w);
    }
    return getkey_rest(s, a);
}

// SETKEY of any map, key and value, out of the way of the stored map's word path.
[[gnu::noinline]] Continuation setkey_rest(Callscope& s, Args a) {
    Keyed kd;
    if (auto f = keyed(s, a[0], a[1], kd)) {
        return *f;
    }
    if (const Word* w = s.word(a[2]); w != nullptr && w->kind != Primitive::Ptr) {
        if (MemoryMapping* mm = memory_map(s, a[0])) {
            if (Exception e = mm->SetWord(*kd.key, w->kind, w->value)) {
                return s.fail(0, *e);
            }
            return done(s, op::SETKEY, a);
        }
        if (StorageMapping* sm = storage_map(s, a[0])) {
            if (Exception e = sm->SetWord(*kd.key, w->kind, w->value)) {
                return s.fail(0, *e);
            }
            return done(s, op::SETKEY, a);
        }
    }
    RegisterPtr m = s.reg(a[0]);
    if (Exception e = kd.map->SetKey(*kd.key, s.reg(a[2]))) {
        return s.fail(0, *e);
    }
    s.set(a[0], std::move(m));
    return done(s, op::SETKEY, a);
}

[[gnu::noinline]] Continuation setkey_stored(Callscope& s, Args a, StorageMapping& m, uint64_t k,
                                             const Word& w) {
    if (Exception e = m.SetWordKey(k, w.kind, w.value)) {
        return s.fail(0, *e);
    }
    return done(s, op::SETKEY, a);
}

// Each path in a frame of its own, this one with none.
Continuation opSETKEY(Callscope& s, Args a) {
    uint64_t k = 0;
    if (StorageMapping* m = storage_word_key(s, a[0], a[1], k)) [[likely]] {
        if (const Word* w = s.word(a[2]); w != nullptr && w->kind != Primitive::Ptr) [[likely]] {
            return setkey_stored(s, a, *m, k, *w);
        }
    }
    return setkey_rest(s, a);
}

Continuation opDELKEY(Callscope& s, Args a) {
    Keyed kd;
    if (auto f = keyed(s, a[0], a[1], kd)) {
        return *f;
    }
    RegisterPtr m = s.reg(a[0]);
    if (Exception e = kd.map->DelKey(*kd.key)) {
        return s.fail(0, *e);
    }
    s.set(a[0], std::move(m));
    return done(s, op::DELKEY, a);
}

// --- method dispatch ---------------------------------------------------------------------

// `try_direct`: the comparison's direct path is still to be tried.
template <uint8_t Code>
[[gnu::noinline]] Continuation binary_method_rest(Callscope& s, Args a, bool try_direct) {
    if constexpr (Code == op::LT || Code == op::GT || Code == op::EQ) {
        if (try_direct && direct::compare_into<Numbers>(s, a[0], a[1], a[2], Code - 64)) {
            return done(s, Code, a);
        }
    }
    auto ab = s.getSymmetricValues(a[1], a[2]);
    if (!ab) {
        return s.fail(0, std::move(ab.error()));
    }
    RegisterSet in(1);
    in.set(0, ab->second);
    auto r = s.callMethodSpecial(a[1], Code - 64, std::move(in));
    if (!r) {
        return s.fail(0, std::move(r.error()));
    }
    s.set(a[0], std::move(*r));
    return done(s, Code, a);
}

// A comparison of operands that are not both number words in place.
template <uint8_t Code> [[gnu::noinline]] Continuation compare_rest(Callscope& s, Args a) {
    if (auto r = direct::word_compare_into<Numbers>(s, a[0], a[1], a[2], Code - 64)) {
        if (*r) [[likely]] {
            return done(s, Code, a);
        }
        return binary_method_rest<Code>(s, a, false);
    }
    return binary_method_rest<Code>(s, a, true);
}

// The generic path: the method call alone.
template <uint8_t Code> Continuation compare_generic(Callscope& s, Args a) {
    return binary_method_rest<Code>(s, a, false);
}

template <uint8_t Code> Continuation binary_method(Callscope& s, Args a) {
    if constexpr (Code == op::LT || Code == op::GT || Code == op::EQ) {
        // Where the method charge or bound refuses, the generic path makes the call.
        if (const quick::Quick c = quick::compare<Code>(s, a)) [[likely]] {
            return *c;
        }
        return compare_rest<Code>(s, a);
    }
    return binary_method_rest<Code>(s, a, true);
}

template <uint8_t Code> Continuation unary_method(Callscope& s, Args a) {
    tl::expected<RegisterPtr, Traced> r;
    if constexpr (Code == op::BOOL) {
        r = s.callMethodBool(a[1]);
    } else if constexpr (Code == op::STR) {
        r = s.callMethodStr(a[1]);
    } else if constexpr (Code == op::ID) {
        r = s.callMethodID(a[1]);
    } else if constexpr (Code == op::EVENT) {
        r = s.callMethodEvent(a[1]);
    } else {
        r = s.callMethodSpecial(a[1], Code - 64, {});
    }
    if (!r) {
        return s.fail(0, std::move(r.error()));
    }
    s.set(a[0], std::move(*r));
    return done(s, Code, a);
}

Continuation opBUILD(Callscope& s, Args a) {
    auto args = s.getAsCallargs(a[1]);
    if (!args) {
        return s.fail(0, std::move(args.error()));
    }
    auto out = s.callMethod(a[0], 0, args_to_set(s.machine, **args));
    if (!out) {
        return s.fail(0, std::move(out.error()));
    }
    return done(s, op::BUILD, a);
}

const Untraced& cannot_access_self() {
    static const Untraced e =
        builtin_exceptionf(Builtin::AccessError, "cannot access self outside methods");
    return e;
}

Continuation opGETSELF(Callscope& s, Args a) {
    if (s.selfio == nullptr) {
        return s.fail(0, cannot_access_self());
    }
    s.set(a[0], s.selfio->source);
    return done(s, op::GETSELF, a);
}

Continuation opSETSELF(Callscope& s, Args a) {
    if (s.selfio == nullptr) {
        return s.fail(0, cannot_access_self());
    }
    if (Exception e = s.selfio->Update(s.reg(a[0]))) {
        return s.fail(0, *e);
    }
    return done(s, op::SETSELF, a);
}

} // namespace

ULVO_083_HANDLER(GETIDX, opGETIDX)
ULVO_083_HANDLER(SETIDX, opSETIDX)
ULVO_083_HANDLER(GETFLD, opGETFLD)
ULVO_083_HANDLER(SETFLD, opSETFLD)
ULVO_083_HANDLER(HASKEY, opHASKEY)
ULVO_083_HANDLER(GENKEY, opGENKEY)
ULVO_083_HANDLER(GETKEY, opGETKEY)
ULVO_083_HANDLER(SETKEY, opSETKEY)
ULVO_083_HANDLER(DELKEY, opDELKEY)
ULVO_083_HANDLER(BUILD, opBUILD)
ULVO_083_HANDLER(EXCEPT, unary_method<op::EXCEPT>)
ULVO_083_HANDLER(EVENT, unary_method<op::EVENT>)
ULVO_083_HANDLER(GETSELF, opGETSELF)
ULVO_083_HANDLER(SETSELF, opSETSELF)
ULVO_083_HANDLER(JOIN, binary_method<op::JOIN>)
ULVO_083_HANDLER(LT, compare_generic<op::LT>)
ULVO_083_HANDLER(GT, compare_generic<op::GT>)
ULVO_083_HANDLER(EQ, compare_generic<op::EQ>)
ULVO_083_HANDLER(BOOL, unary_method<op::BOOL>)
ULVO_083_HANDLER(STR, unary_method<op::STR>)
ULVO_083_HANDLER(ID, unary_method<op::ID>)
ULVO_083_HANDLER(LEN, unary_method<op::LEN>)
ULVO_083_QUICK(LT, binary_method<op::LT>)
ULVO_083_QUICK(GT, binary_method<op::GT>)
ULVO_083_QUICK(EQ, binary_method<op::EQ>)

} // namespace ulvo::runtime::v083
