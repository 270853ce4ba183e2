#include "ulvo/codegen/expr/builtins/assets.h"

#include <fmt/format.h>

namespace ulvo::codegen::assets {

using namespace lowering;

namespace {

bool has_assets(Version version) {
    return version >= Version::V0_5_0;
}

const AssetMethod* find(std::string_view name, Version version) {
    if (!has_assets(version)) {
        return nullptr;
    }
    for (const auto& m : asset_methods()) {
        if (m.name == name) {
            return &m;
        }
    }
    return nullptr;
}

UlvoError not_asset_method(std::string_view name) {
    return UlvoError::InvalidFunction(fmt::format("{} is not an asset method", name));
}

// The function's asset object register; the first call makes it and puts its ASSET first in
// the function (labels are still symbolic, so no jump target moves).
tl::expected<RegisterId, LocatedErrors> asset_object(Module& module, FunctionId function) {
    auto f = module.context.function_mut(function);
    if (!f) {
        return fail(f.error());
    }
    if ((*f)->asset_register) {
        return *(*f)->asset_register;
    }
    RegisterId object = new_register(module, Type::Identifier());
    auto reg = module.context.register_(object);
    if (!reg) {
        return fail(reg.error());
    }
    f = module.context.function_mut(function);
    if (!f) {
        return fail(f.error());
    }
    (*f)->asset_register = object;
    auto& code = (*f)->instructions;
    code.insert(code.begin(), ::ulvo::Instruction::Asset(**reg));
    return object;
}

} // namespace

const std::vector<AssetMethod>& asset_methods() {
    static const std::vector<AssetMethod> table = [] {
        const Type META = Type::Map(Type::Bytes(), Type::String()), ID = Type::Identifier(),
                   U = Type::U64(), BOOL = Type::Bool(), NUL = Type::Null(), W = Type::U256(),
                   B = Type::Bytes(), S = Type::String();
        const NamedType token{"token_id", U}, beneficiary{"beneficiary", ID},
            benefactor{"benefactor", ID}, amount{"amount", W}, key{"key", S}, value{"value", B};
        return std::vector<AssetMethod>{
            {"Transfer", {token, {"benefactor", NUL}, beneficiary, amount}, {}, 1, 4},
            {"TransferFrom", {token, benefactor, beneficiary, amount}, {}, 1, 4},
            {"Mint", {token, beneficiary, amount}, {}, 2, 4},
            {"MintWithMetadata", {token, beneficiary, amount, {"static_metadata", META}}, {}, 2, 4},
            {"Burn", {token, amount}, {}, 3, 4},
            {"Approve", {token, beneficiary, amount, {"expires_at", U}}, {}, 4, 4},
            {"Revoke", {token, beneficiary}, {}, 5, 4},
            {"Lockup", {token, beneficiary, amount}, {}, 6, 4},
            {"Release", {token, benefactor, beneficiary, amount}, {}, 7, 4},
            {"Symbol", {}, {{"symbol", S}}, 16, 1},
            {"BalanceOf", {token, {"address", ID}}, {{"balance", W}}, 17, 1},
            {"Creator", {}, {{"creator", ID}}, 18, 1},
            {"Manager", {}, {{"manager", ID}}, 19, 1},
            {"Decimals", {}, {{"decimals", U}}, 20, 1},
            {"MaxSupply", {}, {{"max_supply", W}}, 21, 1},
            {"CirculatingSupply", {}, {{"circulating_supply", W}}, 22, 1},
            {"EnableEvents", {}, {{"enable_events", BOOL}}, 23, 1},
            {"SetStaticMetadata", {key, value}, {}, 24, 4},
            {"SetDynamicMetadata", {key, value}, {}, 25, 4},
            {"GetStaticMetadata", {key}, {value}, 26, 1},
            {"GetDynamicMetadata", {key}, {value}, 27, 1},
            {"SetStaticTokenMetadata", {token, key, value}, {}, 28, 4},
            {"SetDynamicTokenMetadata", {token, key, value}, {}, 29, 4},
            {"GetStaticTokenMetadata", {token, key}, {value}, 30, 1},
            {"GetDynamicTokenMetadata", {token, key}, {value}, 31, 1},
        };
    }();
    return table;
}

bool is_asset_method(std::string_view name, Version version) {
    return find(name, version) != nullptr;
}

tl::expected<std::vector<std::string>, UlvoError> arg_names(std::string_view name,
                                                            Version version) {
    const auto* m = find(name, version);
    if (m == nullptr) {
        return tl::unexpected(not_asset_method(name));
    }
    std::vector<std::string> out;
    for (const auto& [n, ty] : m->args) {
        if (!ty.is(Type::Kind::Null)) {
            out.push_back(n);
        }
    }
    return out;
}

std::uint8_t asset_qualifier(std::string_view name, Version version) {
    const auto* m = find(name, version);
    return m == nullptr ? 2 : m->level;
}

tl::expected<Registers, LocatedErrors> codegen(Module& module, FunctionId function,
                                               const ScopedIdent& scope, std::string_view name,
                                               const Exprs& args, const Exprs& outputs) {
    const auto* m = find(name, module.context.ulvo_version());
    if (m == nullptr) {
        return fail(not_asset_method(name));
    }
    if (auto ok = check_outputs(m->name, m->returns, outputs, OutputForm::Many); !ok) {
        return tl::unexpected(std::move(ok.error()));
    }
    std::vector<RecordSlot> slots;
    for (const auto& [n, ty] : m->args) {
        slots.push_back({n, ty, ty.is(Type::Kind::Null)});
    }
    auto record = fill_record(module, function, scope, m->name, slots, args,
                              "asset method {} expects {} arguments, {} given");
    if (!record) {
        return tl::unexpected(std::move(record.error()));
    }
    RegisterId results = new_register(module, Type::CallArgs());
    auto object = asset_object(module, function);
    if (!object) {
        return tl::unexpected(std::move(object.error()));
    }
    const Slot code(m->code);
    auto done = emit(module, function, [&](InstructionBuilder& b) {
        return b.callm(results, *object, code, *record);
    });
    if (!done) {
        return tl::unexpected(std::move(done.error()));
    }
    return read_results(module, function, results, m->returns);
}

} // namespace ulvo::codegen::assets
