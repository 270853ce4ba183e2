#include "ulvo/codegen/function/builder.h"

#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <spdlog/spdlog.h>

#include "support/log/log.h"

namespace ulvo::codegen {

namespace {

constexpr std::string_view kLogTarget = "ulvo_codegen::function::builder";

// What an id after the first unknown one resolves to.
const Register kNoRegister;

// The success every emitter returns, copied: an expected made empty zero-fills the room of
// its error first, once for each instruction.
const tl::expected<void, UlvoError> kEmitted;

// One emitter argument as the instruction takes it. Register ids are resolved to the register
// in the table, which the instruction takes its operand from; after the first unknown id the
// remaining ones are skipped, and the error of that id is made once all are seen.
struct Resolver {
    const RegisterSource& registers;
    std::optional<RegisterId> unknown;

    const Register& operator()(RegisterId id) {
        if (!unknown) {
            if (const Register* found = registers.lookup_register(id))
                return *found;
            unknown = id;
        }
        return kNoRegister;
    }
    Slot operator()(Slot s) { return s; }
    StorageSlot operator()(const StorageSlot& ss) { return ss; }
    Ptr operator()(Ptr&& p) { return std::move(p); }
};

// The line of the making emitters, written before any lookup; "{}" takes the entity id.
void trace_make(std::string_view template_text, const std::string& id, RegisterId r1,
                RegisterId r2) {
    static const auto log = velk::log::logger(kLogTarget);
    if (log->should_log(spdlog::level::trace))
        log->trace("{}", fmt::format(fmt::runtime(template_text), id, r1.debug(), r2.debug()));
}

// The operands of an instruction maker, as a tuple.
template <class F> struct MakerOperands;
template <class... Params> struct MakerOperands<Instruction (*)(Params...)> {
    using type = std::tuple<Params...>;
};

} // namespace

template <auto Make, class... Args>
tl::expected<void, UlvoError> InstructionBuilder::emit(Args&&... args) {
    using Operands = typename MakerOperands<decltype(Make)>::type;
    static_assert(std::tuple_size_v<Operands> == sizeof...(Args));
    Resolver resolve{*registers_, std::nullopt};
    // A braced list is evaluated left to right, so ids are looked up in argument order.
    Operands operands{resolve(std::forward<Args>(args))...};
    if (resolve.unknown)
        return tl::make_unexpected(registers_->find_register(*resolve.unknown).error());
    function_.instructions.emplace_back(std::apply(Make, std::move(operands)));
    return kEmitted;
}

tl::expected<void, UlvoError> InstructionBuilder::ins(Instruction instruction) {
    function_.instructions.push_back(std::move(instruction));
    return kEmitted;
}

#define ULVO_EMITTER_ARGS_None
#define ULVO_EMITTER_ARGS_R r1
#define ULVO_EMITTER_ARGS_RR r1, r2
#define ULVO_EMITTER_ARGS_RRR r1, r2, r3
#define ULVO_EMITTER_ARGS_RRRR r1, r2, r3, r4
#define ULVO_EMITTER_ARGS_RS r1, s
#define ULVO_EMITTER_ARGS_RRS r1, r2, s
#define ULVO_EMITTER_ARGS_RSR r1, s, r2
#define ULVO_EMITTER_ARGS_RRSR r1, r2, s, r3
#define ULVO_EMITTER_ARGS_RT r1, ss
#define ULVO_EMITTER_ARGS_RTR r1, ss, r2
#define ULVO_EMITTER_ARGS_RRT r1, r2, ss
#define ULVO_EMITTER_ARGS_RRRT r1, r2, r3, ss

#define ULVO_EMITTER_DEFINE(name, variant, kinds)                                                  \
    tl::expected<void, UlvoError> InstructionBuilder::name(ULVO_EMITTER_PARAMS_##kinds) {          \
        return emit<&Instruction::variant>(ULVO_EMITTER_ARGS_##kinds);                             \
    }
ULVO_SINGLE_EMITTERS(ULVO_EMITTER_DEFINE)
#undef ULVO_EMITTER_DEFINE

tl::expected<void, UlvoError> InstructionBuilder::pointer(RegisterId r, Ptr ptr) {
    return emit<&Instruction::LoadPtr>(r, std::move(ptr));
}

tl::expected<void, UlvoError> InstructionBuilder::dest(LabelId label) {
    function_.instructions.push_back(Instruction::Dest(label));
    return kEmitted;
}

tl::expected<void, UlvoError> InstructionBuilder::jump(RegisterId r1, LabelId label) {
    return pointer(r1, Ptr::Label(label)).and_then([&] { return emit<&Instruction::Jump>(r1); });
}

tl::expected<void, UlvoError> InstructionBuilder::jumpi(RegisterId r1, RegisterId r2,
                                                        LabelId label) {
    return pointer(r2, Ptr::Label(label)).and_then([&] {
        return emit<&Instruction::Jumpi>(r2, r1);
    });
}

tl::expected<void, UlvoError> InstructionBuilder::jump_if_false(RegisterId r1, RegisterId r2,
                                                                RegisterId r3, LabelId label) {
    return emit<&Instruction::Not>(r1, r2)
        .and_then([&] { return pointer(r3, Ptr::Label(label)); })
        .and_then([&] { return emit<&Instruction::Jumpi>(r3, r1); });
}

tl::expected<void, UlvoError> InstructionBuilder::return_(RegisterId r1, Slot s) {
    return emit<&Instruction::Yield>(r1, s).and_then([&] { return term(); });
}

tl::expected<void, UlvoError> InstructionBuilder::neq(RegisterId r1, RegisterId r2, RegisterId r3) {
    return eq(r1, r2, r3).and_then([&] { return invert(r1, r1); });
}

tl::expected<void, UlvoError> InstructionBuilder::lte(RegisterId r1, RegisterId r2, RegisterId r3) {
    return gt(r1, r2, r3).and_then([&] { return invert(r1, r1); });
}

tl::expected<void, UlvoError> InstructionBuilder::gte(RegisterId r1, RegisterId r2, RegisterId r3) {
    return lt(r1, r2, r3).and_then([&] { return invert(r1, r1); });
}

tl::expected<void, UlvoError> InstructionBuilder::loadptr(RegisterId r1, VariableId variable) {
    return pointer(r1, Ptr::Variable(variable));
}

tl::expected<void, UlvoError> InstructionBuilder::loadconstptr(RegisterId r1,
                                                               std::uint64_t constant) {
    return pointer(r1, Ptr::Identifier(constant));
}

tl::expected<void, UlvoError> InstructionBuilder::cnst(RegisterId r1, RegisterId r2,
                                                       std::uint64_t constant) {
    return pointer(r2, Ptr::Constant(constant)).and_then([&] {
        return emit<&Instruction::Lmake>(r1, r2);
    });
}

tl::expected<void, UlvoError> InstructionBuilder::class_make(RegisterId r1, RegisterId r2,
                                                             ClassId id) {
    trace_make("Class {} MAKE to {}, reg type {}", id.to_string(), r1, r2);
    return pointer(r2, Ptr::Class(id)).and_then([&] { return make(r1, r2); });
}

tl::expected<void, UlvoError> InstructionBuilder::typedef_make(RegisterId r1, RegisterId r2,
                                                               TypedefId id) {
    trace_make("Typedef {} MAKE to {}, reg type {}", id.to_string(), r1, r2);
    return pointer(r2, Ptr::TypeDef(id)).and_then([&] { return make(r1, r2); });
}

tl::expected<void, UlvoError> InstructionBuilder::typedef_vmake(RegisterId r1, RegisterId r2,
                                                                RegisterId r3, TypedefId id) {
    trace_make("Typedef {} VMAKE to {}, reg type {}", id.to_string(), r1, r2);
    return pointer(r2, Ptr::TypeDef(id)).and_then([&] {
        return emit<&Instruction::Vmake>(r1, r2, r3);
    });
}

tl::expected<void, UlvoError> InstructionBuilder::evmake(RegisterId r1, RegisterId r2,
                                                         RegisterId r3, EventId id) {
    trace_make("Event {} EVMAKE to {}, reg type {}", id.to_string(), r1, r2);
    return pointer(r2, Ptr::Event(id)).and_then([&] {
        return emit<&Instruction::Evmake>(r1, r2, r3);
    });
}

tl::expected<void, UlvoError> InstructionBuilder::callr(RegisterId r1, RegisterId r2,
                                                        std::string_view name, RegisterId r3) {
    return pointer(r2, Ptr::Routine(std::string(name))).and_then([&] {
        return emit<&Instruction::CallC>(r1, r2, r3);
    });
}

tl::expected<void, UlvoError> InstructionBuilder::xbind(RegisterId r1, RegisterId r2,
                                                        InterfaceId id, RegisterId r3,
                                                        RegisterId r4) {
    return pointer(r2, Ptr::Interface(id)).and_then([&] {
        return emit<&Instruction::Xbind>(r1, r2, r3, r4);
    });
}

} // namespace ulvo::codegen
