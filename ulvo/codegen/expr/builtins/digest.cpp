/*
 * Lowers a call to one of a fixed table of hash and signature-check functions into a CALLB. The
 * table rows supply the argument list, the result list and the numeric code, and the name test,
 * the argument names and code generation all look up the same rows. Code generation checks the
 * captured outputs, fills the argument record, loads the code into a pointer register, makes the
 * call and reads the results back.
 */
#include "ulvo/codegen/expr/builtins/digest.h"

#include <fmt/format.h>

namespace ulvo::codegen::builtins {

using namespace lowering;

namespace {

// Exact, case-sensitive match. The returned pointer stays valid because the table is a const
// static; null means no such builtin, which callers turn into false or an error.
const BuiltinFunction* find(std::string_view name) {
    for (const auto& f : builtin_functions()) {
        if (f.name == name) {
            return &f;
        }
    }
    return nullptr;
}

UlvoError not_builtin(std::string_view name) {
    return UlvoError::InvalidFunction(fmt::format("{} is not a builtin function", name));
}

} // namespace

const std::vector<BuiltinFunction>& builtin_functions() {
    static const std::vector<BuiltinFunction> table = [] {
        const Type B = Type::Bytes();
        const NamedType hash{"hash", Type::U256()};
        // The order of args is the slot order of the call record: for Sigverify, data, signature
        // and pubkey go to slots 0, 1 and 2, and code 3 is loaded for CALLB.
        return std::vector<BuiltinFunction>{
            {"Sha256", {{"data", B}}, {hash}, 0},
            {"Keccak", {{"data", B}}, {hash}, 1},
            {"Blake2b", {{"data", B}}, {hash}, 2},
            {"Sigverify",
             {{"data", B}, {"signature", B}, {"pubkey", B}},
             {{"ok", Type::Bool()}},
             3},
        };
    }();
    return table;
}

bool is_builtin_function(std::string_view name) {
    return find(name) != nullptr;
}

tl::expected<std::vector<std::string>, UlvoError> arg_names(std::string_view name) {
    const auto* f = find(name);
    if (f == nullptr) {
        return tl::unexpected(not_builtin(name));
    }
    std::vector<std::string> out;
    for (const auto& [n, _] : f->args) {
        out.push_back(n);
    }
    return out;
}

tl::expected<Registers, LocatedErrors> codegen(Module& module, FunctionId function,
                                               const ScopedIdent& scope, std::string_view name,
                                               const Exprs& args, const Exprs& outputs) {
    const auto* f = find(name);
    if (f == nullptr) {
        return fail(not_builtin(name));
    }
    // Runs before anything is emitted, so a wrong output list is reported ahead of errors in the
    // arguments.
    if (auto ok = check_outputs(f->name, f->returns, outputs, OutputForm::Many); !ok) {
        return tl::unexpected(std::move(ok.error()));
    }
    std::vector<RecordSlot> slots;
    for (const auto& [n, ty] : f->args) {
        slots.push_back({n, ty, false});
    }
    auto record = fill_record(module, function, scope, f->name, slots, args,
                              "builtin function {} expects {} arguments, {} given");
    if (!record) {
        return tl::unexpected(std::move(record.error()));
    }
    // Both registers are made before emit, because none may be created while the builder runs. The
    // results register starts as a bare CallArgs and gets its field types in read_results.
    RegisterId results = new_register(module, Type::CallArgs());
    RegisterId pointer = new_register(module, Type::Ptr());
    auto done = emit(module, function, [&](InstructionBuilder& b) {
        return b.loadconstptr(pointer, f->code).and_then([&] {
            return b.callb(results, pointer, *record);
        });
    });
    if (!done) {
        return tl::unexpected(std::move(done.error()));
    }
    return read_results(module, function, results, f->returns);
}

} // namespace ulvo::codegen::builtins
