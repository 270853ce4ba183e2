/*
 * Lowers queries about the running interaction and about the engine into result registers. Two
 * static tables hold the rows, and a row is chosen by name together with the module's engine
 * version, so one name can lower differently per generation. Both code generators then compile the
 * arguments, validate them, check the captured outputs and hand the row's emitter to a shared
 * lowering step. That step either calls a numbered method on a loaded object or writes a dedicated
 * instruction.
 */
#include "ulvo/codegen/expr/builtins/interaction.h"

#include <fmt/format.h>

namespace ulvo::codegen {

using namespace lowering;

namespace {

// These sets decide which rows a lookup can see. Rows that share a name must have disjoint sets,
// since the lookup stops at the first match: "ID" has one row in kOld and one in kFrom040, so the
// row order does not matter.
constexpr VersionSet kOld = version_bit(Version::V0_3_2);
constexpr VersionSet kFrom040 = version_bit(Version::V0_4_0) | version_bit(Version::V0_5_0) |
                                version_bit(Version::V0_6_0) | version_bit(Version::V0_8_0);
constexpr VersionSet kFrom050 =
    version_bit(Version::V0_5_0) | version_bit(Version::V0_6_0) | version_bit(Version::V0_8_0);
// Leaves out V0_8_0, so the names listed with this set end in InvalidFunction on that version.
constexpr VersionSet k040To060 =
    version_bit(Version::V0_4_0) | version_bit(Version::V0_5_0) | version_bit(Version::V0_6_0);

using Emit = tl::expected<void, UlvoError> (*)(InstructionBuilder&, const Registers&,
                                               const Registers&);

// The two makers set one alternative each. The lowering step tests object_method first and calls
// the instruction pointer when it is empty, so a row must carry one or the other.
ValueEmitter method(std::uint8_t m) {
    return ValueEmitter{m, nullptr};
}
ValueEmitter instruction(Emit e) {
    return ValueEmitter{std::nullopt, e};
}

// Which object a 0.3.2 method is called on.
enum class Object : std::uint8_t { Invocation, Environment };

// The values of one record, into fresh registers of the result types.
tl::expected<Registers, LocatedErrors> lower(Module& module, FunctionId function,
                                             const ValueEmitter& how, Object object,
                                             std::span<const NamedType> results,
                                             const Registers& args) {
    // The argument registers are not used on this path. Rows built with method() declare no
    // arguments, so validation has already made sure the list is empty.
    if (how.object_method) {
        // The object is loaded into the value register, which GETFLD then overwrites.
        RegisterId record = new_register(module, Type::CallArgs());
        // Typed as the result from the start, although it holds the object until GETFLD runs. This
        // saves a separate register for the object.
        RegisterId value = new_register(module, results.front().second);
        RegisterId out = new_register(module, Type::CallArgs());
        // Method numbers belong to an object: 16 is "Kind" on the invocation and "Timestamp" on
        // the environment, which is why the caller passes the object as well.
        const Slot m(*how.object_method);
        auto done = emit(module, function, [&](InstructionBuilder& b) {
            auto loaded = object == Object::Invocation ? b.invocation(value) : b.environment(value);
            // The order matters: the method call needs the object and an empty argument record,
            // and GETFLD may overwrite the object only after the call has used it. The first
            // failing step skips the rest.
            return loaded.and_then([&] { return b.cargs(record); })
                .and_then([&] { return b.callm(out, value, m, record); })
                .and_then([&] { return b.getfld(value, out, Slot(0)); });
        });
        if (!done) {
            return tl::unexpected(std::move(done.error()));
        }
        return Registers{value};
    }
    // One register per declared result, in declared order, so the emitter can index them: for
    // StorageResult out[0] is "added" and out[1] is "removed".
    Registers out;
    for (const auto& [_, ty] : results) {
        out.push_back(new_register(module, ty));
    }
    auto done = emit(module, function,
                     [&](InstructionBuilder& b) { return how.instruction(b, out, args); });
    if (!done) {
        return tl::unexpected(std::move(done.error()));
    }
    // GCC 12 misreads the list's move: it copies from the inline buffer only while the list
    // fits there, yet the compiler assumes any length could be read from it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
    return out;
#pragma GCC diagnostic pop
}

// Every value of every argument, with the name it was passed under.
tl::expected<std::vector<NamedRegister>, LocatedErrors>
compile_args(Module& module, FunctionId function, const ScopedIdent& scope,
             const std::vector<velk::ast::NamedValue>& args) {
    std::vector<NamedRegister> values;
    for (const auto& arg : args) {
        // No types are expected here, so the expression gets no hint from the declaration; a
        // mismatch shows up later in validate_args.
        auto regs = compile(module, function, scope, arg.value, {}, ExprFlags{});
        if (!regs) {
            return tl::unexpected(std::move(regs.error()));
        }
        // An expression with several values repeats its name for each. For StorageResult, one
        // unnamed expression giving two identifiers fills both arguments, while the same
        // expression named account_id fails, because the second value is expected under payer_id.
        for (RegisterId r : *regs) {
            values.push_back({arg.name, r});
        }
    }
    return values;
}

// Drops the names once validation has matched them; the order is kept because emitters pick
// arguments by index.
Registers registers_of(const std::vector<NamedRegister>& values) {
    Registers out;
    for (const auto& v : values) {
        out.push_back(v.reg);
    }
    return out;
}

} // namespace

namespace invocation {

// Built on first use and constant afterwards, so the generator may keep a pointer to a row. The
// lambdas capture nothing, as they must convert to plain function pointers.
const std::vector<InvocationFunction>& invocation_functions() {
    static const std::vector<InvocationFunction> table = [] {
        const Type ID = Type::Identifier();
        Emit actionid = [](InstructionBuilder& b, const Registers& r, const Registers&) {
            return b.actionid(r[0]);
        };
        Emit caller = [](InstructionBuilder& b, const Registers& r, const Registers&) {
            return b.caller(r[0]);
        };
        // The second column is the name a captured output must have: "FuelLimit" is captured as
        // fuel_limit, and "__id__" as __id__ rather than id.
        return std::vector<InvocationFunction>{
            {"ID", "id", ID, kOld, {}, method(9)},
            {"__id__", "__id__", ID, kOld, {}, method(9)},
            {"Kind", "kind", Type::String(), kOld, {}, method(16)},
            {"FuelLimit", "fuel_limit", Type::U64(), kOld, {}, method(17)},
            {"FuelPrice", "fuel_price", Type::U256(), kOld, {}, method(18)},
            {"ID", "id", ID, kFrom040, {}, instruction(actionid)},
            {"__id__", "__id__", ID, kFrom040, {}, instruction(actionid)},
            {"Caller", "caller", ID, kFrom050, {}, instruction(caller)},
        };
    }();
    return table;
}

tl::expected<void, LocatedErrors> validate_args(Module& module, const InvocationFunction& f,
                                                const std::vector<NamedRegister>& values) {
    return validate_values(module, f.name, f.args, values);
}

tl::expected<Registers, LocatedErrors> codegen(Module& module, FunctionId function,
                                               const ScopedIdent& scope,
                                               std::optional<std::string_view> name,
                                               const std::vector<velk::ast::NamedValue>& args,
                                               const Exprs& outputs) {
    // The bare object is loaded by INVOCATION itself. This path returns before the version lookup,
    // and args and outputs play no part in it.
    if (!name) {
        RegisterId r = new_register(module, Type::Invocation());
        if (auto done =
                emit(module, function, [&](InstructionBuilder& b) { return b.invocation(r); });
            !done) {
            return tl::unexpected(std::move(done.error()));
        }
        return Registers{r};
    }
    const Version version = module.context.ulvo_version();
    const InvocationFunction* f = nullptr;
    // Name and version must both match. "Caller" is found on 0.5.0 but not on 0.4.0, where it
    // gives the same error as an unknown name.
    for (const auto& row : invocation_functions()) {
        if (row.name == *name && has_version(row.versions, version)) {
            f = &row;
            break;
        }
    }
    if (f == nullptr) {
        return fail(UlvoError::InvalidFunction(
            fmt::format("{} is not a valid invocation function", *name)));
    }
    // Arguments are compiled before they are counted, because the count is of values and not of
    // expressions. An error inside an argument is therefore reported ahead of a wrong count or
    // output name.
    auto values = compile_args(module, function, scope, args);
    if (!values) {
        return tl::unexpected(std::move(values.error()));
    }
    if (auto ok = validate_args(module, *f, *values); !ok) {
        return tl::unexpected(std::move(ok.error()));
    }
    // The row keeps its single result as a name and a type; they are paired here so that the
    // shared helpers can take a span of one. The local must outlive those calls.
    const NamedType result{f->output, f->ty};
    if (auto ok = check_outputs(f->name, {&result, 1}, outputs, OutputForm::Single); !ok) {
        return tl::unexpected(std::move(ok.error()));
    }
    return lower(module, function, f->emit, Object::Invocation, {&result, 1},
                 registers_of(*values));
}

} // namespace invocation

namespace environment {

// Same scheme as the invocation table, but a row lists its results, because StorageResult has two
// of them.
const std::vector<EnvironmentFunction>& environment_functions() {
    static const std::vector<EnvironmentFunction> table = [] {
        const Type U = Type::U64(), ID = Type::Identifier();
        Emit timestamp = [](InstructionBuilder& b, const Registers& r, const Registers&) {
            return b.timestamp(r[0]);
        };
        Emit effcap = [](InstructionBuilder& b, const Registers& r, const Registers&) {
            return b.effcap(r[0]);
        };
        Emit effavl = [](InstructionBuilder& b, const Registers& r, const Registers&) {
            return b.effavl(r[0]);
        };
        // The engines that have VOLCAP encode its first register only.
        Emit volcap = [](InstructionBuilder& b, const Registers& r, const Registers&) {
            return b.volcap(r[0], RegisterId(0), RegisterId(0));
        };
        Emit volavl = [](InstructionBuilder& b, const Registers& r, const Registers&) {
            return b.volavl(r[0]);
        };
        // The one emitter here that reads arguments. Indexing a[0] and a[1] relies on
        // validate_args having accepted exactly two values, account_id and then payer_id.
        Emit volres = [](InstructionBuilder& b, const Registers& r, const Registers& a) {
            return b.volres(r[0], r[1], a[0], a[1]);
        };
        // On 0.3.2 only "Timestamp" and "ClusterID" can be found; the effort, volume and storage
        // rows start at 0.4.0.
        return std::vector<EnvironmentFunction>{
            {"Timestamp", kOld, {}, {{"timestamp", U}}, method(16)},
            {"ClusterID", kOld, {}, {{"cluster_id", Type::String()}}, method(17)},
            {"Timestamp", kFrom040, {}, {{"timestamp", U}}, instruction(timestamp)},
            {"EffortCapacity", kFrom040, {}, {{"effort_capacity", U}}, instruction(effcap)},
            {"EffortAvailable", kFrom040, {}, {{"effort_available", U}}, instruction(effavl)},
            {"VolumeCapacity", k040To060, {}, {{"volume_capacity", U}}, instruction(volcap)},
            {"VolumeAvailable", k040To060, {}, {{"volume_available", U}}, instruction(volavl)},
            {"StorageResult",
             kFrom040,
             {{"account_id", ID}, {"payer_id", ID}},
             {{"added", U}, {"removed", U}},
             instruction(volres)},
        };
    }();
    return table;
}

// The row's declaration drives the check, so a new function needs no code here, just its argument
// list in the table.
tl::expected<void, LocatedErrors> validate_args(Module& module, const EnvironmentFunction& f,
                                                const std::vector<NamedRegister>& values) {
    return validate_values(module, f.name, f.args, values);
}

tl::expected<Registers, LocatedErrors> codegen(Module& module, FunctionId function,
                                               const ScopedIdent& scope, std::string_view name,
                                               const std::vector<velk::ast::NamedValue>& args,
                                               const Exprs& outputs) {
    const Version version = module.context.ulvo_version();
    const EnvironmentFunction* f = nullptr;
    // "VolumeCapacity" matches on 0.6.0 and finds no row on 0.8.0, which leads to the error below.
    for (const auto& row : environment_functions()) {
        if (row.name == name && has_version(row.versions, version)) {
            f = &row;
            break;
        }
    }
    if (f == nullptr) {
        return fail(UlvoError::InvalidFunction(
            fmt::format("{} is not a valid environment function", name)));
    }
    auto values = compile_args(module, function, scope, args);
    if (!values) {
        return tl::unexpected(std::move(values.error()));
    }
    // Must come before lowering, since the emitters index the argument registers without checking
    // how many there are.
    if (auto ok = validate_args(module, *f, *values); !ok) {
        return tl::unexpected(std::move(ok.error()));
    }
    // Uses the Many wording, which gives the position of a wrong output, since a row may return
    // more than one value.
    if (auto ok = check_outputs(f->name, f->returns, outputs, OutputForm::Many); !ok) {
        return tl::unexpected(std::move(ok.error()));
    }
    return lower(module, function, f->emit, Object::Environment, f->returns, registers_of(*values));
}

} // namespace environment

} // namespace ulvo::codegen
