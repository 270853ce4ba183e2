#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "ulvo/codegen/function/function.h"
#include "ulvo/common/ids.h"
#include "ulvo/errors/ulvo_error.h"
#include "ulvo/instruction/instruction.h"
#include "ulvo/register/register.h"

namespace ulvo::codegen {

/// The module's register table as the builder reads it.
class RegisterSource {
public:
    virtual ~RegisterSource() = default;
    /// The register of the id, or RegisterNotFound carrying the id in decimal.
    virtual tl::expected<const Register*, UlvoError> find_register(RegisterId id) const = 0;
    /// The same where only a hit matters: null for an unknown id, no error made.
    virtual const Register* lookup_register(RegisterId id) const {
        auto found = find_register(id);
        return found ? *found : nullptr;
    }
};

// The emitters that append one instruction built from their arguments in order:
// emitter name, instruction variant, argument kinds (R register id, S slot byte, T storage
// slot). Emitters named after a C++ keyword carry a trailing underscore.
#define ULVO_SINGLE_EMITTERS(X)                                                                    \
    X(term, Term, None)                                                                            \
    X(eq, Eq, RRR)                                                                                 \
    X(lt, Lt, RRR)                                                                                 \
    X(gt, Gt, RRR)                                                                                 \
    X(and_, And, RRR)                                                                              \
    X(or_, Or, RRR)                                                                                \
    X(invert, Not, RR)                                                                             \
    X(add, Add, RRR)                                                                               \
    X(sub, Sub, RRR)                                                                               \
    X(mul, Mul, RRR)                                                                               \
    X(div, Div, RRR)                                                                               \
    X(modulo, Mod, RRR)                                                                            \
    X(band, Band, RRR)                                                                             \
    X(bor, Bor, RRR)                                                                               \
    X(bxor, Bxor, RRR)                                                                             \
    X(bnot, Bnot, RR)                                                                              \
    X(incr, Incr, R)                                                                               \
    X(decr, Decr, R)                                                                               \
    X(copy, Copy, RR)                                                                              \
    X(swap, Swap, RR)                                                                              \
    X(zero, Zero, R)                                                                               \
    X(bool_, Bool, RR)                                                                             \
    X(str, Str, RR)                                                                                \
    X(identifier, Id, RR)                                                                          \
    X(cargs, Cargs, R)                                                                             \
    X(callb, CallB, RRR)                                                                           \
    X(callm, CallM, RRSR)                                                                          \
    X(callx, CallX, RRSR)                                                                          \
    X(invocation, Invocation, R)                                                                   \
    X(environment, Environment, R)                                                                 \
    X(pload, Lload, RT)                                                                            \
    X(eload, Aload, RTR)                                                                           \
    X(xlload, Xlload, RRT)                                                                         \
    X(xaload, Xaload, RRRT)                                                                        \
    X(psave, Store, R)                                                                             \
    X(pfree, Dump, R)                                                                              \
    X(esave, Esave, RR)                                                                            \
    X(efree, Efree, RR)                                                                            \
    X(volpay, Volpay, RR)                                                                          \
    X(gather, Gather, RR)                                                                          \
    X(disperse, Disperse, RR)                                                                      \
    X(sweep, Sweep, R)                                                                             \
    X(yield, Yield, RS)                                                                            \
    X(accept, Obtain, RS)                                                                          \
    X(fuel, Fuel, R)                                                                               \
    X(logic, Logic, R)                                                                             \
    X(sender, Sender, R)                                                                           \
    X(caller, Caller, R)                                                                           \
    X(party, Party, RR)                                                                            \
    X(actionid, Actionid, R)                                                                       \
    X(timestamp, Timestamp, R)                                                                     \
    X(effcap, Effcap, R)                                                                           \
    X(effavl, Effavl, R)                                                                           \
    X(volcap, Volcap, RRR)                                                                         \
    X(volavl, Volavl, R)                                                                           \
    X(volres, Volres, RRRR)                                                                        \
    X(getself, Getself, R)                                                                         \
    X(setself, Setself, R)                                                                         \
    X(asset, Asset, R)                                                                             \
    X(emit, Emit, RR)                                                                              \
    X(event, Event, RR)                                                                            \
    X(throw_, Throw, R)                                                                            \
    X(revert, Revert, R)                                                                           \
    X(acnparam, Acnparam, RR)                                                                      \
    X(acrparam, Acrparam, RRR)                                                                     \
    X(acrexist, Acrexist, RR)                                                                      \
    X(acrsign, AcrSign, RR)                                                                        \
    X(getfld, Getfld, RRS)                                                                         \
    X(setfld, Setfld, RSR)                                                                         \
    X(getidx, Getidx, RRR)                                                                         \
    X(setidx, Setidx, RRR)                                                                         \
    X(getkey, Getkey, RRR)                                                                         \
    X(setkey, Setkey, RRR)                                                                         \
    X(haskey, Haskey, RRR)                                                                         \
    X(genkey, Genkey, RRR)                                                                         \
    X(delkey, Delkey, RR)                                                                          \
    X(append, Append, RR)                                                                          \
    X(popend, Shrink, R)                                                                           \
    X(grow, Grow, R)                                                                               \
    X(slice, Slice, RRRR)                                                                          \
    X(merge, Merge, RRR)                                                                           \
    X(reglen, Len, RR)                                                                             \
    X(sizeof_, Sizeof, RR)                                                                         \
    X(make, Make, RR)                                                                              \
    X(pmake, Pmake, R)                                                                             \
    X(pform, Pform, RSR)                                                                           \
    X(form, Form, RRR)                                                                             \
    X(build, Build, RR)                                                                            \
    X(isnull, Isnull, RR)                                                                          \
    X(typeof_, Typeof, RR)                                                                         \
    X(serial, Encode, RR)                                                                          \
    X(join, Join, RRR)

// Parameter lists of the argument kinds.
#define ULVO_EMITTER_PARAMS_None
#define ULVO_EMITTER_PARAMS_R RegisterId r1
#define ULVO_EMITTER_PARAMS_RR RegisterId r1, RegisterId r2
#define ULVO_EMITTER_PARAMS_RRR RegisterId r1, RegisterId r2, RegisterId r3
#define ULVO_EMITTER_PARAMS_RRRR RegisterId r1, RegisterId r2, RegisterId r3, RegisterId r4
#define ULVO_EMITTER_PARAMS_RS RegisterId r1, Slot s
#define ULVO_EMITTER_PARAMS_RRS RegisterId r1, RegisterId r2, Slot s
#define ULVO_EMITTER_PARAMS_RSR RegisterId r1, Slot s, RegisterId r2
#define ULVO_EMITTER_PARAMS_RRSR RegisterId r1, RegisterId r2, Slot s, RegisterId r3
#define ULVO_EMITTER_PARAMS_RT RegisterId r1, const StorageSlot &ss
#define ULVO_EMITTER_PARAMS_RTR RegisterId r1, const StorageSlot &ss, RegisterId r2
#define ULVO_EMITTER_PARAMS_RRT RegisterId r1, RegisterId r2, const StorageSlot &ss
#define ULVO_EMITTER_PARAMS_RRRT RegisterId r1, RegisterId r2, RegisterId r3, const StorageSlot &ss

/// Appends instructions to one function. Register operands are named by id and copied whole
/// out of the module's register table at emission, so later changes to the table leave
/// appended code as it was. Every emitter returns RegisterNotFound for the first unknown id
/// in argument order; a single-instruction emitter then appends nothing, a composite one keeps
/// what it appended before the failing lookup.
class InstructionBuilder {
public:
    InstructionBuilder(Function& function, std::shared_ptr<const RegisterSource> registers)
        : function_(function), registers_(std::move(registers)) {}

    /// Appends the instruction unchanged; never fails.
    tl::expected<void, UlvoError> ins(Instruction instruction);

#define ULVO_EMITTER_DECLARE(name, variant, kinds)                                                 \
    tl::expected<void, UlvoError> name(ULVO_EMITTER_PARAMS_##kinds);
    ULVO_SINGLE_EMITTERS(ULVO_EMITTER_DECLARE)
#undef ULVO_EMITTER_DECLARE

    /// DEST carrying the label; never fails.
    tl::expected<void, UlvoError> dest(LabelId label);
    /// LDPTR r1 <- label; JUMP r1.
    tl::expected<void, UlvoError> jump(RegisterId r1, LabelId label);
    /// Condition r1, target register r2: LDPTR r2 <- label; JUMPI r2, r1.
    tl::expected<void, UlvoError> jumpi(RegisterId r1, RegisterId r2, LabelId label);
    /// Jumps when r2 is false: NOT r1, r2; LDPTR r3 <- label; JUMPI r3, r1.
    tl::expected<void, UlvoError> jump_if_false(RegisterId r1, RegisterId r2, RegisterId r3,
                                                LabelId label);
    /// YIELD r1, s; TERM.
    tl::expected<void, UlvoError> return_(RegisterId r1, Slot s);

    // The negated comparisons, negating r1 in place.
    tl::expected<void, UlvoError> neq(RegisterId r1, RegisterId r2, RegisterId r3);
    tl::expected<void, UlvoError> lte(RegisterId r1, RegisterId r2, RegisterId r3);
    tl::expected<void, UlvoError> gte(RegisterId r1, RegisterId r2, RegisterId r3);

    /// LDPTR of a variable pointer.
    tl::expected<void, UlvoError> loadptr(RegisterId r1, VariableId variable);
    /// LDPTR of a number the callee interprets itself (a standard callable); it is not a
    /// module constant and is never relocated.
    tl::expected<void, UlvoError> loadconstptr(RegisterId r1, std::uint64_t constant);

    // A pointer into r2, then the instruction that consumes it.
    tl::expected<void, UlvoError> cnst(RegisterId r1, RegisterId r2, std::uint64_t constant);
    tl::expected<void, UlvoError> class_make(RegisterId r1, RegisterId r2, ClassId id);
    tl::expected<void, UlvoError> typedef_make(RegisterId r1, RegisterId r2, TypedefId id);
    tl::expected<void, UlvoError> typedef_vmake(RegisterId r1, RegisterId r2, RegisterId r3,
                                                TypedefId id);
    tl::expected<void, UlvoError> evmake(RegisterId r1, RegisterId r2, RegisterId r3, EventId id);
    tl::expected<void, UlvoError> callr(RegisterId r1, RegisterId r2, std::string_view name,
                                        RegisterId r3);
    tl::expected<void, UlvoError> xbind(RegisterId r1, RegisterId r2, InterfaceId id, RegisterId r3,
                                        RegisterId r4);

    Function& function() {
        return function_;
    }

private:
    // Looks up the register operands in order, copies the rest, and appends what `Make`
    // builds from them.
    template <auto Make, class... Args> tl::expected<void, UlvoError> emit(Args&&... args);
    tl::expected<void, UlvoError> pointer(RegisterId r, Ptr ptr);

    Function& function_;
    std::shared_ptr<const RegisterSource> registers_;
};

} // namespace ulvo::codegen
