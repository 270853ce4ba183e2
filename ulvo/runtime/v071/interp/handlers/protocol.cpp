// The method protocol and element access.

#include "ulvo/runtime/v071/interp/handlers/quick.h"

namespace ulvo::runtime::v071 {

namespace {

using namespace handler_support;

// --- method protocol and element access --------------------------------------------------

// A got element into dst; a memory bool, u64 or i64 as its word, which reads the same since a
// value that others hold never changes in place.
void put_element(Callscope& s, uint8_t dst, RegisterPtr v) {
    uint64_t w = 0;
    if (const Word k = v && words_on(s) ? RegisterWords::read_shared(*v, w) : Word::None;
        k != Word::None && k != Word::Ptr) {
        s.memory.set_word(dst, k, w);
        return;
    }
    s.set(dst, std::move(v));
}

Continuation store(Callscope& s, Args a, uint8_t code, tl::expected<RegisterPtr, Traced> r) {
    if (!r) {
        return raise(s, 0, std::move(r.error()));
    }
    s.set(a[0], std::move(*r));
    return ok(s, code, a);
}

// LT, GT and EQ: numbers directly, other values through their method of the code.
// The method call, out of the way of the quick path's frame.
[[gnu::noinline]] Continuation compare_call(Callscope& s, Args a, uint8_t code, uint8_t method) {
    return store(s, a, code, s.callMethodCompare(method, a[1], a[2]));
}

// The generic path: the method call alone.
template <uint8_t Code, uint8_t MethodCode> Continuation compare_generic(Callscope& s, Args a) {
    return compare_call(s, a, Code, MethodCode);
}

[[gnu::noinline]] Continuation compare_rest(Callscope& s, Args a, uint8_t code, uint8_t method) {
    if (direct::compare_into<Numbers>(s, a[0], a[1], a[2], method)) {
        return ok(s, code, a);
    }
    return compare_call(s, a, code, method);
}

[[gnu::noinline]] Continuation compare_shared(Callscope& s, Args a, uint8_t code, uint8_t method) {
    const Register& x = *s.reg(a[1]);
    const Register& y = *s.reg(a[2]);
    if (is_exactly<MemoryU64>(x) && is_exactly<MemoryU64>(y)) [[likely]] {
        if (direct::u64_compare_into<Numbers>(s, a[0], x, y, method)) [[likely]] {
            return ok(s, code, a);
        }
        return compare_call(s, a, code, method);
    }
    return compare_rest(s, a, code, method);
}

// Two words that the quick paths refused to compare: the method call raises, as its charge or
// bound refuses (a refused charge changes nothing).
[[gnu::noinline]] Continuation compare_words_rest(Callscope& s, Args a, uint8_t code,
                                                  uint8_t method) {
    uint64_t p = 0;
    uint64_t q = 0;
    if (integer_words(s, a[1], a[2], p, q) != Word::None) {
        return compare_call(s, a, code, method);
    }
    return compare_shared(s, a, code, method);
}

// Two u64 or two i64 words, in place or shared, then the shared values' paths.
template <uint8_t Code, uint8_t MethodCode>
[[gnu::noinline]] Continuation compare_more(Callscope& s, Args a) {
    if (const auto c = quick::compare_any<MethodCode>(s, a)) [[likely]] {
        return *c;
    }
    return compare_words_rest(s, a, Code, MethodCode);
}

// LT, GT and EQ: two u64 words compared in place; anything else takes the paths above.
template <uint8_t Code, uint8_t MethodCode> Continuation compare_quick(Callscope& s, Args a) {
    if (const auto c = quick::compare<MethodCode>(s, a)) [[likely]] {
        return *c;
    }
    return compare_more<Code, MethodCode>(s, a);
}

Continuation opBUILD(Callscope& s, Args a) {
    auto args = s.getAsCallargs(a[1]);
    if (!args) {
        return raise(s, 0, std::move(args.error()));
    }
    auto out = s.callMethod(a[0], 0, from_callargs(s.machine, *args));
    if (!out) {
        return raise(s, 0, std::move(out.error()));
    }
    s.machine.recycle(*out);
    return ok(s, op::BUILD, a);
}

Continuation opEXCEPT(Callscope& s, Args a) {
    return store(s, a, op::EXCEPT, s.callMethodProtocol(a[1], 1, {}));
}
Continuation opEVENT(Callscope& s, Args a) {
    return store(s, a, op::EVENT, s.callMethodProtocol(a[1], 2, {}));
}
Continuation opJOIN(Callscope& s, Args a) {
    auto pair = s.getSymmetricValues(a[1], a[2]);
    if (!pair) {
        return raise(s, 0, std::move(pair.error()));
    }
    // Room the machine lends, which the call gives back.
    RegisterSet in;
    in.lend_from(s.machine.registers());
    in.set(0, pair->second);
    return store(s, a, op::JOIN, s.callMethodProtocol(a[1], 3, std::move(in)));
}
Continuation opBOOL(Callscope& s, Args a) {
    return store(s, a, op::BOOL, s.callMethodBool(a[1]));
}
Continuation opSTR(Callscope& s, Args a) {
    return store(s, a, op::STR, s.callMethodStr(a[1]));
}
Continuation opID(Callscope& s, Args a) {
    return store(s, a, op::ID, s.callMethodID(a[1]));
}
Continuation opLEN(Callscope& s, Args a) {
    return store(s, a, op::LEN, s.callMethodLen(a[1]));
}

Continuation opGETSELF(Callscope& s, Args a) {
    if (s.selfio == nullptr) {
        return raise(s, 0, ExceptCannotAccessSelf);
    }
    s.set(a[0], s.selfio->source);
    return ok(s, op::GETSELF, a);
}

Continuation opSETSELF(Callscope& s, Args a) {
    if (s.selfio == nullptr) {
        return raise(s, 0, ExceptCannotAccessSelf);
    }
    if (Exception e = s.selfio->Update(s.reg(a[0]))) {
        return raise(s, 0, e);
    }
    return ok(s, op::SETSELF, a);
}

// The container must have the capability; the index must be a u64.
tl::expected<uint64_t, Traced> indexed(Callscope& s, uint8_t seq, uint8_t idx) {
    if (!s.reg(seq)->can(CapIndexable)) {
        return tl::unexpected(s.machine.trace(not_implemented("indexable", seq)));
    }
    const RegisterPtr& i = s.reg(idx);
    if (primitive_of(*i) != Primitive::U64) {
        return tl::unexpected(s.machine.trace(not_a("u64", idx)));
    }
    return static_cast<const MemoryU64&>(*i).Value();
}

// The memory array or varray at `r` and the u64 word at `idx`, when the words paths are on.
template <class F> bool with_sequence(Callscope& s, uint8_t r, uint8_t idx, F&& f) {
    const auto* i = s.memory.word(idx);
    if (i == nullptr || i->kind != Word::U64 || !words_on(s)) {
        return false;
    }
    Register& seq = *s.reg(r);
    if (is_exactly<MemorySequence<true>>(seq)) {
        return f(static_cast<MemorySequence<true>&>(seq), i->value);
    }
    if (is_exactly<MemorySequence<false>>(seq)) {
        return f(static_cast<MemorySequence<false>&>(seq), i->value);
    }
    return false;
}

Continuation opGETIDX(Callscope& s, Args a) {
    // A word of a sequence of words at a word index, as the word.
    if (with_sequence(s, a[1], a[2], [&](const auto& seq, uint64_t i) {
            const uint64_t* w = seq.word_at(i);
            if (w != nullptr) {
                s.memory.set_word(a[0], RegisterWords::of(seq.word_kind()), *w);
            }
            return w != nullptr;
        })) {
        return ok(s, op::GETIDX, a);
    }
    auto i = indexed(s, a[1], a[2]);
    if (!i) {
        return raise(s, 0, std::move(i.error()));
    }
    auto v = s.reg(a[1])->GetIdx(*i);
    if (!v) {
        return raise(s, 0, v.error());
    }
    put_element(s, a[0], std::move(*v));
    return ok(s, op::GETIDX, a);
}

// An entry of a varray of words read in place, else as the way above does.
Continuation opGETIDX_quick(Callscope& s, Args a) {
    if (quick::getidx(s, a)) [[likely]] {
        return ok(s, op::GETIDX, a);
    }
    return opGETIDX(s, a);
}

Continuation opSETIDX(Callscope& s, Args a) {
    // A word into a sequence of such words at a word index, in place.
    if (const auto* w = s.memory.word(a[2]); w != nullptr && w->kind != Word::Ptr) {
        if (with_sequence(s, a[0], a[1], [&](auto& seq, uint64_t i) {
                return seq.TrySetWord(i, RegisterWords::primitive_of(w->kind), w->value);
            })) {
            return ok(s, op::SETIDX, a);
        }
    }
    auto i = indexed(s, a[0], a[1]);
    if (!i) {
        return raise(s, 0, std::move(i.error()));
    }
    RegisterPtr seq = s.reg(a[0]);
    if (Exception e = seq->SetIdx(*i, s.reg(a[2]))) {
        return raise(s, 0, e);
    }
    s.set(a[0], std::move(seq));
    return ok(s, op::SETIDX, a);
}

Continuation opGETFLD(Callscope& s, Args a) {
    const RegisterPtr& obj = s.reg(a[1]);
    // A word argument or result of a call, taken as a word; a shared one read in place, as
    // GetFld reads it.
    if (is_exactly<Callargs>(*obj) && words_on(s)) [[likely]] {
        auto& args = static_cast<Callargs&>(*obj);
        if (const auto* w = args.word(a[2])) [[likely]] {
            const auto v = *w;
            s.memory.set_word(a[0], v.kind, v.value);
            return ok(s, op::GETFLD, a);
        }
        const RegisterPtr& v = args.Set().get(a[2]);
        put_element(s, a[0], v ? v : Null::get());
        return ok(s, op::GETFLD, a);
    }
    if (!obj->can(CapFieldable)) {
        return raise(s, 0, s.machine.trace(not_implemented("fieldable", a[1])));
    }
    auto v = obj->GetFld(a[2]);
    if (!v) {
        return raise(s, 0, v.error());
    }
    put_element(s, a[0], std::move(*v));
    return ok(s, op::GETFLD, a);
}

Continuation opSETFLD(Callscope& s, Args a) {
    // A word into call arguments, as a word.
    if (const auto* w = s.memory.word(a[2]); w != nullptr && words_on(s)) [[likely]] {
        if (Register& r = *s.reg(a[0]); is_exactly<Callargs>(r)) [[likely]] {
            static_cast<Callargs&>(r).SetWord(a[1], w->kind, w->value);
            return ok(s, op::SETFLD, a);
        }
    }
    RegisterPtr obj = s.reg(a[0]);
    if (!obj->can(CapFieldable)) {
        return raise(s, 0, s.machine.trace(not_implemented("fieldable", a[0])));
    }
    if (Exception e = obj->SetFld(a[1], s.reg(a[2]))) {
        return raise(s, 0, e);
    }
    s.set(a[0], std::move(obj));
    return ok(s, op::SETFLD, a);
}

// The map must be keyable, then the key hashable; a bool, u64 or i64 key held as a word is
// given as the word.
std::optional<Traced> keyed(Callscope& s, uint8_t map, uint8_t key, std::optional<KeyRef>& out) {
    if (!s.reg(map)->can(CapKeyable)) {
        return s.machine.trace(not_implemented("keyable", map));
    }
    if (const auto* w = s.memory.word(key); w != nullptr && w->kind != Word::Ptr && words_on(s))
        [[likely]] {
        out.emplace(w->kind, w->value);
        return std::nullopt;
    }
    const RegisterPtr& k = s.reg(key);
    if (!k->can(CapHashable)) {
        return s.machine.trace(not_implemented("hashable", key));
    }
    out.emplace(k);
    return std::nullopt;
}

// The map at `m` when it is a memory map, whose bool, u64 and i64 values go in and out as words.
MemoryMapping* memory_map(Callscope& s, uint8_t m) {
    if (!words_on(s)) {
        return nullptr;
    }
    Register& r = *s.reg(m);
    return is_exactly<MemoryMapping>(r) ? static_cast<MemoryMapping*>(&r) : nullptr;
}

// The map at `m` when it is a storage map, which takes a bool, u64 or i64 value as a word. (An
// element read from it is its storage form, which a word is not.)
StorageMapping* storage_map(Callscope& s, uint8_t m) {
    if (!words_on(s)) {
        return nullptr;
    }
    Register& r = *s.reg(m);
    return is_exactly<StorageMapping>(r) ? static_cast<StorageMapping*>(&r) : nullptr;
}

// The storage map at `m` and the word at `key` when it is of the map's key kind: a key the map
// takes as it is, with no check of its own.
[[gnu::always_inline]] inline StorageMapping* storage_word_key(Callscope& s, uint8_t m, uint8_t key,
                                                               uint64_t& w) {
    // A key that is no word leaves first, as a text key of a memory map does.
    const auto* k = s.memory.word(key);
    if (k == nullptr) {
        return nullptr;
    }
    if (!words_on(s)) {
        return nullptr;
    }
    const RegisterPtr* r = s.memory.held_register(m);
    if (r == nullptr || *r == nullptr || !is_exactly<StorageMapping>(**r)) {
        return nullptr;
    }
    auto* map = static_cast<StorageMapping*>(r->get());
    if (k->kind == Word::Ptr || k->kind != map->key_word()) {
        return nullptr;
    }
    w = k->value;
    return map;
}

// What GETKEY costs by an element of a storage map of word values, which measures as a word of
// that kind does.
constexpr std::array<uint64_t, 5> kGetkeyByWord = [] {
    std::array<uint64_t, 5> out{};
    for (Word k : {Word::Bool, Word::U64, Word::I64}) {
        out[static_cast<std::size_t>(k)] =
            InstructionEffortOf(op::GETKEY, RegisterWords::size_of(k));
    }
    return out;
}();

// A value a memory map holds into dst: a word as the word, a register as `put` leaves it.
template <class Put>
Continuation held(Callscope& s, Args a, uint8_t code,
                  const tl::expected<const MemoryMapping::Held*, Exception>& v, Put put) {
    if (!v) {
        return raise(s, 0, v.error());
    }
    if ((*v)->is_word()) {
        s.memory.set_word(a[0], (*v)->kind(), (*v)->word());
    } else {
        put((*v)->get());
    }
    return ok(s, code, a);
}

Continuation opHASKEY(Callscope& s, Args a) {
    std::optional<KeyRef> key;
    if (auto t = keyed(s, a[1], a[2], key)) {
        return raise(s, 0, std::move(*t));
    }
    auto has = s.reg(a[1])->HasKey(*key);
    if (!has) {
        return raise(s, 0, has.error());
    }
    if (words_on(s)) [[likely]] {
        s.memory.set_word(a[0], Word::Bool, *has ? 1 : 0);
        return ok(s, op::HASKEY, a);
    }
    s.set(a[0], make_bool(*has));
    return ok(s, op::HASKEY, a);
}

// The direct paths of a stored map and a word key of its key kind.
[[gnu::noinline]] Continuation genkey_stored(Callscope& s, Args a, StorageMapping& m, uint64_t w) {
    auto v = m.GenWordKey(w);
    if (!v) {
        return raise(s, 0, v.error());
    }
    s.set(a[0], **v);
    return ok(s, op::GENKEY, a);
}

[[gnu::noinline]] Continuation getkey_stored(Callscope& s, Args a, StorageMapping& m, uint64_t w) {
    auto v = m.GetWordKey(w);
    if (!v) {
        return raise(s, 0, v.error());
    }
    // Read first: the element may take the place of the map's last holder.
    const Word k = m.value_word();
    s.set(a[0], **v);
    // The element now priced is the map's storage form of its value type.
    if (k != Word::None) [[likely]] {
        return Continuation::ok(kGetkeyByWord[static_cast<std::size_t>(k)]);
    }
    return ok(s, op::GETKEY, a);
}

[[gnu::noinline]] Continuation setkey_stored(Callscope& s, Args a, StorageMapping& m, uint64_t k,
                                             Word kind, uint64_t w) {
    if (Exception e = m.SetWordKey(k, kind, w)) {
        return raise(s, 0, e);
    }
    return ok(s, op::SETKEY, a);
}

// GENKEY of any map and key, out of the way of the stored map's word path.
[[gnu::noinline]] Continuation genkey_rest(Callscope& s, Args a) {
    std::optional<KeyRef> key;
    if (auto t = keyed(s, a[1], a[2], key)) {
        return raise(s, 0, std::move(*t));
    }
    if (MemoryMapping* m = memory_map(s, a[1])) {
        return held(s, a, op::GENKEY, m->Generate(*key),
                    [&](const RegisterPtr& v) { s.set(a[0], v); });
    }
    auto v = s.reg(a[1])->GenKey(*key);
    if (!v) {
        return raise(s, 0, v.error());
    }
    s.set(a[0], std::move(*v));
    return ok(s, op::GENKEY, a);
}

Continuation opGENKEY(Callscope& s, Args a) {
    uint64_t w = 0;
    if (StorageMapping* m = storage_word_key(s, a[1], a[2], w)) [[likely]] {
        return genkey_stored(s, a, *m, w);
    }
    return genkey_rest(s, a);
}

// GETKEY of any map and key, out of the way of the stored map's word path.
[[gnu::noinline]] Continuation getkey_rest(Callscope& s, Args a) {
    std::optional<KeyRef> key;
    if (auto t = keyed(s, a[1], a[2], key)) {
        return raise(s, 0, std::move(*t));
    }
    if (const MemoryMapping* m = memory_map(s, a[1])) {
        return held(s, a, op::GETKEY, m->Find(*key),
                    [&](const RegisterPtr& v) { put_element(s, a[0], v); });
    }
    auto v = s.reg(a[1])->GetKey(*key);
    if (!v) {
        return raise(s, 0, v.error());
    }
    put_element(s, a[0], std::move(*v));
    return ok(s, op::GETKEY, a);
}

Continuation opGETKEY(Callscope& s, Args a) {
    uint64_t w = 0;
    if (StorageMapping* m = storage_word_key(s, a[1], a[2], w)) [[likely]] {
        return getkey_stored(s, a, *m, w);
    }
    return getkey_rest(s, a);
}

// SETKEY of any map, key and value, out of the way of the stored map's word path.
[[gnu::noinline]] Continuation setkey_rest(Callscope& s, Args a) {
    std::optional<KeyRef> key;
    if (auto t = keyed(s, a[0], a[1], key)) {
        return raise(s, 0, std::move(*t));
    }
    if (const auto* w = s.memory.word(a[2]); w != nullptr && w->kind != Word::Ptr) {
        if (MemoryMapping* m = memory_map(s, a[0])) {
            if (Exception e = m->SetWord(*key, w->kind, w->value)) {
                return raise(s, 0, e);
            }
            return ok(s, op::SETKEY, a);
        }
        if (StorageMapping* m = storage_map(s, a[0])) {
            if (Exception e = m->SetWord(*key, w->kind, w->value)) {
                return raise(s, 0, e);
            }
            return ok(s, op::SETKEY, a);
        }
    }
    RegisterPtr map = s.reg(a[0]);
    if (Exception e = map->SetKey(*key, s.reg(a[2]))) {
        return raise(s, 0, e);
    }
    s.set(a[0], std::move(map));
    return ok(s, op::SETKEY, a);
}

Continuation opSETKEY(Callscope& s, Args a) {
    uint64_t k = 0;
    if (StorageMapping* m = storage_word_key(s, a[0], a[1], k)) [[likely]] {
        if (const auto* w = s.memory.word(a[2]); w != nullptr && w->kind != Word::Ptr) [[likely]] {
            return setkey_stored(s, a, *m, k, w->kind, w->value);
        }
    }
    return setkey_rest(s, a);
}

Continuation opDELKEY(Callscope& s, Args a) {
    std::optional<KeyRef> key;
    if (auto t = keyed(s, a[0], a[1], key)) {
        return raise(s, 0, std::move(*t));
    }
    RegisterPtr map = s.reg(a[0]);
    if (Exception e = map->DelKey(*key)) {
        return raise(s, 0, e);
    }
    s.set(a[0], std::move(map));
    return ok(s, op::DELKEY, a);
}

} // namespace

ULVO_071_HANDLER(BUILD, opBUILD)
ULVO_071_HANDLER(EXCEPT, opEXCEPT)
ULVO_071_HANDLER(EVENT, opEVENT)
ULVO_071_HANDLER(JOIN, opJOIN)
ULVO_071_HANDLER(LT, compare_generic<op::LT, 4>)
ULVO_071_HANDLER(GT, compare_generic<op::GT, 5>)
ULVO_071_HANDLER(EQ, compare_generic<op::EQ, 6>)
ULVO_071_HANDLER(BOOL, opBOOL)
ULVO_071_HANDLER(STR, opSTR)
ULVO_071_HANDLER(ID, opID)
ULVO_071_HANDLER(LEN, opLEN)
ULVO_071_HANDLER(GETSELF, opGETSELF)
ULVO_071_HANDLER(SETSELF, opSETSELF)
ULVO_071_HANDLER(GETIDX, opGETIDX)
ULVO_071_HANDLER(SETIDX, opSETIDX)
ULVO_071_HANDLER(GETFLD, opGETFLD)
ULVO_071_HANDLER(SETFLD, opSETFLD)
ULVO_071_HANDLER(HASKEY, opHASKEY)
ULVO_071_HANDLER(GENKEY, opGENKEY)
ULVO_071_HANDLER(GETKEY, opGETKEY)
ULVO_071_HANDLER(SETKEY, opSETKEY)
ULVO_071_HANDLER(DELKEY, opDELKEY)
ULVO_071_QUICK(GETIDX, opGETIDX_quick)
ULVO_071_QUICK(LT, compare_quick<op::LT, 4>)
ULVO_071_QUICK(GT, compare_quick<op::GT, 5>)
ULVO_071_QUICK(EQ, compare_quick<op::EQ, 6>)

} // namespace ulvo::runtime::v071
