// The built-in method tables of the primitive values: one row per method (code, name, cost,
// mutability, inputs, outputs and body), turned into 256-entry tables by one builder.

#include <algorithm>
#include <limits>

#include "ulvo/runtime/common/checked.h"
#include "ulvo/runtime/common/text.h"
#include "ulvo/runtime/v083/container.h"
#include "ulvo/runtime/v083/event_value.h"
#include "ulvo/runtime/v083/method.h"
#include "ulvo/runtime/v083/primitive.h"

namespace ulvo::runtime::v083 {

namespace dt = datatypes;

namespace {

using Out = tl::expected<RegisterSet, Exception>;

// Declared types of inputs and outputs; `Own` is the receiver's primitive.
enum class T : uint8_t {
    None,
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

struct Param {
    const char* name = nullptr;
    T type = T::None;
};

struct Row {
    uint8_t code;
    const char* name; // null: the method-code name
    uint64_t cost;
    bool mut;
    Param in[2];
    Param out;
    MethodRunner run;
};

DatatypePtr type_of(T t, Primitive own) {
    switch (t) {
    case T::Own:
        return dt::primitive(own);
    case T::Bool:
        return dt::primitive(Primitive::Bool);
    case T::Bytes:
        return dt::primitive(Primitive::Bytes);
    case T::String:
        return dt::primitive(Primitive::String);
    case T::Identifier:
        return dt::primitive(Primitive::Identifier);
    case T::U64:
        return dt::primitive(Primitive::U64);
    case T::I64:
        return dt::primitive(Primitive::I64);
    case T::U256:
        return dt::primitive(Primitive::U256);
    case T::VarrayOfBytes:
        return std::make_shared<dt::VarrayType>(dt::primitive(Primitive::Bytes));
    case T::VarrayOfString:
        return std::make_shared<dt::VarrayType>(dt::primitive(Primitive::String));
    case T::LogEvent:
        return LogEvent();
    case T::None:
        break;
    }
    return nullptr;
}

template <std::size_t N> MethodTable build(Primitive own, const Row (&rows)[N]) {
    MethodTable table{};
    const DatatypePtr& recv = dt::primitive(own);
    for (const Row& r : rows) {
        std::vector<dt::TypeField> in;
        for (const Param& p : r.in) {
            if (p.type != T::None) {
                in.push_back({p.name, type_of(p.type, own)});
            }
        }
        std::vector<dt::TypeField> out;
        if (r.out.type != T::None) {
            out.push_back({r.out.name, type_of(r.out.type, own)});
        }
        auto m = std::make_shared<Method>();
        m->Name = r.name ? r.name : method_code_string(r.code);
        m->Type = recv;
        m->Code = r.code;
        m->Cost = r.cost;
        m->Mutable = r.mut;
        m->Inputs = dt::NewFields(std::move(in));
        // The one event-typed output is the runtime's own log event.
        m->Outputs = r.out.type == T::LogEvent ? dt::TypeFields::from(std::move(out))
                                               : dt::NewFields(std::move(out));
        m->Runner = r.run;
        table[r.code] = std::move(m);
    }
    return table;
}

Out result(RegisterPtr v) {
    RegisterSet out(1);
    out.set(0, std::move(v));
    return out;
}

Out none() {
    return RegisterSet();
}

Out failed(Exception e) {
    return tl::unexpected(std::move(e));
}

Out from(ValueResult r) {
    if (!r) {
        return failed(std::move(r.error()));
    }
    return result(std::move(*r));
}

RegisterPtr boolean(bool v) {
    return MemoryBool::make(v);
}

template <class M, class T> Out checked(Checked<T> r) {
    if (!r) {
        return failed(share(std::move(r.error())));
    }
    return result(M::make(*r));
}

// Typed reads of the receiver and of the inputs; the caller validated their types.
bool b_of(const Register& r) {
    return r.as_bool()->Value();
}
std::span<const uint8_t> bytes_of(const Register& r) {
    return r.as_bytes()->Value();
}
const Bytes32& id_of(const Register& r) {
    return r.as_identifier()->Value();
}
uint64_t u64_of(const Register& r) {
    return r.as_u64()->Value();
}
int64_t i64_of(const Register& r) {
    return r.as_i64()->Value();
}
const U256& u256_of(const Register& r) {
    return r.as_u256()->Value();
}
const Register& in(RegisterSet& set, uint8_t slot) {
    return *set.get(slot);
}

std::string text_of(std::span<const uint8_t> b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// --- shared bodies ---------------------------------------------------------------------

Out build_self(Self& self, RegisterSet& inputs) {
    if (auto e = self.Update(inputs.get(0))) {
        return failed(std::move(e));
    }
    return none();
}

// --- bool ------------------------------------------------------------------------------

Out bool_join(Self& s, RegisterSet& i) {
    return result(boolean(b_of(*s.source) && b_of(in(i, 0))));
}
Out bool_eq(Self& s, RegisterSet& i) {
    return result(boolean(b_of(*s.source) == b_of(in(i, 0))));
}
Out bool_bool(Self& s, RegisterSet&) {
    return result(boolean(b_of(*s.source)));
}
Out bool_str(Self& s, RegisterSet&) {
    return result(MemoryString::make(b_of(*s.source) ? "true" : "false"));
}

constexpr Row bool_rows[] = {
    {0, nullptr, 20, true, {{"input", T::Bool}}, {}, build_self},
    {3, nullptr, 20, false, {{"other", T::Bool}}, {"result", T::Bool}, bool_join},
    {6, nullptr, 10, false, {{"other", T::Bool}}, {"result", T::Bool}, bool_eq},
    {7, nullptr, 10, false, {}, {"result", T::Bool}, bool_bool},
    {8, nullptr, 10, false, {}, {"result", T::String}, bool_str},
};

// --- bytes -----------------------------------------------------------------------------

MemoryBytes& bytes_self(Self& s) {
    // A storage receiver embeds its memory form.
    return dynamic_cast<MemoryBytes&>(*s.source);
}

Out bytes_join(Self& s, RegisterSet& i) {
    return from(bytes_self(s).Merge(*i.get(0)));
}
Out bytes_lt(Self& s, RegisterSet& i) {
    return result(bytes_self(s).Lt(*in(i, 0).as_bytes()));
}
Out bytes_gt(Self& s, RegisterSet& i) {
    return result(bytes_self(s).Gt(*in(i, 0).as_bytes()));
}
Out bytes_eq(Self& s, RegisterSet& i) {
    auto a = bytes_of(*s.source);
    auto b = bytes_of(in(i, 0));
    return result(boolean(std::equal(a.begin(), a.end(), b.begin(), b.end())));
}
Out bytes_bool(Self& s, RegisterSet&) {
    return result(boolean(!bytes_of(*s.source).empty()));
}
Out bytes_str(Self& s, RegisterSet&) {
    return result(MemoryString::make(text_of(bytes_of(*s.source))));
}
Out bytes_id(Self& s, RegisterSet&) {
    return checked<MemoryIdentifier>(
        text::bytes_to_id(bytes_of(*s.source), "data too long for identifier"));
}
Out bytes_len(Self& s, RegisterSet&) {
    return result(MemoryU64::make(bytes_of(*s.source).size()));
}
Out bytes_get(Self& s, RegisterSet& i) {
    return from(bytes_self(s).GetIdx(u64_of(in(i, 0))));
}
Out bytes_set(Self& s, RegisterSet& i) {
    if (auto e = bytes_self(s).SetIdx(u64_of(in(i, 0)), i.get(1))) {
        return failed(std::move(e));
    }
    if (auto e = s.Update(s.source)) {
        return failed(std::move(e));
    }
    return none();
}
Out bytes_has_prefix(Self& s, RegisterSet& i) {
    return result(boolean(
        text::has_prefix(text::as_text(bytes_of(*s.source)), text::as_text(bytes_of(in(i, 0))))));
}
Out bytes_has_suffix(Self& s, RegisterSet& i) {
    return result(boolean(
        text::has_suffix(text::as_text(bytes_of(*s.source)), text::as_text(bytes_of(in(i, 0))))));
}
Out bytes_contains(Self& s, RegisterSet& i) {
    return result(boolean(
        text::contains(text::as_text(bytes_of(*s.source)), text::as_text(bytes_of(in(i, 0))))));
}

// Pieces share the receiver's bytes.
Out bytes_split(Self& s, RegisterSet& i) {
    auto& recv = bytes_self(s);
    auto whole = text::as_text(recv.Value());
    auto cuts = text::split(whole, text::as_text(bytes_of(in(i, 0))));
    std::vector<RegisterPtr> pieces;
    pieces.reserve(cuts.size());
    for (std::string_view c : cuts) {
        auto from = static_cast<uint64_t>(c.data() - whole.data());
        pieces.push_back(*recv.Slice(from, from + c.size()));
    }
    auto v = NewMemoryVarrayFromValues(dt::primitive(Primitive::Bytes), std::move(pieces));
    return result(std::move(*v));
}
Out bytes_slice(Self& s, RegisterSet& i) {
    return from(bytes_self(s).Slice(u64_of(in(i, 0)), u64_of(in(i, 1))));
}
Out bytes_to_u64(Self& s, RegisterSet&) {
    return checked<MemoryU64>(text::bytes_to_u64(bytes_of(*s.source)));
}
Out bytes_to_i64(Self& s, RegisterSet&) {
    return checked<MemoryI64>(text::bytes_to_i64(bytes_of(*s.source)));
}
Out bytes_to_u256(Self& s, RegisterSet&) {
    return checked<MemoryU256>(text::bytes_to_u256(bytes_of(*s.source)));
}

constexpr Row bytes_rows[] = {
    {0, nullptr, 20, true, {{"input", T::Bytes}}, {}, build_self},
    {3, nullptr, 20, false, {{"other", T::Bytes}}, {"result", T::Bytes}, bytes_join},
    {4, nullptr, 10, false, {{"other", T::Bytes}}, {"result", T::Bool}, bytes_lt},
    {5, nullptr, 10, false, {{"other", T::Bytes}}, {"result", T::Bool}, bytes_gt},
    {6, nullptr, 10, false, {{"other", T::Bytes}}, {"result", T::Bool}, bytes_eq},
    {7, nullptr, 10, false, {}, {"result", T::Bool}, bytes_bool},
    {8, nullptr, 10, false, {}, {"result", T::String}, bytes_str},
    {9, nullptr, 10, false, {}, {"result", T::Identifier}, bytes_id},
    {10, nullptr, 10, false, {}, {"length", T::U64}, bytes_len},
    {16, "Get", 10, false, {{"index", T::U64}}, {"value", T::Bytes}, bytes_get},
    {17, "Set", 15, true, {{"index", T::U64}, {"value", T::Bytes}}, {}, bytes_set},
    {18, "HasPrefix", 10, false, {{"prefix", T::Bytes}}, {"ok", T::Bool}, bytes_has_prefix},
    {19, "HasSuffix", 10, false, {{"suffix", T::Bytes}}, {"ok", T::Bool}, bytes_has_suffix},
    {20, "Contains", 30, false, {{"value", T::Bytes}}, {"ok", T::Bool}, bytes_contains},
    // The delimiter is the one input, at slot 0, where the body reads it.
    {21, "Split", 30, false, {{"delim", T::Bytes}}, {"result", T::VarrayOfBytes}, bytes_split},
    {22,
     "Slice",
     30,
     false,
     {{"start", T::U64}, {"stop", T::U64}},
     {"result", T::Bytes},
     bytes_slice},
    {23, "ToU64", 10, false, {}, {"result", T::U64}, bytes_to_u64},
    {24, "ToI64", 10, false, {}, {"result", T::I64}, bytes_to_i64},
    {25, "ToU256", 10, false, {}, {"result", T::U256}, bytes_to_u256},
};

// --- string --------------------------------------------------------------------------

MemoryString& string_self(Self& s) {
    return dynamic_cast<MemoryString&>(*s.source);
}
std::string_view str_of(const Register& r) {
    return r.as_string()->Value();
}

Out str_copy(Self& s, RegisterSet&) {
    return result(MemoryString::make(std::string(str_of(*s.source))));
}
Out str_join(Self& s, RegisterSet& i) {
    return from(string_self(s).Merge(*i.get(0)));
}
Out str_lt(Self& s, RegisterSet& i) {
    return result(string_self(s).Lt(*in(i, 0).as_string()));
}
Out str_gt(Self& s, RegisterSet& i) {
    return result(string_self(s).Gt(*in(i, 0).as_string()));
}
Out str_eq(Self& s, RegisterSet& i) {
    return result(boolean(str_of(*s.source) == str_of(in(i, 0))));
}
Out str_bool(Self& s, RegisterSet&) {
    return result(boolean(!str_of(*s.source).empty()));
}
Out str_id(Self& s, RegisterSet&) {
    return checked<MemoryIdentifier>(
        text::hex_to_id(str_of(*s.source), "data too long for identifier"));
}
Out str_event(Self& s, RegisterSet&) {
    return result(NewEventValue(NewLogMessage(str_of(*s.source))));
}
Out str_len(Self& s, RegisterSet&) {
    return result(MemoryU64::make(str_of(*s.source).size()));
}
Out str_get(Self& s, RegisterSet& i) {
    return from(string_self(s).GetIdx(u64_of(in(i, 0))));
}
Out str_set(Self& s, RegisterSet& i) {
    if (auto e = string_self(s).SetIdx(u64_of(in(i, 0)), i.get(1))) {
        return failed(std::move(e));
    }
    if (auto e = s.Update(s.source)) {
        return failed(std::move(e));
    }
    return none();
}
Out str_is_alpha(Self& s, RegisterSet&) {
    return result(boolean(text::is_alpha(str_of(*s.source))));
}
Out str_is_numeric(Self& s, RegisterSet&) {
    return result(boolean(text::is_numeric(str_of(*s.source))));
}
Out str_is_lower(Self& s, RegisterSet&) {
    return result(boolean(text::is_lower(str_of(*s.source))));
}
Out str_is_upper(Self& s, RegisterSet&) {
    return result(boolean(text::is_upper(str_of(*s.source))));
}
Out str_has_prefix(Self& s, RegisterSet& i) {
    return result(boolean(text::has_prefix(str_of(*s.source), str_of(in(i, 0)))));
}
Out str_has_suffix(Self& s, RegisterSet& i) {
    return result(boolean(text::has_suffix(str_of(*s.source), str_of(in(i, 0)))));
}
Out str_contains(Self& s, RegisterSet& i) {
    return result(boolean(text::contains(str_of(*s.source), str_of(in(i, 0)))));
}
Out str_split(Self& s, RegisterSet& i) {
    auto cuts = text::split(str_of(*s.source), str_of(in(i, 0)));
    std::vector<RegisterPtr> pieces;
    pieces.reserve(cuts.size());
    for (std::string_view c : cuts) {
        pieces.push_back(MemoryString::make(std::string(c)));
    }
    auto v = NewMemoryVarrayFromValues(dt::primitive(Primitive::String), std::move(pieces));
    return result(std::move(*v));
}
Out str_slice(Self& s, RegisterSet& i) {
    return from(string_self(s).Slice(u64_of(in(i, 0)), u64_of(in(i, 1))));
}
Out str_to_lower(Self& s, RegisterSet&) {
    return result(MemoryString::make(text::to_lower(str_of(*s.source))));
}
Out str_to_upper(Self& s, RegisterSet&) {
    return result(MemoryString::make(text::to_upper(str_of(*s.source))));
}
Out str_to_bytes(Self& s, RegisterSet&) {
    auto v = str_of(*s.source);
    return result(MemoryBytes::make(Buffer(v.begin(), v.end())));
}
// Both read the text as an unsigned literal; the signed one then takes the 64 bits as they are.
constexpr std::string_view number_parser = "strconv.ParseUint";
Out str_to_u64(Self& s, RegisterSet&) {
    return checked<MemoryU64>(text::read_u64_literal(str_of(*s.source), number_parser));
}
Out str_to_i64(Self& s, RegisterSet&) {
    auto v = text::read_u64_literal(str_of(*s.source), number_parser);
    if (!v) {
        return failed(share(std::move(v.error())));
    }
    return result(MemoryI64::make(static_cast<int64_t>(*v)));
}
Out str_to_u256(Self& s, RegisterSet&) {
    return checked<MemoryU256>(text::read_u256_hex(str_of(*s.source)));
}

constexpr Row string_rows[] = {
    {0, nullptr, 20, true, {{"input", T::String}}, {}, build_self},
    {1, nullptr, 20, false, {}, {"except", T::String}, str_copy},
    {2, nullptr, 20, false, {}, {"event", T::LogEvent}, str_event},
    {3, nullptr, 20, false, {{"other", T::String}}, {"result", T::String}, str_join},
    {4, nullptr, 10, false, {{"other", T::String}}, {"result", T::Bool}, str_lt},
    {5, nullptr, 10, false, {{"other", T::String}}, {"result", T::Bool}, str_gt},
    {6, nullptr, 10, false, {{"other", T::String}}, {"result", T::Bool}, str_eq},
    {7, nullptr, 10, false, {}, {"result", T::Bool}, str_bool},
    {8, nullptr, 10, false, {}, {"result", T::String}, str_copy},
    {9, nullptr, 10, false, {}, {"result", T::Identifier}, str_id},
    {10, nullptr, 10, false, {}, {"length", T::U64}, str_len},
    {16, "Get", 10, false, {{"index", T::U64}}, {"result", T::String}, str_get},
    {17, "Set", 15, true, {{"index", T::U64}, {"value", T::String}}, {}, str_set},
    {18, "IsAlpha", 10, false, {}, {"ok", T::Bool}, str_is_alpha},
    {19, "IsNumeric", 10, false, {}, {"ok", T::Bool}, str_is_numeric},
    {20, "IsLower", 10, false, {}, {"ok", T::Bool}, str_is_lower},
    {21, "IsUpper", 10, false, {}, {"ok", T::Bool}, str_is_upper},
    {22, "HasPrefix", 10, false, {{"prefix", T::String}}, {"ok", T::Bool}, str_has_prefix},
    {23, "HasSuffix", 10, false, {{"suffix", T::String}}, {"ok", T::Bool}, str_has_suffix},
    {24, "Contains", 30, false, {{"value", T::String}}, {"ok", T::Bool}, str_contains},
    {25, "Split", 30, false, {{"delim", T::String}}, {"result", T::VarrayOfString}, str_split},
    {26,
     "Slice",
     30,
     false,
     {{"start", T::U64}, {"stop", T::U64}},
     {"result", T::String},
     str_slice},
    {27, "ToLower", 20, false, {}, {"result", T::String}, str_to_lower},
    {28, "ToUpper", 20, false, {}, {"result", T::String}, str_to_upper},
    {29, "ToBytes", 10, false, {}, {"result", T::Bytes}, str_to_bytes},
    {30, "ToU64", 10, false, {}, {"result", T::U64}, str_to_u64},
    {31, "ToI64", 10, false, {}, {"result", T::I64}, str_to_i64},
    {32, "ToU256", 10, false, {}, {"result", T::U256}, str_to_u256},
};

// --- identifier ------------------------------------------------------------------------

Out id_eq(Self& s, RegisterSet& i) {
    return result(boolean(id_of(*s.source) == id_of(in(i, 0))));
}
Out id_bool(Self& s, RegisterSet&) {
    return result(boolean(id_of(*s.source) != ZeroID));
}
Out id_str(Self& s, RegisterSet&) {
    return result(MemoryIdentifier(id_of(*s.source)).Hex());
}
Out id_id(Self& s, RegisterSet&) {
    return result(MemoryIdentifier::make(id_of(*s.source)));
}
Out id_len(Self&, RegisterSet&) {
    return result(MemoryU64::make(32));
}
Out id_to_bytes(Self& s, RegisterSet&) {
    const auto& id = id_of(*s.source);
    return result(MemoryBytes::make(Buffer(id.begin(), id.end())));
}
Out id_to_u256(Self& s, RegisterSet&) {
    return result(MemoryU256::make(U256::from_be32(id_of(*s.source).data())));
}

constexpr Row identifier_rows[] = {
    {0, nullptr, 20, true, {{"input", T::Identifier}}, {}, build_self},
    {6, nullptr, 10, false, {{"other", T::Identifier}}, {"result", T::Bool}, id_eq},
    {7, nullptr, 10, false, {}, {"result", T::Bool}, id_bool},
    {8, nullptr, 10, false, {}, {"result", T::String}, id_str},
    {9, nullptr, 10, false, {}, {"result", T::Identifier}, id_id},
    {10, nullptr, 10, false, {}, {"length", T::U64}, id_len},
    {16, "ToBytes", 10, false, {}, {"result", T::Bytes}, id_to_bytes},
    {17, "ToU256", 10, false, {}, {"result", T::U256}, id_to_u256},
};

// --- numbers ---------------------------------------------------------------------------

Out u64_join(Self& s, RegisterSet& i) {
    return from(arith::Add(u64_of(*s.source), u64_of(in(i, 0))));
}
Out u64_lt(Self& s, RegisterSet& i) {
    return result(boolean(u64_of(*s.source) < u64_of(in(i, 0))));
}
Out u64_gt(Self& s, RegisterSet& i) {
    return result(boolean(u64_of(*s.source) > u64_of(in(i, 0))));
}
Out u64_eq(Self& s, RegisterSet& i) {
    return result(boolean(u64_of(*s.source) == u64_of(in(i, 0))));
}
Out u64_bool(Self& s, RegisterSet&) {
    return result(boolean(u64_of(*s.source) != 0));
}
Out u64_str(Self& s, RegisterSet&) {
    return result(MemoryString::make(std::to_string(u64_of(*s.source))));
}
Out u64_abs(Self& s, RegisterSet&) {
    return result(MemoryU64::make(u64_of(*s.source)));
}
Out u64_to_bytes(Self& s, RegisterSet&) {
    return result(MemoryBytes::make(text::minimal_be(u64_of(*s.source))));
}
Out u64_to_i64(Self& s, RegisterSet&) {
    return from(arith::ToI64(u64_of(*s.source)));
}
Out u64_to_u256(Self& s, RegisterSet&) {
    return result(MemoryU256::make(U256(u64_of(*s.source))));
}

constexpr Row u64_rows[] = {
    {0, nullptr, 20, true, {{"input", T::Own}}, {}, build_self},
    {3, nullptr, 20, false, {{"other", T::Own}}, {"result", T::Own}, u64_join},
    {4, nullptr, 10, false, {{"other", T::Own}}, {"result", T::Bool}, u64_lt},
    {5, nullptr, 10, false, {{"other", T::Own}}, {"result", T::Bool}, u64_gt},
    {6, nullptr, 10, false, {{"other", T::Own}}, {"result", T::Bool}, u64_eq},
    {7, nullptr, 10, false, {}, {"result", T::Bool}, u64_bool},
    {8, nullptr, 10, false, {}, {"result", T::String}, u64_str},
    {16, "Abs", 10, false, {}, {"result", T::Own}, u64_abs},
    {17, "ToBytes", 10, false, {}, {"result", T::Bytes}, u64_to_bytes},
    {18, "ToI64", 10, false, {}, {"result", T::I64}, u64_to_i64},
    {19, "ToU256", 10, false, {}, {"result", T::U256}, u64_to_u256},
};

Out i64_join(Self& s, RegisterSet& i) {
    return from(arith::Add(i64_of(*s.source), i64_of(in(i, 0))));
}
Out i64_lt(Self& s, RegisterSet& i) {
    return result(boolean(i64_of(*s.source) < i64_of(in(i, 0))));
}
Out i64_gt(Self& s, RegisterSet& i) {
    return result(boolean(i64_of(*s.source) > i64_of(in(i, 0))));
}
Out i64_eq(Self& s, RegisterSet& i) {
    return result(boolean(i64_of(*s.source) == i64_of(in(i, 0))));
}
Out i64_bool(Self& s, RegisterSet&) {
    return result(boolean(i64_of(*s.source) != 0));
}
Out i64_str(Self& s, RegisterSet&) {
    return result(MemoryString::make(std::to_string(i64_of(*s.source))));
}
// The smallest i64 has no positive counterpart and stays as it is.
Out i64_abs(Self& s, RegisterSet&) {
    return result(MemoryI64::make(wrapping_abs(i64_of(*s.source))));
}
Out i64_to_bytes(Self& s, RegisterSet&) {
    return result(MemoryBytes::make(text::minimal_be(static_cast<uint64_t>(i64_of(*s.source)))));
}
Out i64_to_u64(Self& s, RegisterSet&) {
    return from(arith::ToU64(i64_of(*s.source)));
}
Out i64_to_u256(Self& s, RegisterSet&) {
    return checked<MemoryU256>(runtime::i64_to_u256(i64_of(*s.source)));
}

constexpr Row i64_rows[] = {
    {0, nullptr, 20, true, {{"input", T::Own}}, {}, build_self},
    {3, nullptr, 20, false, {{"other", T::Own}}, {"result", T::Own}, i64_join},
    {4, nullptr, 10, false, {{"other", T::Own}}, {"result", T::Bool}, i64_lt},
    {5, nullptr, 10, false, {{"other", T::Own}}, {"result", T::Bool}, i64_gt},
    {6, nullptr, 10, false, {{"other", T::Own}}, {"result", T::Bool}, i64_eq},
    {7, nullptr, 10, false, {}, {"result", T::Bool}, i64_bool},
    {8, nullptr, 10, false, {}, {"result", T::String}, i64_str},
    {16, "Abs", 10, false, {}, {"result", T::Own}, i64_abs},
    {17, "ToBytes", 10, false, {}, {"result", T::Bytes}, i64_to_bytes},
    {18, "ToU64", 10, false, {}, {"result", T::U64}, i64_to_u64},
    {19, "ToU256", 10, false, {}, {"result", T::U256}, i64_to_u256},
};

Out u256_join(Self& s, RegisterSet& i) {
    return from(arith::Add(u256_of(*s.source), u256_of(in(i, 0))));
}
Out u256_lt(Self& s, RegisterSet& i) {
    return result(boolean(u256_of(*s.source) < u256_of(in(i, 0))));
}
Out u256_gt(Self& s, RegisterSet& i) {
    return result(boolean(u256_of(*s.source) > u256_of(in(i, 0))));
}
Out u256_eq(Self& s, RegisterSet& i) {
    return result(boolean(u256_of(*s.source) == u256_of(in(i, 0))));
}
Out u256_bool(Self& s, RegisterSet&) {
    return result(boolean(!u256_of(*s.source).is_zero()));
}
Out u256_str(Self& s, RegisterSet&) {
    return result(MemoryString::make(u256_of(*s.source).decimal()));
}
Out u256_id(Self& s, RegisterSet&) {
    return result(MemoryIdentifier::make(u256_of(*s.source).to_be32()));
}
Out u256_abs(Self& s, RegisterSet&) {
    return result(MemoryU256::make(u256_of(*s.source)));
}
Out u256_to_bytes(Self& s, RegisterSet&) {
    return result(MemoryBytes::make(u256_of(*s.source).to_be_minimal()));
}
Out u256_to_u64(Self& s, RegisterSet&) {
    return checked<MemoryU64>(runtime::u256_to_u64(u256_of(*s.source)));
}
Out u256_to_i64(Self& s, RegisterSet&) {
    return checked<MemoryI64>(runtime::u256_to_i64(u256_of(*s.source)));
}

constexpr Row u256_rows[] = {
    {0, nullptr, 20, true, {{"input", T::Own}}, {}, build_self},
    {3, nullptr, 20, false, {{"other", T::Own}}, {"result", T::Own}, u256_join},
    {4, nullptr, 10, false, {{"other", T::Own}}, {"result", T::Bool}, u256_lt},
    {5, nullptr, 10, false, {{"other", T::Own}}, {"result", T::Bool}, u256_gt},
    {6, nullptr, 10, false, {{"other", T::Own}}, {"result", T::Bool}, u256_eq},
    {7, nullptr, 10, false, {}, {"result", T::Bool}, u256_bool},
    {8, nullptr, 10, false, {}, {"result", T::String}, u256_str},
    {9, nullptr, 10, false, {}, {"result", T::Identifier}, u256_id},
    {16, "Abs", 10, false, {}, {"result", T::Own}, u256_abs},
    {17, "ToBytes", 10, false, {}, {"result", T::Bytes}, u256_to_bytes},
    {18, "ToU64", 10, false, {}, {"result", T::U64}, u256_to_u64},
    {19, "ToI64", 10, false, {}, {"result", T::I64}, u256_to_i64},
};

} // namespace

template <> MethodTable PrimitiveBase<Primitive::Bool>::BuiltinMethods() const {
    return build(Primitive::Bool, bool_rows);
}
template <> MethodTable PrimitiveBase<Primitive::Bytes>::BuiltinMethods() const {
    return build(Primitive::Bytes, bytes_rows);
}
template <> MethodTable PrimitiveBase<Primitive::Identifier>::BuiltinMethods() const {
    return build(Primitive::Identifier, identifier_rows);
}
template <> MethodTable PrimitiveBase<Primitive::U64>::BuiltinMethods() const {
    return build(Primitive::U64, u64_rows);
}
template <> MethodTable PrimitiveBase<Primitive::I64>::BuiltinMethods() const {
    return build(Primitive::I64, i64_rows);
}
template <> MethodTable PrimitiveBase<Primitive::U256>::BuiltinMethods() const {
    return build(Primitive::U256, u256_rows);
}
template <> MethodTable PrimitiveBase<Primitive::String>::BuiltinMethods() const {
    return build(Primitive::String, string_rows);
}

} // namespace ulvo::runtime::v083
