// The built-in method tables of the primitive values: one row per method (code, name, cost,
// mutability, inputs, outputs and body), turned into 256-entry tables by one builder.

#include <algorithm>
#include <limits>

#include "support/unicode.h"
#include "ulvo/runtime/v083/container.h"
#include "ulvo/runtime/v083/method.h"
#include "ulvo/runtime/v083/primitive.h"

namespace ulvo::runtime::v083 {

namespace dt = datatypes;

std::string method_code_string(uint8_t code) {
    static constexpr std::string_view names[] = {
        "__build__", "__except__", "__event__", "__join__", "__lt__",  "__gt__",
        "__eq__",    "__bool__",   "__str__",   "__id__",   "__len__",
    };
    if (code < std::size(names)) {
        return std::string(names[code]);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "method(0x";
    if (code >= 16) {
        out += digits[code >> 4];
    }
    out += digits[code & 15];
    out += ")";
    return out;
}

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
    VarrayOfBytes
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
        m->Outputs = dt::NewFields(std::move(out));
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

Out fail(Builtin kind, const char* text) {
    return tl::unexpected(NewException(kind, text));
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

// Big-endian bytes without leading zeros; zero has none.
Buffer minimal_be(std::span<const uint8_t> be) {
    std::size_t lead = 0;
    while (lead < be.size() && be[lead] == 0) {
        ++lead;
    }
    return Buffer(be.begin() + static_cast<std::ptrdiff_t>(lead), be.end());
}

Buffer be64(uint64_t v) {
    Buffer out(8);
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
    return out;
}

uint64_t read_be(std::span<const uint8_t> b) {
    uint64_t v = 0;
    for (uint8_t x : b) {
        v = (v << 8) | x;
    }
    return v;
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
    auto b = bytes_of(*s.source);
    if (b.size() > 32) {
        return fail(Builtin::ValueError, "data too long for identifier");
    }
    Bytes32 id{};
    std::copy(b.begin(), b.end(), id.end() - static_cast<std::ptrdiff_t>(b.size()));
    return result(MemoryIdentifier::make(id));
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
    auto b = bytes_of(*s.source);
    auto p = bytes_of(in(i, 0));
    return result(boolean(p.size() <= b.size() && std::equal(p.begin(), p.end(), b.begin())));
}
Out bytes_has_suffix(Self& s, RegisterSet& i) {
    auto b = bytes_of(*s.source);
    auto p = bytes_of(in(i, 0));
    return result(
        boolean(p.size() <= b.size() &&
                std::equal(p.begin(), p.end(), b.end() - static_cast<std::ptrdiff_t>(p.size()))));
}
Out bytes_contains(Self& s, RegisterSet& i) {
    auto b = bytes_of(*s.source);
    auto v = bytes_of(in(i, 0));
    return result(
        boolean(v.empty() || std::search(b.begin(), b.end(), v.begin(), v.end()) != b.end()));
}

// Pieces share the receiver's bytes. An empty delimiter cuts after each UTF-8 sequence, an
// ill-formed byte being a piece of its own.
Out bytes_split(Self& s, RegisterSet& i) {
    auto& recv = bytes_self(s);
    auto b = recv.Value();
    auto delim = bytes_of(in(i, 0));
    std::vector<RegisterPtr> pieces;
    auto piece = [&](std::size_t from, std::size_t to) {
        auto v = recv.Slice(from, to);
        pieces.push_back(std::move(*v));
    };
    if (delim.empty()) {
        std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
        std::size_t pos = 0;
        while (pos < b.size()) {
            std::size_t bad = 0;
            std::size_t len = velk::support::utf8_sequence_length(text, pos, bad);
            std::size_t step = len == 0 ? 1 : len;
            piece(pos, pos + step);
            pos += step;
        }
    } else {
        std::size_t start = 0;
        auto it = b.begin();
        while (true) {
            auto hit = std::search(it, b.end(), delim.begin(), delim.end());
            if (hit == b.end()) {
                break;
            }
            auto at = static_cast<std::size_t>(hit - b.begin());
            piece(start, at);
            start = at + delim.size();
            it = b.begin() + static_cast<std::ptrdiff_t>(start);
        }
        piece(start, b.size());
    }
    return from(
        NewMemoryVarrayFromValues(dt::primitive(Primitive::Bytes), std::move(pieces))
            .map_error([](const Error& e) { return NewException(Builtin::ValueError, e.text()); }));
}
Out bytes_slice(Self& s, RegisterSet& i) {
    return from(bytes_self(s).Slice(u64_of(in(i, 0)), u64_of(in(i, 1))));
}
Out bytes_to_u64(Self& s, RegisterSet&) {
    auto b = bytes_of(*s.source);
    if (b.size() > 8) {
        return fail(Builtin::ArithmeticOverflow, "u64 size overflow");
    }
    return result(MemoryU64::make(read_be(b)));
}
Out bytes_to_i64(Self& s, RegisterSet&) {
    auto b = bytes_of(*s.source);
    if (b.size() > 8) {
        return fail(Builtin::ArithmeticOverflow, "i64 size overflow");
    }
    return result(MemoryI64::make(static_cast<int64_t>(read_be(b))));
}
Out bytes_to_u256(Self& s, RegisterSet&) {
    auto b = bytes_of(*s.source);
    if (b.size() > 32) {
        return fail(Builtin::ArithmeticOverflow, "u256 size overflow");
    }
    return result(MemoryU256::make(u256_from(b)));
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
    return result(MemoryU256::make(u256_from(id_of(*s.source))));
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
    return result(MemoryBytes::make(minimal_be(be64(u64_of(*s.source)))));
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
    int64_t v = i64_of(*s.source);
    return result(MemoryI64::make(v < 0 && v != std::numeric_limits<int64_t>::min() ? -v : v));
}
Out i64_to_bytes(Self& s, RegisterSet&) {
    return result(MemoryBytes::make(minimal_be(be64(static_cast<uint64_t>(i64_of(*s.source))))));
}
Out i64_to_u64(Self& s, RegisterSet&) {
    return from(arith::ToU64(i64_of(*s.source)));
}
Out i64_to_u256(Self& s, RegisterSet&) {
    int64_t v = i64_of(*s.source);
    if (v < 0) {
        return fail(Builtin::ValueError, "negative conversion to U256");
    }
    return result(MemoryU256::make(U256(static_cast<uint64_t>(v))));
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
    return result(boolean(u256_of(*s.source) != 0));
}
Out u256_str(Self& s, RegisterSet&) {
    return result(MemoryString::make(u256_of(*s.source).str()));
}
Out u256_id(Self& s, RegisterSet&) {
    return result(MemoryIdentifier::make(u256_bytes(u256_of(*s.source))));
}
Out u256_abs(Self& s, RegisterSet&) {
    return result(MemoryU256::make(u256_of(*s.source)));
}
Out u256_to_bytes(Self& s, RegisterSet&) {
    return result(MemoryBytes::make(minimal_be(u256_bytes(u256_of(*s.source)))));
}
Out u256_to_u64(Self& s, RegisterSet&) {
    const U256& v = u256_of(*s.source);
    if (v > std::numeric_limits<uint64_t>::max()) {
        return fail(Builtin::ArithmeticOverflow, "u64 overflow");
    }
    return result(MemoryU64::make(static_cast<uint64_t>(v)));
}
Out u256_to_i64(Self& s, RegisterSet&) {
    const U256& v = u256_of(*s.source);
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return fail(Builtin::ArithmeticOverflow, "i64 overflow");
    }
    return result(MemoryI64::make(static_cast<int64_t>(static_cast<uint64_t>(v))));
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
// The text table needs the common layer's text algorithms; until they land texts have none.
template <> MethodTable PrimitiveBase<Primitive::String>::BuiltinMethods() const {
    return {};
}

} // namespace ulvo::runtime::v083
