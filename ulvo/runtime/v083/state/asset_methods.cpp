/*
 * Runs asset methods chosen by a numeric code. A constant table ties each code to an access level
 * and an engine call, and NewAssetMethodSet turns it into a map of plain function pointers, one
 * instance of run per row. ExecuteAssetMethod looks up the code, checks the engine and the level,
 * and calls that instance, which reads the inputs by the method's shape, calls the engine and puts
 * the answer into registers. An engine error leaves as an AssetError exception with the engine's
 * message.
 */
#include "ulvo/runtime/v083/state/asset_methods.h"

#include <string>
#include <variant>

#include "ulvo/runtime/common/asset_method_shapes.h"
#include "ulvo/runtime/v083/container.h"
#include "ulvo/runtime/v083/primitive.h"

namespace ulvo::runtime::v083 {

// constinit guarantees that the object is set up without running code at start-up, so static
// initialisers in other files can refer to it in any order.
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

using Args = asset::MethodArgs;

// Everything one engine call needs, bundled so that all table entries share one signature. It
// holds references and pointers only, among them one to the arguments on run's stack, so it must
// not outlive that call.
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

// One method of the table. A row's position is not its code: the rows for codes 1 to 7 sit at
// positions 0 to 6, and code 16 follows at position 7.
struct Row {
    uint8_t code;
    // The highest caller level that may run the method. Rows with 0 change state and answer with
    // no registers; rows with 1 read and answer with exactly one.
    int64_t level;
    // A plain function pointer, so the lambdas in the table cannot capture anything and take all
    // they need from Call.
    Op op;
};

// For operations whose success carries nothing back: any value in the result is dropped and the
// register set is empty.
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
// Widened to a 64-bit register. The overload is chosen by the engine's result type, so a new
// result type needs its own out_of before one() will compile with it.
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

// For operations that answer with a value, which goes into register 0 of a set of one.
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
    // Kept in a local because entries points into it; calling Norm() inside the get_if would leave
    // that pointer dangling.
    const Plain plain = m->Norm();
    const auto* entries = std::get_if<PlainEntries>(&plain.v);
    if (entries == nullptr) {
        // A mapping whose plain form holds no entry list counts as empty metadata, which differs
        // from the nullopt given for a register that is no mapping.
        return asset::Metadata{};
    }
    asset::Metadata out;
    for (const auto& [k, v] : *entries) {
        const auto* key = std::get_if<std::string>(&k.v);
        const auto* val = std::get_if<Buffer>(&v.v);
        // One entry with a key that is not text or a value that is not bytes rejects the whole
        // mapping, so partial metadata is never passed on.
        if (key == nullptr || val == nullptr) {
            return std::nullopt;
        }
        out.emplace(*key, std::vector<uint8_t>(val->begin(), val->end()));
    }
    return out;
}

// How this generation reads an asset method's input: a value of the class or one derived from it.
struct Inputs
    : asset::InputClasses<MemoryU64, MemoryIdentifier, MemoryU256, MemoryString, MemoryBytes> {
    template <class M> static const M* as(const Register& r) { return dynamic_cast<const M*>(&r); }
    static bool is_null(const Register& r) { return IsNull(&r); }
    static std::optional<asset::Metadata> metadata(const Register& r) { return metadata_of(r); }
};

// One function per table row. The row number is a template argument because AssetFunc is a bare
// pointer with no room for data, and this way each instance knows its row.
template <std::size_t N>
tl::expected<RegisterSet, Exception> run(LocalAssetEngine& e, CallContext& c, const Register& asset,
                                         Callargs& inputs, const AccessTable* acl,
                                         const Bytes32& op) {
    const Row& row = kRows[N];
    // The pointer is dereferenced at once, so every code in kRows must have a shape; add the shape
    // together with a new row.
    const asset::MethodShape& shape = *asset::method_shape(row.code);
    auto args = asset::method_args<Inputs>(shape, inputs.Size(), ExceptNumberOfArguments,
                                           [&](uint8_t i) -> RegisterPtr {
                                               auto r = inputs.GetFld(i);
                                               // A failed read and an empty register both become
                                               // the Null register, so the argument reader always
                                               // gets something it can inspect.
                                               return r && *r ? *r : Null::get();
                                           });
    if (!args) {
        return tl::unexpected(std::move(args.error()));
    }
    // The asset register has to hold an identifier; the engine receives its value and not the
    // register.
    const Bytes32& id = asset.as_identifier()->Value();
    auto out = row.op(Call{e, c, id, op, acl, *args});
    if (!out) {
        // Argument errors above are already exceptions and pass through as they are, while the
        // engine reports a plain Error that has to be wrapped here.
        return tl::unexpected(NewException(Builtin::AssetError, out.error().message()));
    }
    return std::move(*out);
}

template <std::size_t... I> AssetMethodSet table(std::index_sequence<I...>) {
    // The number is a bucket hint and not a size: the map starts empty. The fold below then adds
    // one entry per row, for example row 7 under key 16.
    AssetMethodSet set(23);
    ((set[kRows[I].code] = AssetFunction{run<I>, kRows[I].level}), ...);
    return set;
}

} // namespace

AssetMethodSet NewAssetMethodSet() {
    // The sequence length comes from the array itself, so a row added to kRows is registered
    // without a change here.
    return table(std::make_index_sequence<std::size(kRows)>{});
}

tl::expected<RegisterSet, Exception>
ExecuteAssetMethod(const AssetMethodSet& methods, LocalAssetEngine* engine, CallContext& context,
                   const Register& asset, uint8_t code, Callargs& inputs, const AccessTable* access,
                   int64_t level, const Bytes32& operator_) {
    // The order of the checks decides which exception wins: an unknown code is reported even if
    // the engine is also missing, and a missing engine comes before an insufficient level.
    auto it = methods.find(code);
    if (it == methods.end()) {
        return tl::unexpected(ExceptAssetMethod);
    }
    if (engine == nullptr) {
        return tl::unexpected(ExceptAssetEngine);
    }
    // Greater means weaker. A caller at level 1 passes for code 16, since 1 is not above 1, but is
    // refused for code 1, whose level is 0; a caller at level 2 is refused for every method in the
    // table.
    if (level > it->second.accessLevel) {
        return tl::unexpected(ExceptAssetsAccessLevel);
    }
    return it->second.f(*engine, context, asset, inputs, access, operator_);
}

} // namespace ulvo::runtime::v083
