/*
 * Binds asset method codes to engine operations through one constant table, kRows. At compile time
 * each row becomes its own plain function, and NewAssetMethodSet collects these in a map by code.
 * ExecuteAssetMethod looks the code up and calls that function, which checks the input registers
 * against the method's shape, runs the engine operation and wraps the answer as output registers
 * or an AssetError. The effort travels beside the result in both cases, and the meter is charged
 * after the run.
 */
#include "ulvo/runtime/v071/builtins/asset_methods.h"

#include <string>
#include <typeinfo>
#include <variant>

#include "ulvo/runtime/common/asset_method_shapes.h"
#include "ulvo/runtime/v071/exception/standing.h"
#include "ulvo/runtime/v071/values/collection.h"

namespace ulvo::runtime::v071 {

namespace {

using Bytes = AssetEngine::Bytes;

using Args = asset::MethodArgs;

// What one engine call needs. It holds references only, so it must not outlive the run that builds
// it.
struct Call {
    AssetEngine& e;
    const Bytes32& asset;
    const Bytes32& op;
    const AccessTable* acl;
    const Args& a;
};

using Op = AssetOutcome (*)(const Call&);

// Pairs a method code with a lambda that captures nothing and so converts to a plain function
// pointer. The lambda must read its arguments at the positions and with the types that the shape
// for the same code declares.
struct Row {
    uint8_t code;
    Op op;
};

Exception asset_error(const Error& e) {
    return NewException(Builtin::AssetError, e.message());
}

// Turns an answer without a value into an empty register set. The effort is kept on failure too,
// so that a failed operation is still charged.
AssetOutcome none(AssetAnswer<void> r) {
    if (!r.result) {
        return {tl::unexpected(asset_error(r.result.error())), r.effort};
    }
    return {RegisterSet{}, r.effort};
}

// The out_of overloads choose the register class from the answer's C++ type. Bool and uint8_t need
// separate ones: with only the integer form, a bool would silently convert and come out as a u64.
RegisterPtr out_of(const std::string& v) {
    return make_string(v);
}
RegisterPtr out_of(const Bytes32& v) {
    return std::make_shared<MemoryIdentifier>(v);
}
RegisterPtr out_of(uint8_t v) {
    return make_u64(v);
}
RegisterPtr out_of(bool v) {
    return make_bool(v);
}
RegisterPtr out_of(const Bytes& v) {
    return make_bytes(v);
}
// The u256 has no form without a number, nor for an amount outside its range: both give 0.
RegisterPtr out_of(const Amount& v) {
    std::optional<U256> n = v ? from_bigint(*v) : std::nullopt;
    return MemoryU256::make(n.value_or(U256{}));
}

// The counterpart of none for operations that give a value: the value goes to output slot 0, and a
// failure carries its effort as well.
template <class T> AssetOutcome one(AssetAnswer<T> r) {
    if (!r.result) {
        return {tl::unexpected(asset_error(r.result.error())), r.effort};
    }
    RegisterSet out;
    out.set(0, out_of(*r.result));
    return {std::move(out), r.effort};
}

// clang-format off
const Row kRows[] = {
    {1,
     [](const Call& x) { return none(x.e.Transfer(x.asset, x.a.u(0), x.op, x.a.id(1), x.a.id(2), x.a.amount(3), x.acl)); }},
    {2,
     [](const Call& x) { return none(x.e.Mint(x.asset, x.a.u(0), x.op, x.a.id(1), x.a.amount(2), x.a.meta(3), x.acl)); }},
    {3,
     [](const Call& x) { return none(x.e.Burn(x.asset, x.a.u(0), x.op, x.a.amount(1), x.acl)); }},
    {4,
     [](const Call& x) { return none(x.e.Approve(x.asset, x.a.u(0), x.op, x.a.id(1), x.a.amount(2), x.a.u(3), x.acl)); }},
    {5,
     [](const Call& x) { return none(x.e.Revoke(x.asset, x.a.u(0), x.op, x.a.id(1), x.acl)); }},
    {6,
     [](const Call& x) { return none(x.e.Lockup(x.asset, x.a.u(0), x.op, x.a.id(1), x.a.amount(2), x.acl)); }},
    {7,
     [](const Call& x) { return none(x.e.Release(x.asset, x.a.u(0), x.op, x.a.id(1), x.a.id(2), x.a.amount(3), x.acl)); }},
    {16, [](const Call& x) { return one(x.e.Symbol(x.asset, x.acl)); }},
    {17,
     [](const Call& x) { return one(x.e.BalanceOf(x.asset, x.a.u(0), x.a.id(1), x.acl)); }},
    {18, [](const Call& x) { return one(x.e.Creator(x.asset, x.acl)); }},
    {19, [](const Call& x) { return one(x.e.Manager(x.asset, x.acl)); }},
    {20, [](const Call& x) { return one(x.e.Decimals(x.asset, x.acl)); }},
    {21, [](const Call& x) { return one(x.e.MaxSupply(x.asset, x.acl)); }},
    {22, [](const Call& x) { return one(x.e.CirculatingSupply(x.asset, x.acl)); }},
    {23, [](const Call& x) { return one(x.e.EnableEvents(x.asset, x.acl)); }},
    {24,
     [](const Call& x) { return none(x.e.SetStaticMetaData(x.asset, x.op, x.a.key(0), x.a.val(1), x.acl)); }},
    {25,
     [](const Call& x) { return none(x.e.SetDynamicMetaData(x.asset, x.op, x.a.key(0), x.a.val(1), x.acl)); }},
    {26,
     [](const Call& x) { return one(x.e.GetStaticMetaData(x.asset, x.a.key(0), x.acl)); }},
    {27,
     [](const Call& x) { return one(x.e.GetDynamicMetaData(x.asset, x.a.key(0), x.acl)); }},
    {28,
     [](const Call& x) { return none(x.e.SetStaticTokenMetaData(x.asset, x.op, x.a.u(0), x.a.key(1), x.a.val(2), x.acl)); }},
    {29,
     [](const Call& x) { return none(x.e.SetDynamicTokenMetaData(x.asset, x.op, x.a.u(0), x.a.key(1), x.a.val(2), x.acl)); }},
    {30,
     [](const Call& x) { return one(x.e.GetStaticTokenMetaData(x.asset, x.op, x.a.u(0), x.a.key(1), x.acl)); }},
    {31,
     [](const Call& x) { return one(x.e.GetDynamicTokenMetaData(x.asset, x.op, x.a.u(0), x.a.key(1), x.acl)); }},
};
// clang-format on

// The register when it is exactly a memory value of the class, not a storage form.
template <class M> const M* exactly(const Register& r) {
    // The typeid comparison also refuses classes derived from M, which dynamic_cast would accept.
    // Since the types are then equal, the static_cast needs no further check.
    return typeid(r) == typeid(M) ? static_cast<const M*>(&r) : nullptr;
}

// A mapping whose plain form has only text keys and bytes values, as the engine takes
// metadata.
std::optional<Metadata> metadata_of(const Register& r) {
    const auto* m = exactly<MemoryMapping>(r);
    if (m == nullptr) {
        return std::nullopt;
    }
    // Kept in a local because entries points into it.
    const Plain plain = m->Norm();
    const auto* entries = std::get_if<PlainEntries>(&plain.v);
    if (entries == nullptr) {
        return std::nullopt;
    }
    Metadata out;
    for (const auto& [k, v] : *entries) {
        const auto* key = std::get_if<std::string>(&k.v);
        const auto* val = std::get_if<Buffer>(&v.v);
        if (key == nullptr || val == nullptr) {
            // One unfit entry refuses the whole mapping: with a bytes value under "a" and a number
            // under "b", nothing is returned, not a table holding just "a".
            return std::nullopt;
        }
        out.emplace(*key, Bytes(val->begin(), val->end()));
    }
    return out;
}

// How this generation reads an asset method's input: a memory value of the class exactly.
struct Inputs
    : asset::InputClasses<MemoryU64, MemoryIdentifier, MemoryU256, MemoryString, MemoryBytes> {
    template <class M> static const M* as(const Register& r) { return exactly<M>(r); }
    static bool is_null(const Register& r) { return IsNull(&r); }
    static std::optional<Metadata> metadata(const Register& r) { return metadata_of(r); }
};

// N is the position in kRows, not the method code: run<7> serves code 16, as codes 1 to 7 fill
// positions 0 to 6. Being a template parameter, it lets each instance match AssetFunc without
// carrying any state.
template <std::size_t N>
AssetOutcome run(AssetEngine& e, const MemoryAsset& asset, const Bytes32& origin,
                 const RegisterSet& inputs, const AccessTable* acl) {
    const Row& row = kRows[N];
    // The shape is dereferenced unchecked, so a code may stand in kRows only if method_shape knows
    // it.
    const asset::MethodShape& shape = *asset::method_shape(row.code);
    auto args = asset::method_args<Inputs>(shape, inputs.count(), ExceptNumberOfArguments,
                                           [&](uint8_t i) -> const RegisterPtr& {
                                               // An unset slot is read as the null value, so the
                                               // argument check gets a register rather than an
                                               // empty pointer. The explicit return type keeps this
                                               // a reference.
                                               const RegisterPtr& r = inputs.get(i);
                                               return r ? r : Null::get();
                                           });
    if (!args) {
        // The engine has not run yet, so refused arguments report an effort of 0.
        return {tl::unexpected(std::move(args.error())), 0};
    }
    return row.op(Call{e, asset.Value(), origin, acl, *args});
}

// Expands to one assignment per row, from first to last. A code used twice would leave the later
// row in the map.
template <std::size_t... I> AssetMethodSet table(std::index_sequence<I...>) {
    AssetMethodSet set(sizeof...(I));
    ((set[kRows[I].code] = run<I>), ...);
    return set;
}

} // namespace

AssetMethodSet NewAssetMethodSet() {
    // The count comes from the table itself, so an added row is picked up without a change here.
    return table(std::make_index_sequence<std::size(kRows)>{});
}

tl::expected<RegisterSet, Exception>
ExecuteAssetMethod(const AssetMethodSet& methods, AssetEngine* engine, Meter& meter,
                   const MemoryAsset& asset, AssetMethod code, const RegisterSet& inputs,
                   const AccessTable* acl, const Bytes32& origin) {
    // The code is looked up before the engine is tested, so an unknown code without an engine
    // gives ExceptAssetMethod, not ExceptAssetEngine.
    auto it = methods.find(code);
    if (it == methods.end()) {
        return tl::unexpected(ExceptAssetMethod);
    }
    if (engine == nullptr) {
        return tl::unexpected(ExceptAssetEngine);
    }
    AssetOutcome r = it->second(*engine, asset, origin, inputs, acl);
    // The effort is part of the outcome, hence the charge after the call. If the meter cannot pay,
    // exhaustion replaces the method's outputs and also its own exception.
    if (!meter.Spend(r.effort)) {
        return tl::unexpected(ExceptMeterExhausted);
    }
    // A member of a local is not moved implicitly on return; without the move the outputs would be
    // copied.
    return std::move(r.outputs);
}

} // namespace ulvo::runtime::v071
