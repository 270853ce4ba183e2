/*
 * Declares the methods as constant rows and turns them into lookup tables indexed by method code.
 * A caller asks for a primitive's table, finds the entry by code and runs its body with a receiver
 * and a set of inputs whose types it has already checked. A body reads both through the adapter,
 * computes with the shared text and number helpers, and hands its value to one of a few small
 * result makers, which give it the form this instantiation returns. Failures travel back as the
 * error of that same result. Methods that change the receiver give no value and report the change
 * through the receiver's `Update`.
 */
#pragma once

// The built-in method tables of the primitive values as the engine generations share them: one
// row per method (code, name, cost, mutability, inputs, outputs and body), turned into 256-entry
// tables by one builder. The bodies are written once against a generation's values adapter V,
// which names its value types and the few rules where the generations differ:
//
//   types   Self, Register, RegisterPtr, RegisterSet, Exception, ValueResult, Method,
//           MethodTable, MethodRunner, MemoryBytes, MemoryString, Primitive, DatatypePtr,
//           TypeField, TypeFields, VarrayType, Ops (the descriptor operations)
//   values  one (a result set of one register); make_bool, make_string, make_bytes,
//           make_identifier, make_u64, make_i64, make_u256; the typed reads bool_of, bytes_of,
//           id_of, u64_of, i64_of, u256_of, str_of; bytes_self, string_self (the receiver),
//           bytes_in, string_in (an input); id_hex; new_varray
//   rules   log_event (the log event type), log_message, add (u64, i64, u256), i64_abs,
//           u64_to_i64 and i64_to_u64 (unless word_kind); optionally id_too_long, the text for
//           more than 32 bytes made into an identifier, and word_kind<X> (the kind of word a
//           bool, uint64_t or int64_t result is held as in a result set)
//
// `direct` gives the same bodies by code, each giving its one result as it is. Each body is
// written once and made in two forms (`kSet`): one giving its result set, made where the
// result is made, one giving its one result as it is.
//
// Only a generation's method source includes this header.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/checked.h"
#include "ulvo/runtime/common/exception.h"
#include "ulvo/runtime/common/method_code.h"
#include "ulvo/runtime/common/method_self.h"
#include "ulvo/runtime/common/register_pool.h"
#include "ulvo/runtime/common/text.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::builtins {

using Bytes32 = std::array<uint8_t, 32>;
using zorn::Buffer;

// Stateless: all members are static, and the class serves as a scope for one adapter. `kSet` picks
// the return type R and, with it, the branches in `result`, `small` and `none`; the text of the
// bodies is the same for both values. Callers can use the default form, since the rows name both
// instantiations explicitly.
template <class V, bool kSet = false> class Tables {
    // The rows of one instantiation take the addresses of private bodies in the other, which needs
    // this friendship: `Tables<V, false>` and `Tables<V, true>` are unrelated classes to the
    // language.
    template <class, bool> friend class Tables;

public:
    using Primitive = typename V::Primitive;
    using MethodTable = typename V::MethodTable;
    // A body as it is, giving its one result (or none) with no set made for it: for a caller
    // that puts the result in place itself.
    using Res = tl::expected<SingleResult<typename V::RegisterPtr>, typename V::Exception>;
    using Direct = Res (*)(typename V::Self&, typename V::RegisterSet&);
    using DirectTable = std::array<Direct, 256>;

    // The table of a primitive's built-in methods; empty for a primitive without any.
    static MethodTable table(Primitive p) {
        // Each primitive goes with its own row array, and `build` learns the array's length from
        // its type. A primitive added here also needs its case in `direct`, or its bodies would be
        // missing from that table.
        switch (p) {
        case Primitive::Bool:
            return build(p, bool_rows);
        case Primitive::Bytes:
            return build(p, bytes_rows);
        case Primitive::String:
            return build(p, string_rows);
        case Primitive::Identifier:
            return build(p, identifier_rows);
        case Primitive::U64:
            return build(p, u64_rows);
        case Primitive::I64:
            return build(p, i64_rows);
        case Primitive::U256:
            return build(p, u256_rows);
        default:
            return {};
        }
    }

    // The bodies of a primitive's built-in methods by code, as `table` gives their methods.
    static DirectTable direct(Primitive p) {
        // Without `direct_bodies` each row holds a null direct pointer, so the table would have
        // nothing to call. The assertion turns that into a compile error, and only for a
        // generation that uses this function, since a template's member is instantiated on use.
        static_assert(kDirect);
        switch (p) {
        case Primitive::Bool:
            return bodies(bool_rows);
        case Primitive::Bytes:
            return bodies(bytes_rows);
        case Primitive::String:
            return bodies(string_rows);
        case Primitive::Identifier:
            return bodies(identifier_rows);
        case Primitive::U64:
            return bodies(u64_rows);
        case Primitive::I64:
            return bodies(i64_rows);
        case Primitive::U256:
            return bodies(u256_rows);
        default:
            return {};
        }
    }

private:
    using Self = typename V::Self;
    using Register = typename V::Register;
    using RegisterPtr = typename V::RegisterPtr;
    using RegisterSet = typename V::RegisterSet;
    using Exception = typename V::Exception;
    using ValueResult = typename V::ValueResult;
    using DatatypePtr = typename V::DatatypePtr;
    using TypeField = typename V::TypeField;
    using Out = tl::expected<RegisterSet, Exception>;
    using Single = SingleResult<RegisterPtr>;
    // What a body gives in this form.
    using R = std::conditional_t<kSet, Out, Res>;
    // Whether the generation's result sets hold a bool, u64 or i64 as a word.
    static constexpr bool kWords = requires { V::template word_kind<bool>; };
    // Whether the generation calls the bodies as they are, through `direct`.
    static constexpr bool kDirect = requires { V::direct_bodies; };

    // Declared types of inputs and outputs; `Own` is the receiver's primitive.
    enum class T : uint8_t {
        // Marks an unused place. Params left out of a row get this type through Param's default,
        // and `build` skips them.
        None,
        // Lets the number rows say "same type as the receiver": in `u64_rows` the `other` input of
        // code 3 resolves to U64, in `i64_rows` the same words resolve to I64.
        Own,
        Bool,
        Bytes,
        String,
        Identifier,
        U64,
        I64,
        U256,
        VarrayOfBytes,
        VarrayOfString,
        LogEvent,
    };

    // The defaults matter: a row written with `{}` for its inputs or output gets Params of type
    // None, which means there is none.
    struct Param {
        const char* name = nullptr;
        T type = T::None;
    };

    // A body and the runner that gives its result as a set.
    struct Body {
        // Points into `Tables<V, true>`, so it fits the runner type stored in a Method.
        typename V::MethodRunner set;
        Direct direct;
    };

    // One method, as constant data. The field order is the order of the initialisers in the arrays
    // below, so moving a field means rewriting the rows. `in` has two places, the largest number
    // of inputs a row here can declare; `code` is the index into the finished table, so within one
    // array a repeated code would replace the earlier row.
    struct Row {
        uint8_t code;
        const char* name; // null: the method-code name
        uint64_t cost;
        bool mut;
        Param in[2];
        Param out;
        Body run;
    };

    // Resolves a declared type to a descriptor; `own` matters for `T::Own` alone. The switch has
    // no default, so a compiler that warns about unhandled enumerators points here when T grows.
    static DatatypePtr type_of(T t, Primitive own) {
        using Ops = typename V::Ops;
        switch (t) {
        case T::Own:
            return Ops::primitive(own);
        case T::Bool:
            return Ops::primitive(Primitive::Bool);
        case T::Bytes:
            return Ops::primitive(Primitive::Bytes);
        case T::String:
            return Ops::primitive(Primitive::String);
        case T::Identifier:
            return Ops::primitive(Primitive::Identifier);
        case T::U64:
            return Ops::primitive(Primitive::U64);
        case T::I64:
            return Ops::primitive(Primitive::I64);
        case T::U256:
            return Ops::primitive(Primitive::U256);
        case T::VarrayOfBytes:
            // The array types are made anew at each call, so two methods returning an array of
            // bytes do not share one type object through this function.
            return std::make_shared<typename V::VarrayType>(Ops::primitive(Primitive::Bytes));
        case T::VarrayOfString:
            return std::make_shared<typename V::VarrayType>(Ops::primitive(Primitive::String));
        case T::LogEvent:
            return V::log_event();
        case T::None:
            break;
        }
        // Reached for None. `build` tests for None before calling, so no null type enters a field
        // list.
        return nullptr;
    }

    // Makes one Method object for each row and places it at its code; codes without a row keep the
    // empty entry the table starts with. The objects are allocated at each call, so a caller that
    // needs the table often should keep it.
    template <std::size_t N> static MethodTable build(Primitive own, const Row (&rows)[N]) {
        MethodTable table{};
        // A const reference suits either kind of adapter: it binds to a stored descriptor without
        // a copy, and extends the life of a temporary if `primitive` returns by value.
        const DatatypePtr& recv = V::Ops::primitive(own);
        for (const Row& r : rows) {
            std::vector<TypeField> in;
            for (const Param& p : r.in) {
                // For bytes code 16 the first place holds `index` and the second is None, so `in`
                // ends with one field. Used places must come first, because a field's position in
                // this list is the slot its body reads.
                if (p.type != T::None) {
                    in.push_back({p.name, type_of(p.type, own)});
                }
            }
            std::vector<TypeField> out;
            if (r.out.type != T::None) {
                out.push_back({r.out.name, type_of(r.out.type, own)});
            }
            auto m = std::make_shared<typename V::Method>();
            // The rows with codes 0 to 10 carry no name and take the shared one for their code;
            // those from 16 up name themselves.
            m->Name = r.name ? r.name : method_code_string(r.code);
            m->Type = recv;
            m->Code = r.code;
            m->Cost = r.cost;
            m->Mutable = r.mut;
            m->Inputs = V::Ops::NewFields(std::move(in));
            // The one event-typed output is the runtime's own log event.
            m->Outputs = r.out.type == T::LogEvent ? V::TypeFields::from(std::move(out))
                                                   : V::Ops::NewFields(std::move(out));
            // The Method gets the set-giving form; the direct form is reached through `bodies`
            // alone.
            m->Runner = r.run.set;
            // The move empties `m`, so its fields have to be filled before this step.
            table[r.code] = std::move(m);
        }
        return table;
    }

    // Gives function pointers with no Method around them: no name, cost or types come along, so a
    // caller using this table takes those from the matching entry of `table`.
    template <std::size_t N> static DirectTable bodies(const Row (&rows)[N]) {
        // Value-initialised, so a code without a row holds a null pointer, which a caller has to
        // rule out before calling.
        DirectTable t{};
        for (const Row& r : rows) {
            t[r.code] = r.run.direct;
        }
        return t;
    }

// A body's two forms: the one giving its set and the one giving its result as it is, made
// only for a generation that calls the bodies as they are (`direct_bodies`).
#define VELK_BODY(f)                                                                               \
    Body{&Tables<V, true>::f, [] {                                                                 \
             if constexpr (kDirect) {                                                              \
                 return &Tables<V, false>::f;                                                      \
             } else {                                                                              \
                 return Direct(nullptr);                                                           \
             }                                                                                     \
         }()}

    // Wraps a finished register. In the direct form the middle member, which carries a word for
    // small results, is 0 and has no meaning here, as the form says Register.
    static R result(RegisterPtr v) {
        if constexpr (kSet) {
            return V::one(std::move(v));
        } else {
            return Single{Single::Form::Register, 0, std::move(v)};
        }
    }
    // A bool, u64 or i64 result. As a set: the word itself where the generation's sets hold
    // words in place (`word_kind`), in room the thread lends, else its register. As it is: the
    // word, until its set or register is made.
    template <class X> static R small(X v) {
        // Exact types are demanded because the type decides how the 64 bits are read later. A body
        // returning a `size_t` or a literal therefore writes `small<uint64_t>(...)`, which also
        // covers platforms where `size_t` and `uint64_t` are different types.
        static_assert(std::is_same_v<X, bool> || std::is_same_v<X, uint64_t> ||
                      std::is_same_v<X, int64_t>);
        // The cast keeps the bits and the form keeps the meaning: an int64_t of -1 is stored as
        // 2^64 - 1 and reads as -1 again once it is taken as an i64. A bool becomes 0 or 1.
        if constexpr (!kSet) {
            return Single{Single::template form_of<X>, static_cast<uint64_t>(v), RegisterPtr()};
        } else if constexpr (kWords) {
            // The room is lent before the word is written, so that the word can go into it. Slot 0
            // is where a method's one result stands.
            RegisterSet out;
            out.lend_from(thread_registers<typename RegisterSet::Entry>());
            out.set_word(0, V::template word_kind<X>, static_cast<uint64_t>(v));
            return out;
        } else if constexpr (std::is_same_v<X, bool>) {
            // Sets without words need a real register, so these three branches make one and go on
            // to the register overload of `result`.
            return result(V::make_bool(v));
        } else if constexpr (std::is_same_v<X, int64_t>) {
            return result(V::make_i64(v));
        } else {
            return result(V::make_u64(v));
        }
    }
    // Lets `bytes_lt` and its siblings write `result(...)` around whatever the generation's own
    // comparison gives, a plain bool or a register.
    static R result(bool v) { return small(v); }
    // For methods without an output. It is still a success: an empty set or a default Single, to
    // be told apart from `failed`.
    static R none() {
        if constexpr (kSet) {
            return RegisterSet();
        } else {
            return Single();
        }
    }
    static R failed(Exception e) { return tl::unexpected(std::move(e)); }
    // Passes on what a value's own operation gave, error or register, so bodies need no test of
    // their own. The error is moved out, which is fine as `r` was taken by value.
    static R from(ValueResult r) {
        if (!r) {
            return failed(std::move(r.error()));
        }
        return result(std::move(*r));
    }
    // `make` is a template argument, so the maker is fixed at compile time and a body names it as
    // `checked<&V::make_u256>(...)`. The helpers' errors are of another kind than the adapter's
    // Exception, hence `share` before `failed`.
    template <auto make, class X> static R checked(Checked<X> r) {
        if (!r) {
            return failed(share(std::move(r.error())));
        }
        // The explicit conversion gives `result` exactly a RegisterPtr, so the bool overload
        // cannot be chosen by an implicit conversion.
        return result(RegisterPtr(make(*r)));
    }
    // Like `checked`, for the three types that travel as words: no maker is named, because `small`
    // decides whether a register is needed at all.
    template <class X> static R checked_small(Checked<X> r) {
        if (!r) {
            return failed(share(std::move(r.error())));
        }
        return small(*r);
    }

    // Typed reads of the receiver and of the inputs; the caller validated their types.
    static bool b_of(const Register& r) { return V::bool_of(r); }
    // A view into the register's bytes, not a copy: it must not outlive the register or be kept
    // across a change to it.
    static std::span<const uint8_t> bytes_of(const Register& r) { return V::bytes_of(r); }
    static const Bytes32& id_of(const Register& r) { return V::id_of(r); }
    static uint64_t u64_of(const Register& r) { return V::u64_of(r); }
    static int64_t i64_of(const Register& r) { return V::i64_of(r); }
    static const U256& u256_of(const Register& r) { return V::u256_of(r); }
    // Dereferences the slot without a test, so the caller must have filled as many inputs as the
    // row declares.
    static const Register& in(RegisterSet& set, uint8_t slot) { return *set.get(slot); }
    // The length is passed along, so zero bytes inside the data are kept and do not end the text.
    static std::string text_of(std::span<const uint8_t> b) {
        return std::string(reinterpret_cast<const char*>(b.data()), b.size());
    }

    // --- shared bodies ---------------------------------------------------------------------

    static constexpr std::string_view id_too_long() {
        // Detects the optional member at compile time, so an adapter that does not declare it
        // still compiles and gets the default text. Both identifier conversions, from bytes and
        // from string, use it.
        if constexpr (requires { V::id_too_long; }) {
            return V::id_too_long;
        } else {
            return "data too long for identifier";
        }
    }

    // Code 0 for all seven primitives: the input register itself is handed to `Update`, which
    // gives an error or nothing. A true value in `e` means failure, the reverse of the results
    // elsewhere in this class.
    static R build_self(Self& self, RegisterSet& inputs) {
        if (auto e = self.Update(inputs.get(0))) {
            return failed(std::move(e));
        }
        return none();
    }

    // --- bool ------------------------------------------------------------------------------

    static R bool_join(Self& s, RegisterSet& i) {
        // Joining two bools is a logical AND: true with false gives false. When the receiver is
        // false the input is not read.
        return small(b_of(*s.source) && b_of(in(i, 0)));
    }
    static R bool_eq(Self& s, RegisterSet& i) { return small(b_of(*s.source) == b_of(in(i, 0))); }
    static R bool_bool(Self& s, RegisterSet&) { return small(b_of(*s.source)); }
    static R bool_str(Self& s, RegisterSet&) {
        // The texts are fixed here and do not depend on the adapter.
        return result(V::make_string(b_of(*s.source) ? "true" : "false"));
    }

    // Bool has no order, length or identifier form, so codes 4, 5, 9 and 10 have no row and their
    // entries stay empty.
    static constexpr Row bool_rows[] = {
        {0, nullptr, 20, true, {{"input", T::Bool}}, {}, VELK_BODY(build_self)},
        {3, nullptr, 20, false, {{"other", T::Bool}}, {"result", T::Bool}, VELK_BODY(bool_join)},
        {6, nullptr, 10, false, {{"other", T::Bool}}, {"result", T::Bool}, VELK_BODY(bool_eq)},
        {7, nullptr, 10, false, {}, {"result", T::Bool}, VELK_BODY(bool_bool)},
        {8, nullptr, 10, false, {}, {"result", T::String}, VELK_BODY(bool_str)},
    };

    // --- bytes -----------------------------------------------------------------------------

    static R bytes_join(Self& s, RegisterSet& i) {
        // `Merge` takes the untyped register and may fail, so its result goes through `from`.
        return from(V::bytes_self(s).Merge(*i.get(0)));
    }
    static R bytes_lt(Self& s, RegisterSet& i) {
        // The order of two byte values is the value class's own, not decided here, unlike equality
        // below.
        return result(V::bytes_self(s).Lt(V::bytes_in(in(i, 0))));
    }
    static R bytes_gt(Self& s, RegisterSet& i) {
        return result(V::bytes_self(s).Gt(V::bytes_in(in(i, 0))));
    }
    static R bytes_eq(Self& s, RegisterSet& i) {
        auto a = bytes_of(*s.source);
        auto b = bytes_of(in(i, 0));
        // The four-iterator form compares lengths too: values of 2 and 3 bytes are unequal without
        // reading past the shorter one, and two empty values are equal.
        return small(std::equal(a.begin(), a.end(), b.begin(), b.end()));
    }
    // Tests for emptiness, not for content: a value holding the single byte 0 is true.
    static R bytes_bool(Self& s, RegisterSet&) { return small(!bytes_of(*s.source).empty()); }
    static R bytes_str(Self& s, RegisterSet&) {
        // Takes the bytes unchanged as the text, with no hex and no check of the encoding. An
        // identifier's string form, in contrast, is made by `id_hex`.
        return result(V::make_string(text_of(bytes_of(*s.source))));
    }
    static R bytes_id(Self& s, RegisterSet&) {
        // The bytes themselves become the identifier, and too many of them give the error text
        // chosen above. `str_id` instead reads its receiver as hex.
        return checked<&V::make_identifier>(text::bytes_to_id(bytes_of(*s.source), id_too_long()));
    }
    static R bytes_len(Self& s, RegisterSet&) {
        return small<uint64_t>(bytes_of(*s.source).size());
    }
    static R bytes_get(Self& s, RegisterSet& i) {
        // The index is a full u64 and is not tested here; `GetIdx` judges it and its error is
        // passed on.
        return from(V::bytes_self(s).GetIdx(u64_of(in(i, 0))));
    }
    static R bytes_set(Self& s, RegisterSet& i) {
        // Changes the receiver's value in place. A refusal returns at once, so `Update` does not
        // run for a write that failed. Slot 1 goes in as a register pointer, as `SetIdx` does the
        // typed reading.
        if (auto e = V::bytes_self(s).SetIdx(u64_of(in(i, 0)), i.get(1))) {
            return failed(std::move(e));
        }
        // Hands the receiver's own register back to `Update`, the same path `build_self` uses, so
        // an in-place change is reported like a replacement. An error here also makes the method
        // fail, although `SetIdx` has already run.
        if (auto e = s.Update(s.source)) {
            return failed(std::move(e));
        }
        return none();
    }
    static R bytes_has_prefix(Self& s, RegisterSet& i) {
        // Bytes and strings share the same search helpers: `as_text` views the bytes as characters
        // without converting them, so the match is byte for byte.
        return small(text::has_prefix(text::as_text(bytes_of(*s.source)),
                                      text::as_text(bytes_of(in(i, 0)))));
    }
    static R bytes_has_suffix(Self& s, RegisterSet& i) {
        return small(text::has_suffix(text::as_text(bytes_of(*s.source)),
                                      text::as_text(bytes_of(in(i, 0)))));
    }
    static R bytes_contains(Self& s, RegisterSet& i) {
        return small(
            text::contains(text::as_text(bytes_of(*s.source)), text::as_text(bytes_of(in(i, 0)))));
    }

    // Pieces share the receiver's bytes.
    static R bytes_split(Self& s, RegisterSet& i) {
        // Works in three steps: count the pieces, charge for that many entries, then cut. Each cut
        // is a view into the receiver, which is turned back into offsets so that `Slice` can make
        // the piece.
        auto& recv = V::bytes_self(s);
        auto whole = text::as_text(recv.Value());
        const auto delim = text::as_text(bytes_of(in(i, 0)));
        const std::size_t count = text::split_count(whole, delim);
        // The charge comes before the vectors are built, so a short delimiter in a long value is
        // refused before memory is spent on its pieces. `split` then gets the same count.
        if (!call_memory().TakeEntries(count)) {
            return failed(ExceptCallMemoryExhausted);
        }
        auto cuts = text::split(whole, delim, count);
        std::vector<RegisterPtr> pieces;
        pieces.reserve(cuts.size());
        for (std::string_view c : cuts) {
            // With the receiver "ab,cd" and the delimiter ",", the second cut starts 3 characters
            // in and has length 2, giving `Slice(3, 5)`. The subtraction is valid because both
            // pointers lie in the same buffer. Inside this loop the local `from` hides the helper
            // of that name.
            auto from = static_cast<uint64_t>(c.data() - whole.data());
            pieces.push_back(*recv.Slice(from, from + c.size()));
        }
        auto v = V::new_varray(V::Ops::primitive(Primitive::Bytes), std::move(pieces));
        return result(std::move(*v));
    }
    static R bytes_slice(Self& s, RegisterSet& i) {
        // `stop` is exclusive, as the offsets in `bytes_split` show: 3 and 5 give the bytes at 3
        // and 4. Reversed or too large bounds are left to the value's `Slice`, whose error is
        // passed on.
        return from(V::bytes_self(s).Slice(u64_of(in(i, 0)), u64_of(in(i, 1))));
    }
    static R bytes_to_u64(Self& s, RegisterSet&) {
        // Not every byte value fits in 64 bits, so this conversion and the two below can fail and
        // go through the checked makers.
        return checked_small(text::bytes_to_u64(bytes_of(*s.source)));
    }
    static R bytes_to_i64(Self& s, RegisterSet&) {
        return checked_small(text::bytes_to_i64(bytes_of(*s.source)));
    }
    static R bytes_to_u256(Self& s, RegisterSet&) {
        return checked<&V::make_u256>(text::bytes_to_u256(bytes_of(*s.source)));
    }

    // Codes from 16 up belong to the primitive: 17 is `Set` here and `ToU256` for an identifier,
    // so a code means nothing without its primitive. Costs are fixed for each row and do not grow
    // with the input's length.
    static constexpr Row bytes_rows[] = {
        {0, nullptr, 20, true, {{"input", T::Bytes}}, {}, VELK_BODY(build_self)},
        {3, nullptr, 20, false, {{"other", T::Bytes}}, {"result", T::Bytes}, VELK_BODY(bytes_join)},
        {4, nullptr, 10, false, {{"other", T::Bytes}}, {"result", T::Bool}, VELK_BODY(bytes_lt)},
        {5, nullptr, 10, false, {{"other", T::Bytes}}, {"result", T::Bool}, VELK_BODY(bytes_gt)},
        {6, nullptr, 10, false, {{"other", T::Bytes}}, {"result", T::Bool}, VELK_BODY(bytes_eq)},
        {7, nullptr, 10, false, {}, {"result", T::Bool}, VELK_BODY(bytes_bool)},
        {8, nullptr, 10, false, {}, {"result", T::String}, VELK_BODY(bytes_str)},
        {9, nullptr, 10, false, {}, {"result", T::Identifier}, VELK_BODY(bytes_id)},
        {10, nullptr, 10, false, {}, {"length", T::U64}, VELK_BODY(bytes_len)},
        {16, "Get", 10, false, {{"index", T::U64}}, {"value", T::Bytes}, VELK_BODY(bytes_get)},
        {17, "Set", 15, true, {{"index", T::U64}, {"value", T::Bytes}}, {}, VELK_BODY(bytes_set)},
        {18, "HasPrefix", 10, false, {{"prefix", T::Bytes}}, {"ok", T::Bool}, VELK_BODY(bytes_has_prefix)},
        {19, "HasSuffix", 10, false, {{"suffix", T::Bytes}}, {"ok", T::Bool}, VELK_BODY(bytes_has_suffix)},
        {20, "Contains", 30, false, {{"value", T::Bytes}}, {"ok", T::Bool}, VELK_BODY(bytes_contains)},
        // The delimiter is the one input, at slot 0, where the body reads it.
        {21, "Split", 30, false, {{"delim", T::Bytes}}, {"result", T::VarrayOfBytes}, VELK_BODY(bytes_split)},
        {22,
         "Slice",
         30,
         false,
         {{"start", T::U64}, {"stop", T::U64}},
         {"result", T::Bytes},
         VELK_BODY(bytes_slice)},
        {23, "ToU64", 10, false, {}, {"result", T::U64}, VELK_BODY(bytes_to_u64)},
        {24, "ToI64", 10, false, {}, {"result", T::I64}, VELK_BODY(bytes_to_i64)},
        {25, "ToU256", 10, false, {}, {"result", T::U256}, VELK_BODY(bytes_to_u256)},
    };

    // --- string --------------------------------------------------------------------------

    static std::string_view str_of(const Register& r) { return V::str_of(r); }

    // Serves two rows, codes 1 and 8, which differ in cost and in the name of their output. It
    // copies the text into a new register, so the result is not the receiver's own register.
    static R str_copy(Self& s, RegisterSet&) {
        return result(V::make_string(std::string(str_of(*s.source))));
    }
    static R str_join(Self& s, RegisterSet& i) {
        // Same path as `bytes_join`: the value class merges and may refuse.
        return from(V::string_self(s).Merge(*i.get(0)));
    }
    static R str_lt(Self& s, RegisterSet& i) {
        return result(V::string_self(s).Lt(V::string_in(in(i, 0))));
    }
    static R str_gt(Self& s, RegisterSet& i) {
        return result(V::string_self(s).Gt(V::string_in(in(i, 0))));
    }
    static R str_eq(Self& s, RegisterSet& i) {
        // Compares length and bytes, with no case folding or normalisation of the text.
        return small(str_of(*s.source) == str_of(in(i, 0)));
    }
    static R str_bool(Self& s, RegisterSet&) { return small(!str_of(*s.source).empty()); }
    static R str_id(Self& s, RegisterSet&) {
        // Reads the characters as hex digits, so the two characters "0a" stand for one byte here,
        // while `bytes_id` would take them as two.
        return checked<&V::make_identifier>(text::hex_to_id(str_of(*s.source), id_too_long()));
    }
    static R str_event(Self& s, RegisterSet&) {
        // The matching output type, LogEvent, is the one that `build` wraps with
        // `TypeFields::from`.
        return result(V::log_message(str_of(*s.source)));
    }
    // Counts bytes, not characters: a letter that takes two bytes in UTF-8 adds 2.
    static R str_len(Self& s, RegisterSet&) { return small<uint64_t>(str_of(*s.source).size()); }
    static R str_get(Self& s, RegisterSet& i) {
        return from(V::string_self(s).GetIdx(u64_of(in(i, 0))));
    }
    static R str_set(Self& s, RegisterSet& i) {
        // The same two steps as `bytes_set`: write in place, then report the receiver's register
        // through `Update`, with a refused write ending the method first.
        if (auto e = V::string_self(s).SetIdx(u64_of(in(i, 0)), i.get(1))) {
            return failed(std::move(e));
        }
        if (auto e = s.Update(s.source)) {
            return failed(std::move(e));
        }
        return none();
    }
    static R str_is_alpha(Self& s, RegisterSet&) {
        // This test and the three after it leave the rule, including what an empty string gives,
        // to the `text` helpers. Those do not depend on the adapter, so the generations agree on
        // the answer.
        return small(text::is_alpha(str_of(*s.source)));
    }
    static R str_is_numeric(Self& s, RegisterSet&) {
        return small(text::is_numeric(str_of(*s.source)));
    }
    static R str_is_lower(Self& s, RegisterSet&) {
        return small(text::is_lower(str_of(*s.source)));
    }
    static R str_is_upper(Self& s, RegisterSet&) {
        return small(text::is_upper(str_of(*s.source)));
    }
    static R str_has_prefix(Self& s, RegisterSet& i) {
        return small(text::has_prefix(str_of(*s.source), str_of(in(i, 0))));
    }
    static R str_has_suffix(Self& s, RegisterSet& i) {
        return small(text::has_suffix(str_of(*s.source), str_of(in(i, 0))));
    }
    static R str_contains(Self& s, RegisterSet& i) {
        return small(text::contains(str_of(*s.source), str_of(in(i, 0))));
    }
    static R str_split(Self& s, RegisterSet& i) {
        const auto whole = str_of(*s.source);
        const auto delim = str_of(in(i, 0));
        const std::size_t count = text::split_count(whole, delim);
        // The count is charged before anything is cut, as in `bytes_split`. It covers the number
        // of entries, not the length of the copied text.
        if (!call_memory().TakeEntries(count)) {
            return failed(ExceptCallMemoryExhausted);
        }
        auto cuts = text::split(whole, delim, count);
        std::vector<RegisterPtr> pieces;
        pieces.reserve(cuts.size());
        for (std::string_view c : cuts) {
            // Each piece owns a copy of its characters, unlike the pieces of `bytes_split`, so
            // later changes to the receiver cannot reach them.
            pieces.push_back(V::make_string(std::string(c)));
        }
        auto v = V::new_varray(V::Ops::primitive(Primitive::String), std::move(pieces));
        return result(std::move(*v));
    }
    static R str_slice(Self& s, RegisterSet& i) {
        // Offsets are in bytes, like the length above, so a cut can fall inside a multi-byte
        // character.
        return from(V::string_self(s).Slice(u64_of(in(i, 0)), u64_of(in(i, 1))));
    }
    static R str_to_lower(Self& s, RegisterSet&) {
        return result(V::make_string(text::to_lower(str_of(*s.source))));
    }
    static R str_to_upper(Self& s, RegisterSet&) {
        return result(V::make_string(text::to_upper(str_of(*s.source))));
    }
    static R str_to_bytes(Self& s, RegisterSet&) {
        auto v = str_of(*s.source);
        // Copies the characters one for one into a new buffer, so the result has as many bytes as
        // `str_len` reports.
        return result(V::make_bytes(Buffer(v.begin(), v.end())));
    }
    // Both read the text as an unsigned literal; the signed one then takes the 64 bits as they are.
    static constexpr std::string_view number_parser = "strconv.ParseUint";
    // `number_parser` is handed to the reader along with the text; both 64-bit conversions pass
    // the same one.
    static R str_to_u64(Self& s, RegisterSet&) {
        return checked_small(text::read_u64_literal(str_of(*s.source), number_parser));
    }
    static R str_to_i64(Self& s, RegisterSet&) {
        auto v = text::read_u64_literal(str_of(*s.source), number_parser);
        if (!v) {
            return failed(share(std::move(v.error())));
        }
        // Text of 18446744073709551615 is read as 2^64 - 1 and gives -1; 9223372036854775808 gives
        // the smallest i64. Values above the i64 maximum thus wrap here and do not fail, whereas
        // `u64_to_i64` goes through a conversion that can refuse.
        return small<int64_t>(static_cast<int64_t>(*v));
    }
    static R str_to_u256(Self& s, RegisterSet&) {
        // Reads hex, unlike the 64-bit conversions: the text "10" gives 16 here and 10 in
        // `str_to_u64`.
        return checked<&V::make_u256>(text::read_u256_hex(str_of(*s.source)));
    }

    // Offers more methods than the other primitives, so the codes of shared names shift: `Split`
    // is 25 here and 21 for bytes. Callers have to look a name up in the table of the right
    // primitive.
    static constexpr Row string_rows[] = {
        {0, nullptr, 20, true, {{"input", T::String}}, {}, VELK_BODY(build_self)},
        {1, nullptr, 20, false, {}, {"except", T::String}, VELK_BODY(str_copy)},
        {2, nullptr, 20, false, {}, {"event", T::LogEvent}, VELK_BODY(str_event)},
        {3, nullptr, 20, false, {{"other", T::String}}, {"result", T::String}, VELK_BODY(str_join)},
        {4, nullptr, 10, false, {{"other", T::String}}, {"result", T::Bool}, VELK_BODY(str_lt)},
        {5, nullptr, 10, false, {{"other", T::String}}, {"result", T::Bool}, VELK_BODY(str_gt)},
        {6, nullptr, 10, false, {{"other", T::String}}, {"result", T::Bool}, VELK_BODY(str_eq)},
        {7, nullptr, 10, false, {}, {"result", T::Bool}, VELK_BODY(str_bool)},
        {8, nullptr, 10, false, {}, {"result", T::String}, VELK_BODY(str_copy)},
        {9, nullptr, 10, false, {}, {"result", T::Identifier}, VELK_BODY(str_id)},
        {10, nullptr, 10, false, {}, {"length", T::U64}, VELK_BODY(str_len)},
        {16, "Get", 10, false, {{"index", T::U64}}, {"result", T::String}, VELK_BODY(str_get)},
        {17, "Set", 15, true, {{"index", T::U64}, {"value", T::String}}, {}, VELK_BODY(str_set)},
        {18, "IsAlpha", 10, false, {}, {"ok", T::Bool}, VELK_BODY(str_is_alpha)},
        {19, "IsNumeric", 10, false, {}, {"ok", T::Bool}, VELK_BODY(str_is_numeric)},
        {20, "IsLower", 10, false, {}, {"ok", T::Bool}, VELK_BODY(str_is_lower)},
        {21, "IsUpper", 10, false, {}, {"ok", T::Bool}, VELK_BODY(str_is_upper)},
        {22, "HasPrefix", 10, false, {{"prefix", T::String}}, {"ok", T::Bool}, VELK_BODY(str_has_prefix)},
        {23, "HasSuffix", 10, false, {{"suffix", T::String}}, {"ok", T::Bool}, VELK_BODY(str_has_suffix)},
        {24, "Contains", 30, false, {{"value", T::String}}, {"ok", T::Bool}, VELK_BODY(str_contains)},
        {25, "Split", 30, false, {{"delim", T::String}}, {"result", T::VarrayOfString}, VELK_BODY(str_split)},
        {26,
         "Slice",
         30,
         false,
         {{"start", T::U64}, {"stop", T::U64}},
         {"result", T::String},
         VELK_BODY(str_slice)},
        {27, "ToLower", 20, false, {}, {"result", T::String}, VELK_BODY(str_to_lower)},
        {28, "ToUpper", 20, false, {}, {"result", T::String}, VELK_BODY(str_to_upper)},
        {29, "ToBytes", 10, false, {}, {"result", T::Bytes}, VELK_BODY(str_to_bytes)},
        {30, "ToU64", 10, false, {}, {"result", T::U64}, VELK_BODY(str_to_u64)},
        {31, "ToI64", 10, false, {}, {"result", T::I64}, VELK_BODY(str_to_i64)},
        {32, "ToU256", 10, false, {}, {"result", T::U256}, VELK_BODY(str_to_u256)},
    };

    // --- identifier ------------------------------------------------------------------------

    static R id_eq(Self& s, RegisterSet& i) { return small(id_of(*s.source) == id_of(in(i, 0))); }
    // False when all 32 bytes are zero; a single nonzero byte anywhere makes it true.
    static R id_bool(Self& s, RegisterSet&) { return small(id_of(*s.source) != Bytes32{}); }
    static R id_str(Self& s, RegisterSet&) { return result(V::id_hex(id_of(*s.source))); }
    // Makes a new register with the same 32 bytes, so the caller does not get the receiver's own
    // one.
    static R id_id(Self& s, RegisterSet&) { return result(V::make_identifier(id_of(*s.source))); }
    // An identifier has a fixed size, so the receiver is not read.
    static R id_len(Self&, RegisterSet&) { return small<uint64_t>(32); }
    static R id_to_bytes(Self& s, RegisterSet&) {
        const auto& id = id_of(*s.source);
        return result(V::make_bytes(Buffer(id.begin(), id.end())));
    }
    static R id_to_u256(Self& s, RegisterSet&) {
        // The first byte is the most significant: an identifier ending in the bytes 1, 0 with
        // zeros before them gives 256. All 32 bytes fit into a U256, so no check is needed;
        // `u256_id` is the way back.
        return result(V::make_u256(U256::from_be32(id_of(*s.source).data())));
    }

    // No join and no order for identifiers, so codes 3, 4 and 5 stay empty.
    static constexpr Row identifier_rows[] = {
        {0, nullptr, 20, true, {{"input", T::Identifier}}, {}, VELK_BODY(build_self)},
        {6, nullptr, 10, false, {{"other", T::Identifier}}, {"result", T::Bool}, VELK_BODY(id_eq)},
        {7, nullptr, 10, false, {}, {"result", T::Bool}, VELK_BODY(id_bool)},
        {8, nullptr, 10, false, {}, {"result", T::String}, VELK_BODY(id_str)},
        {9, nullptr, 10, false, {}, {"result", T::Identifier}, VELK_BODY(id_id)},
        {10, nullptr, 10, false, {}, {"length", T::U64}, VELK_BODY(id_len)},
        {16, "ToBytes", 10, false, {}, {"result", T::Bytes}, VELK_BODY(id_to_bytes)},
        {17, "ToU256", 10, false, {}, {"result", T::U256}, VELK_BODY(id_to_u256)},
    };

    // --- numbers ---------------------------------------------------------------------------

    static R u64_join(Self& s, RegisterSet& i) {
        // Addition goes through the adapter because the generations may differ on it, above all
        // when the sum leaves the range. An error it gives becomes the method's error.
        return from(V::add(u64_of(*s.source), u64_of(in(i, 0))));
    }
    static R u64_lt(Self& s, RegisterSet& i) {
        return small(u64_of(*s.source) < u64_of(in(i, 0)));
    }
    static R u64_gt(Self& s, RegisterSet& i) {
        return small(u64_of(*s.source) > u64_of(in(i, 0)));
    }
    static R u64_eq(Self& s, RegisterSet& i) {
        return small(u64_of(*s.source) == u64_of(in(i, 0)));
    }
    static R u64_bool(Self& s, RegisterSet&) { return small(u64_of(*s.source) != 0); }
    static R u64_str(Self& s, RegisterSet&) {
        // Decimal digits without padding or sign.
        return result(V::make_string(std::to_string(u64_of(*s.source))));
    }
    // An unsigned value is its own absolute value; the method gives the numeric primitives the
    // same `Abs` at code 16.
    static R u64_abs(Self& s, RegisterSet&) { return small<uint64_t>(u64_of(*s.source)); }
    static R u64_to_bytes(Self& s, RegisterSet&) {
        // The length follows the value: 256 takes the two bytes 1, 0, where a fixed-width form
        // would take eight.
        return result(V::make_bytes(text::minimal_be(u64_of(*s.source))));
    }
    static R u64_to_i64(Self& s, RegisterSet&) {
        if constexpr (kWords) {
            // The `runtime::` prefix is needed: inside this class the bare name finds the member
            // function being defined. Adapters without words get the whole source register instead
            // and convert it themselves.
            return checked_small(runtime::u64_to_i64(u64_of(*s.source)));
        } else {
            return from(V::u64_to_i64(*s.source));
        }
    }
    static R u64_to_u256(Self& s, RegisterSet&) {
        // Widening cannot lose anything, so there is no failure path, unlike `i64_to_u256`.
        return result(V::make_u256(U256(u64_of(*s.source))));
    }

    // Own stands for U64 in these rows. Codes 9 and 10 are empty, as a u64 has neither an
    // identifier form nor a length.
    static constexpr Row u64_rows[] = {
        {0, nullptr, 20, true, {{"input", T::Own}}, {}, VELK_BODY(build_self)},
        {3, nullptr, 20, false, {{"other", T::Own}}, {"result", T::Own}, VELK_BODY(u64_join)},
        {4, nullptr, 10, false, {{"other", T::Own}}, {"result", T::Bool}, VELK_BODY(u64_lt)},
        {5, nullptr, 10, false, {{"other", T::Own}}, {"result", T::Bool}, VELK_BODY(u64_gt)},
        {6, nullptr, 10, false, {{"other", T::Own}}, {"result", T::Bool}, VELK_BODY(u64_eq)},
        {7, nullptr, 10, false, {}, {"result", T::Bool}, VELK_BODY(u64_bool)},
        {8, nullptr, 10, false, {}, {"result", T::String}, VELK_BODY(u64_str)},
        {16, "Abs", 10, false, {}, {"result", T::Own}, VELK_BODY(u64_abs)},
        {17, "ToBytes", 10, false, {}, {"result", T::Bytes}, VELK_BODY(u64_to_bytes)},
        {18, "ToI64", 10, false, {}, {"result", T::I64}, VELK_BODY(u64_to_i64)},
        {19, "ToU256", 10, false, {}, {"result", T::U256}, VELK_BODY(u64_to_u256)},
    };

    static R i64_join(Self& s, RegisterSet& i) {
        // The signed overload of the adapter's `add` is chosen by the argument type, so `i64_of`
        // must keep returning int64_t.
        return from(V::add(i64_of(*s.source), i64_of(in(i, 0))));
    }
    static R i64_lt(Self& s, RegisterSet& i) {
        // A signed comparison: -1 is less than 1, although the same bits read as a u64 would be
        // the larger number.
        return small(i64_of(*s.source) < i64_of(in(i, 0)));
    }
    static R i64_gt(Self& s, RegisterSet& i) {
        return small(i64_of(*s.source) > i64_of(in(i, 0)));
    }
    static R i64_eq(Self& s, RegisterSet& i) {
        return small(i64_of(*s.source) == i64_of(in(i, 0)));
    }
    static R i64_bool(Self& s, RegisterSet&) { return small(i64_of(*s.source) != 0); }
    static R i64_str(Self& s, RegisterSet&) {
        return result(V::make_string(std::to_string(i64_of(*s.source))));
    }
    // The smallest i64 has no positive counterpart: the generation says what Abs gives.
    static R i64_abs(Self& s, RegisterSet&) { return from(V::i64_abs(i64_of(*s.source))); }
    static R i64_to_bytes(Self& s, RegisterSet&) {
        // The cast takes the two's complement bits: -1 becomes 2^64 - 1 and gives eight bytes of
        // 255, the same bytes as the largest u64. The sign is not recorded, so the reader has to
        // know the type.
        return result(V::make_bytes(text::minimal_be(static_cast<uint64_t>(i64_of(*s.source)))));
    }
    static R i64_to_u64(Self& s, RegisterSet&) {
        if constexpr (kWords) {
            // A negative value has no u64 counterpart, so the conversion is checked. As in
            // `u64_to_i64`, the prefix reaches past the member of the same name.
            return checked_small(runtime::i64_to_u64(i64_of(*s.source)));
        } else {
            return from(V::i64_to_u64(*s.source));
        }
    }
    static R i64_to_u256(Self& s, RegisterSet&) {
        // Checked for the same reason: a sign cannot be kept in an unsigned 256-bit value.
        return checked<&V::make_u256>(runtime::i64_to_u256(i64_of(*s.source)));
    }

    // Has the same codes, names and costs as `u64_rows`, except that 18 converts to the other
    // 64-bit type. Keep the two in step when adding a method to both.
    static constexpr Row i64_rows[] = {
        {0, nullptr, 20, true, {{"input", T::Own}}, {}, VELK_BODY(build_self)},
        {3, nullptr, 20, false, {{"other", T::Own}}, {"result", T::Own}, VELK_BODY(i64_join)},
        {4, nullptr, 10, false, {{"other", T::Own}}, {"result", T::Bool}, VELK_BODY(i64_lt)},
        {5, nullptr, 10, false, {{"other", T::Own}}, {"result", T::Bool}, VELK_BODY(i64_gt)},
        {6, nullptr, 10, false, {{"other", T::Own}}, {"result", T::Bool}, VELK_BODY(i64_eq)},
        {7, nullptr, 10, false, {}, {"result", T::Bool}, VELK_BODY(i64_bool)},
        {8, nullptr, 10, false, {}, {"result", T::String}, VELK_BODY(i64_str)},
        {16, "Abs", 10, false, {}, {"result", T::Own}, VELK_BODY(i64_abs)},
        {17, "ToBytes", 10, false, {}, {"result", T::Bytes}, VELK_BODY(i64_to_bytes)},
        {18, "ToU64", 10, false, {}, {"result", T::U64}, VELK_BODY(i64_to_u64)},
        {19, "ToU256", 10, false, {}, {"result", T::U256}, VELK_BODY(i64_to_u256)},
    };

    static R u256_join(Self& s, RegisterSet& i) {
        // The operands are references into their registers, so the 256-bit values are not copied
        // on the way to `add`.
        return from(V::add(u256_of(*s.source), u256_of(in(i, 0))));
    }
    static R u256_lt(Self& s, RegisterSet& i) {
        return small(u256_of(*s.source) < u256_of(in(i, 0)));
    }
    static R u256_gt(Self& s, RegisterSet& i) {
        return small(u256_of(*s.source) > u256_of(in(i, 0)));
    }
    static R u256_eq(Self& s, RegisterSet& i) {
        return small(u256_of(*s.source) == u256_of(in(i, 0)));
    }
    static R u256_bool(Self& s, RegisterSet&) { return small(!u256_of(*s.source).is_zero()); }
    static R u256_str(Self& s, RegisterSet&) {
        // Written in decimal, while `str_to_u256` reads hex, so the text form is not its input
        // format.
        return result(V::make_string(u256_of(*s.source).decimal()));
    }
    static R u256_id(Self& s, RegisterSet&) {
        // The fixed 32-byte form matches an identifier's size exactly, so no length error can
        // arise and the plain maker is enough.
        return result(V::make_identifier(u256_of(*s.source).to_be32()));
    }
    static R u256_abs(Self& s, RegisterSet&) { return result(V::make_u256(u256_of(*s.source))); }
    static R u256_to_bytes(Self& s, RegisterSet&) {
        // Drops leading zero bytes: 256 gives the two bytes 1, 0, while `u256_id` pads the same
        // value to 32.
        return result(V::make_bytes(u256_of(*s.source).to_be_minimal()));
    }
    static R u256_to_u64(Self& s, RegisterSet&) {
        // Narrowing from 256 to 64 bits can lose high bits, so the helper reports a value that
        // does not fit and the method fails instead of cutting it off.
        return checked_small(runtime::u256_to_u64(u256_of(*s.source)));
    }
    static R u256_to_i64(Self& s, RegisterSet&) {
        // The limit is half that of the u64 form: 2^63 fits into a u64 but is one above the
        // largest i64.
        return checked_small(runtime::u256_to_i64(u256_of(*s.source)));
    }

    // Code 9 is present here and absent for the 64-bit numbers, because 256 bits fill an
    // identifier exactly.
    static constexpr Row u256_rows[] = {
        {0, nullptr, 20, true, {{"input", T::Own}}, {}, VELK_BODY(build_self)},
        {3, nullptr, 20, false, {{"other", T::Own}}, {"result", T::Own}, VELK_BODY(u256_join)},
        {4, nullptr, 10, false, {{"other", T::Own}}, {"result", T::Bool}, VELK_BODY(u256_lt)},
        {5, nullptr, 10, false, {{"other", T::Own}}, {"result", T::Bool}, VELK_BODY(u256_gt)},
        {6, nullptr, 10, false, {{"other", T::Own}}, {"result", T::Bool}, VELK_BODY(u256_eq)},
        {7, nullptr, 10, false, {}, {"result", T::Bool}, VELK_BODY(u256_bool)},
        {8, nullptr, 10, false, {}, {"result", T::String}, VELK_BODY(u256_str)},
        {9, nullptr, 10, false, {}, {"result", T::Identifier}, VELK_BODY(u256_id)},
        {16, "Abs", 10, false, {}, {"result", T::Own}, VELK_BODY(u256_abs)},
        {17, "ToBytes", 10, false, {}, {"result", T::Bytes}, VELK_BODY(u256_to_bytes)},
        {18, "ToU64", 10, false, {}, {"result", T::U64}, VELK_BODY(u256_to_u64)},
        {19, "ToI64", 10, false, {}, {"result", T::I64}, VELK_BODY(u256_to_i64)},
    };
};

#undef VELK_BODY

} // namespace ulvo::runtime::builtins
