#include "ulvo/runtime/v083/state/asset_methods.h"

#include <array>
#include <string>
#include <variant>

#include "ulvo/runtime/common/asset_method_shapes.h"
#include "ulvo/runtime/common/u256_bigint.h"
#include "ulvo/runtime/v083/container.h"
#include "ulvo/runtime/v083/primitive.h"

namespace ulvo::runtime::v083 {

constinit const OnFirstUse<Exception> ExceptAssetMethod =
    on_first_use<[] { return NewException(Builtin::AssetError, "invalid asset method"); }>();
constinit const OnFirstUse<Exception> ExceptAssetEngine =
    on_first_use<[] { return NewException(Builtin::AssetError, "missing asset engine"); }>();
constinit const OnFirstUse<Exception> ExceptAssetsAccessLevel = on_first_use<[] {
    return NewException(Builtin::AccessError,
                        "endpoint access level is not sufficient for asset method");
}>();
constinit const OnFirstUse<Exception> ExceptNumberOfArguments =
    on_first_use<[] { return NewException(Builtin::AssetError, "invalid number of arguments"); }>();

namespace {

using asset::In;

using Value = std::variant<std::monostate, uint64_t, Bytes32, Amount,
                           std::optional<asset::Metadata>, std::string, Buffer>;

// The converted inputs by position.
struct Args {
    std::array<Value, 4> v;
    uint64_t u(int i) const { return std::get<uint64_t>(v[i]); }
    const Bytes32& id(int i) const { return std::get<Bytes32>(v[i]); }
    const Amount& amount(int i) const { return std::get<Amount>(v[i]); }
    const std::optional<asset::Metadata>& meta(int i) const {
        return std::get<std::optional<asset::Metadata>>(v[i]);
    }
    const std::string& key(int i) const { return std::get<std::string>(v[i]); }
    const Buffer& val(int i) const { return std::get<Buffer>(v[i]); }
};

struct Call {
    LocalAssetEngine& e;
    CallContext& c;
    const Bytes32& asset;
    const Bytes32& op;
    const AccessTable* acl;
    const Args& a;
};

using Outcome = tl::expected<RegisterSet, Error>;
using Op = Outcome (*)(const Call&);

struct Row {
    uint8_t code;
    int64_t level;
    Op op;
};

template <class T> Outcome none(const tl::expected<T, Error>& r) {
    if (!r) {
        return tl::unexpected(r.error());
    }
    return RegisterSet{};
}

RegisterPtr out_of(const std::string& v) {
    return MemoryString::make(v);
}
RegisterPtr out_of(const Bytes32& v) {
    return MemoryIdentifier::make(v);
}
RegisterPtr out_of(uint8_t v) {
    return MemoryU64::make(v);
}
RegisterPtr out_of(bool v) {
    return MemoryBool::make(v);
}
RegisterPtr out_of(const std::vector<uint8_t>& v) {
    return MemoryBytes::make(v);
}
// An absent amount reads as 0.
RegisterPtr out_of(const Amount& v) {
    std::optional<U256> n = v ? from_bigint(*v) : U256{};
    return MemoryU256::make(n.value_or(U256{}));
}

template <class T> Outcome one(const tl::expected<T, Error>& r) {
    if (!r) {
        return tl::unexpected(r.error());
    }
    RegisterSet out(1);
    out.set(0, out_of(*r));
    return out;
}

// clang-format off
const Row kRows[] = {
    {1, 0,
     [](const Call& x) { return none(x.e.Transfer(x.c, x.asset, x.a.u(0), x.op, x.a.id(1), x.a.id(2), x.a.amount(3), x.acl)); }},
    {2, 0,
     [](const Call& x) { return none(x.e.Mint(x.c, x.asset, x.a.u(0), x.op, x.a.id(1), x.a.amount(2), x.a.meta(3), x.acl)); }},
    {3, 0,
     [](const Call& x) { return none(x.e.Burn(x.c, x.asset, x.a.u(0), x.op, x.a.amount(1), x.acl)); }},
    {4, 0,
     [](const Call& x) { return none(x.e.Approve(x.c, x.asset, x.a.u(0), x.op, x.a.id(1), x.a.amount(2), x.a.u(3), x.acl)); }},
    {5, 0,
     [](const Call& x) { return none(x.e.Revoke(x.c, x.asset, x.a.u(0), x.op, x.a.id(1), x.acl)); }},
    {6, 0,
     [](const Call& x) { return none(x.e.Lockup(x.c, x.asset, x.a.u(0), x.op, x.a.id(1), x.a.amount(2), x.acl)); }},
    {7, 0,
     [](const Call& x) { return none(x.e.Release(x.c, x.asset, x.a.u(0), x.op, x.a.id(1), x.a.id(2), x.a.amount(3), x.acl)); }},
    {16, 1, [](const Call& x) { return one(x.e.Symbol(x.c, x.asset, x.acl)); }},
    {17, 1,
     [](const Call& x) { return one(x.e.BalanceOf(x.c, x.asset, x.a.u(0), x.a.id(1), x.acl)); }},
    {18, 1, [](const Call& x) { return one(x.e.Creator(x.c, x.asset, x.acl)); }},
    {19, 1, [](const Call& x) { return one(x.e.Manager(x.c, x.asset, x.acl)); }},
    {20, 1, [](const Call& x) { return one(x.e.Decimals(x.c, x.asset, x.acl)); }},
    {21, 1, [](const Call& x) { return one(x.e.MaxSupply(x.c, x.asset, x.acl)); }},
    {22, 1, [](const Call& x) { return one(x.e.CirculatingSupply(x.c, x.asset, x.acl)); }},
    {23, 1, [](const Call& x) { return one(x.e.EnableEvents(x.c, x.asset, x.acl)); }},
    {24, 0,
     [](const Call& x) { return none(x.e.SetMetaData(x.c, false, x.asset, x.op, x.a.key(0), x.a.val(1), x.acl)); }},
    {25, 0,
     [](const Call& x) { return none(x.e.SetMetaData(x.c, true, x.asset, x.op, x.a.key(0), x.a.val(1), x.acl)); }},
    {26, 1,
     [](const Call& x) { return one(x.e.GetMetaData(x.c, false, x.asset, x.a.key(0), x.acl)); }},
    {27, 1,
     [](const Call& x) { return one(x.e.GetMetaData(x.c, true, x.asset, x.a.key(0), x.acl)); }},
    {28, 0,
     [](const Call& x) { return none(x.e.SetTokenMetaData(x.c, false, x.asset, x.op, x.a.u(0), x.a.key(1), x.a.val(2), x.acl)); }},
    {29, 0,
     [](const Call& x) { return none(x.e.SetTokenMetaData(x.c, true, x.asset, x.op, x.a.u(0), x.a.key(1), x.a.val(2), x.acl)); }},
    {30, 1,
     [](const Call& x) { return one(x.e.GetTokenMetaData(x.c, false, x.asset, x.op, x.a.u(0), x.a.key(1), x.acl)); }},
    {31, 1,
     [](const Call& x) { return one(x.e.GetTokenMetaData(x.c, true, x.asset, x.op, x.a.u(0), x.a.key(1), x.acl)); }},
};
// clang-format on

// A mapping of text keys to bytes values, as the engine takes metadata.
std::optional<asset::Metadata> metadata_of(const Register& r) {
    const auto* m = dynamic_cast<const MemoryMapping*>(&r);
    if (m == nullptr) {
        return std::nullopt;
    }
    const Plain plain = m->Norm();
    const auto* entries = std::get_if<PlainEntries>(&plain.v);
    if (entries == nullptr) {
        return asset::Metadata{};
    }
    asset::Metadata out;
    for (const auto& [k, v] : *entries) {
        const auto* key = std::get_if<std::string>(&k.v);
        const auto* val = std::get_if<Buffer>(&v.v);
        if (key == nullptr || val == nullptr) {
            return std::nullopt;
        }
        out.emplace(*key, std::vector<uint8_t>(val->begin(), val->end()));
    }
    return out;
}

// The input as its kind asks, or nothing when it holds something else.
std::optional<Value> convert(In kind, const Register& r) {
    const bool null = IsNull(&r);
    switch (kind) {
    case In::U64:
        if (const auto* v = dynamic_cast<const MemoryU64*>(&r)) {
            return Value(v->Value());
        }
        return std::nullopt;
    case In::IdOrNull:
        if (null) {
            return Value(Bytes32{});
        }
        [[fallthrough]];
    case In::Id:
        if (const auto* v = dynamic_cast<const MemoryIdentifier*>(&r)) {
            return Value(v->Value());
        }
        return std::nullopt;
    case In::Amount:
        if (const auto* v = dynamic_cast<const MemoryU256*>(&r)) {
            return Value(Amount(to_bigint(v->Value())));
        }
        return std::nullopt;
    case In::MetaOrNull:
        if (null) {
            return Value(std::optional<asset::Metadata>{});
        }
        if (auto m = metadata_of(r)) {
            return Value(std::move(m));
        }
        return std::nullopt;
    case In::Key:
        if (const auto* v = dynamic_cast<const MemoryString*>(&r)) {
            return Value(std::string(v->Value()));
        }
        return std::nullopt;
    case In::Val:
        if (const auto* v = dynamic_cast<const MemoryBytes*>(&r)) {
            auto b = v->Value();
            return Value(Buffer(b.begin(), b.end()));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

template <std::size_t N>
tl::expected<RegisterSet, Exception> run(LocalAssetEngine& e, CallContext& c, const Register& asset,
                                         Callargs& inputs, const AccessTable* acl,
                                         const Bytes32& op) {
    const Row& row = kRows[N];
    const asset::MethodShape& shape = *asset::method_shape(row.code);
    const uint64_t n = inputs.Size();
    if (n < shape.min || n > shape.max) {
        return tl::unexpected(ExceptNumberOfArguments);
    }
    Args args;
    for (uint8_t i = 0; i < shape.max; ++i) {
        auto r = inputs.GetFld(i);
        const Register& reg = r && *r ? **r : *Null::get();
        auto v = convert(shape.inputs[i].kind, reg);
        if (!v) {
            return tl::unexpected(NewException(
                Builtin::TypeError, std::string("invalid ") + shape.inputs[i].name + " type"));
        }
        args.v[i] = std::move(*v);
    }
    const Bytes32& id = asset.as_identifier()->Value();
    auto out = row.op(Call{e, c, id, op, acl, args});
    if (!out) {
        return tl::unexpected(NewException(Builtin::AssetError, out.error().message()));
    }
    return std::move(*out);
}

template <std::size_t... I> AssetMethodSet table(std::index_sequence<I...>) {
    AssetMethodSet set(23);
    ((set[kRows[I].code] = AssetFunction{run<I>, kRows[I].level}), ...);
    return set;
}

} // namespace

AssetMethodSet NewAssetMethodSet() {
    return table(std::make_index_sequence<std::size(kRows)>{});
}

tl::expected<RegisterSet, Exception>
ExecuteAssetMethod(const AssetMethodSet& methods, LocalAssetEngine* engine, CallContext& context,
                   const Register& asset, uint8_t code, Callargs& inputs, const AccessTable* access,
                   int64_t level, const Bytes32& operator_) {
    auto it = methods.find(code);
    if (it == methods.end()) {
        return tl::unexpected(ExceptAssetMethod);
    }
    if (engine == nullptr) {
        return tl::unexpected(ExceptAssetEngine);
    }
    if (level > it->second.accessLevel) {
        return tl::unexpected(ExceptAssetsAccessLevel);
    }
    return it->second.f(*engine, context, asset, inputs, access, operator_);
}

} // namespace ulvo::runtime::v083
