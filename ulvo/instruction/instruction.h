/*
 * Defines the set of operations as one macro list, and the value type that holds one operation
 * with its operands. The list expands into the kind enum, into a factory function per variant and
 * into the lookup tables behind the class. A record keeps its registers in a fixed array and one
 * further operand in a union whose live member follows from the kind, so copies, moves and
 * destruction branch on the kind. Register slots can be queried and rewritten until encoding,
 * which faults on a register it must write that has no slot. When decoding, from_byte comes before
 * with_args.
 */
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/common/ptr.h"
#include "ulvo/errors/ulvo_error.h"
#include "ulvo/instruction/opcode.h"
#include "ulvo/register/register.h"
#include "ulvo/types/ids.h"
#include "ulvo/version/version.h"

namespace ulvo {

// The instruction variants in their fixed order: name, operand shape, the opcode it is
// encoded under (LoadPtr picks its Ldptr opcode by pointer length), and which register
// operands it reads and writes.
//
// Shapes list the declared operands: R register, S slot byte, T storage slot, P pointer,
// L optional label, Y the type of the register before it (the one operand that keeps it).
//
// Access: WriteFirst writes the first register and reads the rest; ReadAll reads every
// register; ReadAllWriteFirst reads every register and writes the first; WriteTwo writes the
// first two and reads the rest; ReadSecond reads the second and writes nothing.
#define ULVO_INSTRUCTIONS(X)                                                                       \
    X(Term, None, Term, WriteFirst, Effect)                                                        \
    X(Dest, L, Dest, WriteFirst, Effect)                                                           \
    X(Jump, R, Jump, ReadAll, Effect)                                                              \
    X(Jumpi, RR, Jumpi, ReadAll, Effect)                                                           \
    X(Obtain, RS, Obtain, WriteFirst, Pure)                                                        \
    X(Yield, RS, Yield, ReadAll, Effect)                                                           \
    X(Cargs, R, Cargs, WriteFirst, Pure)                                                           \
    X(CallB, RRR, CallB, ReadAllWriteFirst, Effect)                                                \
    X(CallC, RRR, CallC, ReadAllWriteFirst, Effect)                                                \
    X(CallM, RRSR, CallM, WriteFirst, Effect)                                                      \
    X(CallX, RRSR, CallX, WriteFirst, Effect)                                                      \
    X(Lmake, RR, Lmake, WriteFirst, Pure)                                                          \
    X(LoadPtr, RP, Ldptr1, WriteFirst, Pure)                                                       \
    X(LoadPtr0, R, Ldptr0, WriteFirst, Pure)                                                       \
    X(Isnull, RR, Isnull, WriteFirst, Pure)                                                        \
    X(Zero, R, Zero, ReadAll, Pure)                                                                \
    X(Copy, RR, Copy, WriteFirst, Pure)                                                            \
    X(Swap, RR, Swap, ReadAll, Pure)                                                               \
    X(Encode, RR, Encode, WriteFirst, Effect)                                                      \
    X(Form, RRR, Form, WriteFirst, Effect)                                                         \
    X(Pform, RSR, Pform, WriteFirst, Effect)                                                       \
    X(Make, RR, Make, WriteFirst, Pure)                                                            \
    X(Pmake, RY, Pmake, WriteFirst, Pure)                                                          \
    X(Vmake, RRR, Vmake, WriteFirst, Pure)                                                         \
    X(Evmake, RRR, Evmake, WriteFirst, Pure)                                                       \
    X(Build, RR, Build, WriteFirst, Effect)                                                        \
    X(Throw, R, Throw, ReadAll, Effect)                                                            \
    X(Revert, R, Revert, ReadAll, Effect)                                                          \
    X(Emit, RR, Emit, ReadAll, Effect)                                                             \
    X(Join, RRR, Join, WriteFirst, Effect)                                                         \
    X(Event, RR, Event, WriteFirst, Effect)                                                        \
    X(Lt, RRR, Lt, WriteFirst, Effect)                                                             \
    X(Gt, RRR, Gt, WriteFirst, Effect)                                                             \
    X(Eq, RRR, Eq, WriteFirst, Effect)                                                             \
    X(Bool, RR, Bool, WriteFirst, Effect)                                                          \
    X(Str, RR, Str, WriteFirst, Effect)                                                            \
    X(Id, RR, Id, WriteFirst, Effect)                                                              \
    X(Len, RR, Len, WriteFirst, Effect)                                                            \
    X(Sizeof, RR, Sizeof, WriteFirst, Pure)                                                        \
    X(Getfld, RRS, Getfld, WriteFirst, Pure)                                                       \
    X(Setfld, RSR, Setfld, ReadAll, Effect)                                                        \
    X(Getidx, RRR, Getidx, WriteFirst, Effect)                                                     \
    X(Setidx, RRR, Setidx, ReadAll, Effect)                                                        \
    X(Getself, R, Getself, WriteFirst, Pure)                                                       \
    X(Setself, R, Setself, ReadAll, Effect)                                                        \
    X(Grow, R, Grow, ReadAll, Effect)                                                              \
    X(Slice, RRRR, Slice, WriteFirst, Effect)                                                      \
    X(Append, RR, Append, ReadAll, Effect)                                                         \
    X(Haskey, RRR, Haskey, WriteFirst, Pure)                                                       \
    X(Merge, RRR, Merge, WriteFirst, Pure)                                                         \
    X(And, RRR, And, WriteFirst, Effect)                                                           \
    X(Or, RRR, Or, WriteFirst, Effect)                                                             \
    X(Not, RR, Not, WriteFirst, Effect)                                                            \
    X(Incr, R, Incr, ReadAll, Effect)                                                              \
    X(Decr, R, Decr, ReadAll, Effect)                                                              \
    X(Add, RRR, Add, WriteFirst, Effect)                                                           \
    X(Sub, RRR, Sub, WriteFirst, Effect)                                                           \
    X(Mul, RRR, Mul, WriteFirst, Effect)                                                           \
    X(Div, RRR, Div, WriteFirst, Effect)                                                           \
    X(Mod, RRR, Mod, WriteFirst, Effect)                                                           \
    X(Bxor, RRR, Bxor, WriteFirst, Pure)                                                           \
    X(Band, RRR, Band, WriteFirst, Pure)                                                           \
    X(Bor, RRR, Bor, WriteFirst, Pure)                                                             \
    X(Bnot, RR, Bnot, WriteFirst, Pure)                                                            \
    X(Logic, R, Logic, WriteFirst, Pure)                                                           \
    X(Sender, R, Origin, WriteFirst, Pure)                                                         \
    X(Caller, R, Caller, WriteFirst, Pure)                                                         \
    X(Party, RR, Party, WriteFirst, Pure)                                                          \
    X(Environment, R, Environment, WriteFirst, Pure)                                               \
    X(Invocation, R, Invocation, WriteFirst, Pure)                                                 \
    X(Lload, RT, Lload, WriteFirst, Effect)                                                        \
    X(Store, R, Store, ReadAll, Effect)                                                            \
    X(Dump, R, Dump, ReadAll, Effect)                                                              \
    X(Aload, RTR, Aload, WriteFirst, Effect)                                                       \
    X(Esave, RR, Esave, ReadAll, Effect)                                                           \
    X(Efree, RR, Efree, ReadAll, Effect)                                                           \
    X(Fuel, R, Fuel, WriteFirst, Pure)                                                             \
    X(Effcap, R, Effcap, WriteFirst, Pure)                                                         \
    X(Effavl, R, Effavl, WriteFirst, Pure)                                                         \
    X(Volcap, RRR, Volcap, WriteFirst, Pure)                                                       \
    X(Volavl, R, Volavl, ReadAllWriteFirst, Pure)                                                  \
    X(Volres, RRRR, Volres, WriteTwo, Effect)                                                      \
    X(Volpay, RR, Volpay, ReadAll, Effect)                                                         \
    X(Typeof, RR, Typeof, WriteFirst, Pure)                                                        \
    X(Disperse, RR, Disperse, ReadSecond, Effect)                                                  \
    X(Gather, RR, Gather, WriteFirst, Effect)                                                      \
    X(Sweep, R, Sweep, ReadAll, Effect)                                                            \
    X(Shrink, R, Shrink, ReadAll, Effect)                                                          \
    X(Getkey, RRR, Getkey, WriteFirst, Effect)                                                     \
    X(Setkey, RRR, Setkey, ReadAll, Effect)                                                        \
    X(Delkey, RR, Delkey, ReadSecond, Effect)                                                      \
    X(Genkey, RRR, Genkey, WriteFirst, Effect)                                                     \
    X(Xload, RRRT, Xload, WriteFirst, Effect)                                                      \
    X(Acnparam, RR, Acnparam, WriteFirst, Effect)                                                  \
    X(Acrparam, RRR, Acrparam, WriteFirst, Effect)                                                 \
    X(Acrexist, RR, Acrexist, WriteFirst, Effect)                                                  \
    X(AcrSign, RR, AcrSign, WriteFirst, Effect)                                                    \
    X(Actionid, R, Actionid, WriteFirst, Pure)                                                     \
    X(Timestamp, R, Timestamp, WriteFirst, Pure)                                                   \
    X(Xbind, RRRR, Xbind, WriteFirst, Effect)                                                      \
    X(Xlload, RRT, Xlload, WriteFirst, Effect)                                                     \
    X(Xaload, RRRT, Xaload, WriteFirst, Effect)                                                    \
    X(Asset, R, Asset, WriteFirst, Effect)

// Values run from 0 in list order and index the tables of variant facts, payload kinds and access
// masks. Reordering the list shifts the values, and the tables follow because they are built from
// the same list.
enum class InstructionKind : std::uint8_t {
// Uses the name column alone. The expansion ends in a comma, which an enumerator list allows.
#define ULVO_INSTRUCTION_ENUM(name, shape, opcode, access, effect) name,
    ULVO_INSTRUCTIONS(ULVO_INSTRUCTION_ENUM)
#undef ULVO_INSTRUCTION_ENUM
};

// Must equal the number of rows in the list; a static_assert in instruction.cpp compares the two.
// The enum has no end marker to take the count from, so a new row needs this raised by hand.
inline constexpr std::size_t kInstructionKindCount = 103;

/// The variant name, e.g. "CallB".
std::string_view debug_name(InstructionKind kind);

/// Whether the variant must be kept even when nothing reads what it writes.
bool has_side_effect(InstructionKind kind);

/// Kind of one operand byte of the encoded form.
enum class ArgType : std::uint8_t { RegisterOperand, ByteOperand };

/// Slot numbers of register operands, in operand order (at most four).
class RegisterSlots {
public:
    // There is no capacity check, and a fifth push would write past the array. split_registers and
    // allocated_registers push at most once per register into a list, which keeps a fresh one
    // within four.
    void push_back(std::uint64_t slot) { slots_[size_++] = slot; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // i must be below size(). An unused position reads as 0, which cannot be told apart from slot
    // 0.
    std::uint64_t operator[](std::size_t i) const { return slots_[i]; }
    // Iteration covers the filled entries, not the whole array. The pointers reach into this
    // object, so they must not outlive it.
    const std::uint64_t* begin() const { return slots_.data(); }
    const std::uint64_t* end() const { return slots_.data() + size_; }
    // Pointers do not convert to integers, so the braces select the iterator-range constructor and
    // not a list of two elements.
    std::vector<std::uint64_t> to_vector() const { return {begin(), end()}; }

private:
    // The size matches Instruction::kMaxRegisters; raising that limit means enlarging this array
    // as well.
    std::array<std::uint64_t, 4> slots_{};
    std::uint8_t size_ = 0;
};

/// One ulvo operation with its operands, as the compiler holds it: registers by id and slot,
/// the other operand (label, storage slot, pointer or made type) beside them.
class Instruction {
public:
    // Sizes the register array and bounds the loop that builds the access masks; RRRR is the
    // widest shape that fits. A mask keeps one bit per register in a byte, so more than eight
    // would also need a wider mask type.
    static constexpr std::size_t kMaxRegisters = 4;

    // One constructor per variant, named after it, taking the declared operands in order.
#define ULVO_FACTORY_None(name)                                                                    \
    static Instruction name() {                                                                    \
        return Instruction(InstructionKind::name, {});                                             \
    }
// set_label faults for kinds other than Dest, so a second variant with this shape would need that
// check widened. Called with no argument, the factory makes a Dest without a label.
#define ULVO_FACTORY_L(name)                                                                       \
    static Instruction name(std::optional<LabelId> label = std::nullopt) {                         \
        Instruction i(InstructionKind::name, {});                                                  \
        i.set_label(label);                                                                        \
        return i;                                                                                  \
    }
// a becomes regs_[0] and reg_count_ becomes 1. The remaining array entries keep their default
// value and are not operands.
#define ULVO_FACTORY_R(name)                                                                       \
    static Instruction name(OperandRegister a) {                                                   \
        return Instruction(InstructionKind::name, {a});                                            \
    }
// a is register 0 and b is register 1, and the access rules count by these positions. For Copy, a
// WriteFirst variant, a is the target and b the source; for Swap, a ReadAll variant, both count as
// read and neither as written.
#define ULVO_FACTORY_RR(name)                                                                      \
    static Instruction name(OperandRegister a, OperandRegister b) {                                \
        return Instruction(InstructionKind::name, {a, b});                                         \
    }
// The same argument order can mean different things: Add writes a and reads b and c, while Setidx
// reads all three and writes none.
#define ULVO_FACTORY_RRR(name)                                                                     \
    static Instruction name(OperandRegister a, OperandRegister b, OperandRegister c) {             \
        return Instruction(InstructionKind::name, {a, b, c});                                      \
    }
// Fills the register array completely. Slice writes a and reads the other three; Volres writes a
// and b and reads c and d.
#define ULVO_FACTORY_RRRR(name)                                                                    \
    static Instruction name(OperandRegister a, OperandRegister b, OperandRegister c,               \
                            OperandRegister d) {                                                   \
        return Instruction(InstructionKind::name, {a, b, c, d});                                   \
    }
// Takes a Register and not an OperandRegister, because the made type is read from its ty member.
// The constructor has already put a live Type in the payload, so a plain assignment is valid here.
#define ULVO_FACTORY_RY(name)                                                                      \
    static Instruction name(const Register& a) {                                                   \
        Instruction i(InstructionKind::name, {a});                                                 \
        i.payload_.ty = a.ty;                                                                      \
        return i;                                                                                  \
    }
// The slot goes into slot_, outside the payload, so instructions of this shape still take the
// short path when they are moved.
#define ULVO_FACTORY_RS(name)                                                                      \
    static Instruction name(OperandRegister a, Slot s) {                                           \
        Instruction i(InstructionKind::name, {a});                                                 \
        i.slot_ = s;                                                                               \
        return i;                                                                                  \
    }
// The slot is the third operand but not a register, so c is register 2. For CallM(a, b, s, c),
// registers() gives a, b, c, and bit 2 of the read mask stands for c.
#define ULVO_FACTORY_RRSR(name)                                                                    \
    static Instruction name(OperandRegister a, OperandRegister b, Slot s, OperandRegister c) {     \
        Instruction i(InstructionKind::name, {a, b, c});                                           \
        i.slot_ = s;                                                                               \
        return i;                                                                                  \
    }
// b is register 1 although it is the third operand. Pform writes a and reads b; Setfld reads both.
#define ULVO_FACTORY_RSR(name)                                                                     \
    static Instruction name(OperandRegister a, Slot s, OperandRegister b) {                        \
        Instruction i(InstructionKind::name, {a, b});                                              \
        i.slot_ = s;                                                                               \
        return i;                                                                                  \
    }
// Getfld has this shape: a is written, b is read, and the slot byte comes last in the encoding.
#define ULVO_FACTORY_RRS(name)                                                                     \
    static Instruction name(OperandRegister a, OperandRegister b, Slot s) {                        \
        Instruction i(InstructionKind::name, {a, b});                                              \
        i.slot_ = s;                                                                               \
        return i;                                                                                  \
    }
// The assignment needs a live Ptr, which the constructor has made because the payload kind of
// LoadPtr is Pointer. p need not be an identifier yet, but it must be one by the time the
// instruction is encoded, or encode faults.
#define ULVO_FACTORY_RP(name)                                                                      \
    static Instruction name(OperandRegister a, Ptr p) {                                            \
        Instruction i(InstructionKind::name, {a});                                                 \
        i.payload_.ptr = std::move(p);                                                             \
        return i;                                                                                  \
    }
// The constructor has already put a default StorageSlot in the payload, so this is an assignment
// to a live object and not a construction. When encoded, its id is the one part that is written.
#define ULVO_FACTORY_RT(name)                                                                      \
    static Instruction name(OperandRegister a, StorageSlot t) {                                    \
        Instruction i(InstructionKind::name, {a});                                                 \
        i.payload_.storage = std::move(t);                                                         \
        return i;                                                                                  \
    }
// b is register 1 although it is the third operand. For Aload its place in the bytes depends on
// the generation: after the storage id in 0.3.2, before it in later ones.
#define ULVO_FACTORY_RTR(name)                                                                     \
    static Instruction name(OperandRegister a, StorageSlot t, OperandRegister b) {                 \
        Instruction i(InstructionKind::name, {a, b});                                              \
        i.payload_.storage = std::move(t);                                                         \
        return i;                                                                                  \
    }
// Xlload has this shape. Its bytes follow the declared order: opcode, a, b, then the storage id,
// four in all.
#define ULVO_FACTORY_RRT(name)                                                                     \
    static Instruction name(OperandRegister a, OperandRegister b, StorageSlot t) {                 \
        Instruction i(InstructionKind::name, {a, b});                                              \
        i.payload_.storage = std::move(t);                                                         \
        return i;                                                                                  \
    }
// Serves Xload and Xaload. The bytes follow the declared order, so a full encoding is the opcode,
// three registers and the storage id, five bytes.
#define ULVO_FACTORY_RRRT(name)                                                                    \
    static Instruction name(OperandRegister a, OperandRegister b, OperandRegister c,               \
                            StorageSlot t) {                                                       \
        Instruction i(InstructionKind::name, {a, b, c});                                           \
        i.payload_.storage = std::move(t);                                                         \
        return i;                                                                                  \
    }
// The shape token is pasted onto the macro name, so a new shape in the list needs a matching
// ULVO_FACTORY_ macro, or the build fails here.
#define ULVO_FACTORY(name, shape, opcode, access, effect) ULVO_FACTORY_##shape(name)
    // The factories are static members that share their names with the enum: Instruction::Add(a,
    // b, c) builds a record whose kind() is InstructionKind::Add.
    ULVO_INSTRUCTIONS(ULVO_FACTORY)
#undef ULVO_FACTORY
#undef ULVO_FACTORY_None
#undef ULVO_FACTORY_L
#undef ULVO_FACTORY_R
#undef ULVO_FACTORY_RR
#undef ULVO_FACTORY_RRR
#undef ULVO_FACTORY_RRRR
#undef ULVO_FACTORY_RY
#undef ULVO_FACTORY_RS
#undef ULVO_FACTORY_RRSR
#undef ULVO_FACTORY_RSR
#undef ULVO_FACTORY_RRS
#undef ULVO_FACTORY_RP
#undef ULVO_FACTORY_RT
#undef ULVO_FACTORY_RTR
#undef ULVO_FACTORY_RRT
#undef ULVO_FACTORY_RRRT

    InstructionKind kind() const {
        return kind_;
    }

    /// The register operands in declared order.
    std::span<const OperandRegister> registers() const {
        // The view covers the operands in use, not the whole array. It points into this
        // instruction, so it must not be used after the instruction is gone.
        return {regs_.data(), reg_count_};
    }
    // Registers can be changed in place through this view, but their number cannot.
    std::span<OperandRegister> registers() {
        return {regs_.data(), reg_count_};
    }

    // The other operands; asking a variant that lacks one is an internal fault.
    Slot slot() const;
    // Faults for the same variants as slot(), which it calls for the check.
    void set_slot(Slot s);
    const StorageSlot& storage_slot() const;
    // Lets the operand be changed in place. The reference points at the payload member, so it must
    // be dropped when another instruction is assigned over this one, since that can destroy the
    // member.
    StorageSlot& storage_slot();
    const Ptr& ptr() const;
    // Allows a LoadPtr to get its number after it was built. The size of that number then decides
    // how many bytes args reports and which Ldptr opcode encode picks.
    Ptr& ptr();
    /// The type a `Pmake` makes, its register's type when it was built.
    const Type& made_type() const;
    /// The label of a `Dest`.
    std::optional<LabelId> label() const;
    // Passing nullopt clears the label. The label does not reach the bytecode, as Dest encodes to
    // its opcode byte alone.
    void set_label(std::optional<LabelId> label);

    /// Kinds of the operand bytes of the encoded form, in order.
    std::vector<ArgType> args() const;

    /// The template instruction of an opcode byte of a generation: placeholder registers
    /// in slot 0, zero immediates.
    static tl::expected<Instruction, UlvoError> from_byte(std::uint8_t byte, Version version);

    /// Writes operand bytes into the operands, in declared order; a wrong byte count
    /// changes nothing.
    tl::expected<void, UlvoError> with_args(std::span<const std::uint8_t> bytes);

    /// The encoded bytes for a generation.
    tl::expected<std::vector<std::uint8_t>, UlvoError> bytecode(Version version) const;
    /// Appends the encoded bytes; on failure `out` keeps what it had.
    tl::expected<void, UlvoError> append_bytecode(const BytecodeGenerator& generator,
                                                  std::vector<std::uint8_t>& out) const;
    /// The most bytes an instruction encodes to: the opcode byte, at most four registers and
    /// one more operand of up to eight bytes.
    static constexpr std::size_t kMostBytes = 16;
    /// Writes the encoded bytes that `append_bytecode` appends to `buffer`; their count.
    tl::expected<std::size_t, UlvoError> encode(const BytecodeGenerator& generator,
                                                std::span<std::uint8_t, kMostBytes> buffer) const;
    /// One line of assembly text for a generation.
    tl::expected<std::string, UlvoError> assembly(Version version) const;
    /// The assembly line of one instruction's encoded bytes, as `append_bytecode` wrote them.
    static tl::expected<std::string, UlvoError> assembly_of(const BytecodeGenerator& generator,
                                                            std::span<const std::uint8_t> bytes);
    /// The same line, written over `line`.
    static tl::expected<void, UlvoError> assembly_of(const BytecodeGenerator& generator,
                                                     std::span<const std::uint8_t> bytes,
                                                     std::string& line);

    /// Slots of the register operands read, written, and all of them, in operand order;
    /// registers without a slot are left out.
    RegisterSlots source_registers() const;
    RegisterSlots destination_registers() const;
    RegisterSlots allocated_registers() const {
        RegisterSlots out;
        // A slot shared by two registers is listed twice. Since registers without a slot are
        // skipped, an index into the result need not be the operand position.
        for (std::size_t i = 0; i < reg_count_; ++i)
            if (AllocSlot slot = regs_[i].alloc())
                out.push_back(*slot);
        return out;
    }
    /// The read and the written slots at once, as the two above give them.
    void split_registers(RegisterSlots& sources, RegisterSlots& destinations) const {
        // The slots are appended and the lists are not cleared first, so both should come in
        // empty; a list already in use could run past its four entries.
        const unsigned read = read_mask(), written = write_mask();
        for (std::size_t i = 0; i < reg_count_; ++i) {
            const AllocSlot slot = regs_[i].alloc();
            if (!slot)
                continue;
            // The two tests are independent. The first register of CallB is read and written, so
            // its slot lands in both lists; the first register of Disperse lands in neither.
            if (read >> i & 1)
                sources.push_back(*slot);
            if (written >> i & 1)
                destinations.push_back(*slot);
        }
    }
    /// Bit k set when the variant's rule reads (writes) register operand k.
    std::uint8_t read_mask() const {
        // The mask depends on the kind alone and can have bits beyond the registers in use: Jump
        // has one register but a read mask of 15.
        return kAccessMasks[static_cast<std::size_t>(kind_)][0];
    }
    // For Disperse this is 0 although its first register leads to memory that is written;
    // replace_destination handles that register on its own.
    std::uint8_t write_mask() const {
        return kAccessMasks[static_cast<std::size_t>(kind_)][1];
    }
    /// Gives every register operand in slot `from` the slot `to`; true when one changed.
    bool replace_register(std::uint64_t from, std::uint64_t to);
    /// The same for the written register operands (and the first register of Disperse).
    void replace_destination(std::uint64_t from, std::uint64_t to);

    /// The variant name followed by the operands' debug forms.
    std::string debug() const;

    // Compares kind, register count, slot, label, the live payload member and the registers in
    // use. Two Pmake records with equal registers but different made types are therefore unequal.
    friend bool operator==(const Instruction&, const Instruction&);

    // The union has members with copy constructors of their own, so the copy has to be written by
    // hand, with the member picked by kind.
    Instruction(const Instruction& other);
    // Moves and destruction are inline.
    Instruction(Instruction&& other) noexcept
        : kind_(other.kind_), reg_count_(other.reg_count_), slot_(other.slot_),
          has_label_(other.has_label_), regs_(other.regs_) {
        // With no destructor-bearing member alive, copying the label does the whole job and the
        // switch is skipped. Variants without a label can be read this way too, because the
        // Payload constructor gave them a default one.
        if (plain_payload()) {
            payload_.label = other.payload_.label;
        } else {
            // kind_ was set in the initializer list, which move_payload depends on. The source
            // keeps its kind and a moved-from member, which its own destructor still has to end.
            move_payload(other);
        }
    }
    Instruction& operator=(const Instruction& other);
    Instruction& operator=(Instruction&& other) noexcept {
        // Both sides must be plain for the short path. A storage slot, pointer or type held here
        // would first have to be destroyed, and one held by the other side would have to be
        // constructed here. Assigning an instruction to itself is harmless on this path.
        if (plain_payload() && other.plain_payload()) {
            kind_ = other.kind_;
            reg_count_ = other.reg_count_;
            slot_ = other.slot_;
            has_label_ = other.has_label_;
            regs_ = other.regs_;
            payload_.label = other.payload_.label;
            return *this;
        }
        return move_assign(other);
    }
    ~Instruction() {
        // The union's own destructor does nothing, so a live StorageSlot, Ptr or Type has to be
        // ended here, or whatever it owns would leak.
        if (!plain_payload()) {
            drop_payload();
        }
    }

private:
    // Inline: every instruction the compiler emits is made here.
    Instruction(InstructionKind kind, std::initializer_list<OperandRegister> regs)
        : kind_(kind), reg_count_(static_cast<std::uint8_t>(regs.size())) {
        // The loop writes without a bounds check, so regs must not hold more than kMaxRegisters
        // entries. The factories pass between zero and four.
        std::size_t i = 0;
        for (OperandRegister r : regs) {
            regs_[i++] = r;
        }
        // payload_ starts out holding a label. For storage, pointer and type variants make_payload
        // replaces it, so the factories find a live member to assign to.
        if (!plain_payload()) {
            make_payload();
        }
    }

    // The one operand of the variants that have a label, a storage slot, a pointer or a type;
    // which member is alive follows from the kind.
    enum class PayloadKind : std::uint8_t { None, Label, Storage, Pointer, Type };
    // Members with constructors and destructors of their own leave a union without usable default
    // ones, so both are written out. The constructor starts the label; the destructor is empty
    // because the union cannot know which member is alive. Instruction tracks that through its
    // kind.
    union Payload {
        LabelId label;
        StorageSlot storage;
        Ptr ptr;
        Type ty;
        Payload() : label() {}
        ~Payload() {}
    };
    // The payload kind of each variant, by kind.
    static const std::array<PayloadKind, kInstructionKindCount> kPayloadKinds;
    // The read and the written operand bits of each variant, by kind.
    static const std::array<std::array<std::uint8_t, 2>, kInstructionKindCount> kAccessMasks;
    // Reads a table and does not scan the shape text, since moves, copies and destruction all ask
    // for this.
    PayloadKind payload_kind() const {
        return kPayloadKinds[static_cast<std::size_t>(kind_)];
    }
    // No member with a destructor is alive in the payload.
    bool plain_payload() const {
        // Relies on the order of PayloadKind: None and Label come before the kinds that need a
        // destructor. A kind added to the enum must respect that order, and the numbers in
        // payload_code must be changed to match.
        return payload_kind() <= PayloadKind::Label;
    }
    // The general case of move assignment, reached when at least one side holds a storage slot, a
    // pointer or a type.
    Instruction& move_assign(Instruction& other) noexcept;
    // Meant for a freshly built payload in which the label is alive; over a live Ptr or Type it
    // would skip that member's destructor.
    void make_payload();
    void copy_payload(const Instruction& other);
    void move_payload(Instruction& other) noexcept;
    // Leaves no storage slot, pointer or type alive, so a new member must be constructed next
    // unless the instruction itself is ending.
    void drop_payload() noexcept;

    // Decides which payload member is alive. It may change between dropping the old member and
    // constructing the new one, or while the old and the new kind are both plain; at other times
    // the destructor would end the wrong member.
    InstructionKind kind_;
    // Number of regs_ entries that are operands, 0 to 4. The factories set it from their argument
    // list, from_byte from the variant's shape.
    std::uint8_t reg_count_ = 0;
    // Used by shapes with an S. Other variants keep the default value, which lets operator==
    // compare the field without looking at the shape.
    Slot slot_;
    // Turned on by set_label alone, so it is true for no kind but Dest. It tells an absent label
    // apart from a stored default LabelId.
    bool has_label_ = false;
    // Registers in operand order without gaps; the slot and payload operands take no entry.
    // Entries from reg_count_ on are ignored by comparison, encoding and the slot queries.
    std::array<OperandRegister, kMaxRegisters> regs_;
    // Reading a member other than the live one is undefined, so the public accessors check the
    // kind or has_label_ first.
    Payload payload_;
};

// Inline: every instruction appended to a function's list is moved there.
inline void Instruction::move_payload(Instruction& other) noexcept {
    // Constructs in place, so kind_ must already be the source's and an old member must be gone.
    // The move constructor meets this through its initializers, move_assign by calling
    // drop_payload and copying kind_ beforehand.
    switch (payload_kind()) {
    case PayloadKind::Storage:
        new (&payload_.storage) StorageSlot(std::move(other.payload_.storage));
        break;
    case PayloadKind::Pointer:
        new (&payload_.ptr) Ptr(std::move(other.payload_.ptr));
        break;
    case PayloadKind::Type:
        new (&payload_.ty) Type(std::move(other.payload_.ty));
        break;
    case PayloadKind::None:
    case PayloadKind::Label:
        // For None the label is still a live default value, so both kinds can share this copy.
        payload_.label = other.payload_.label;
        break;
    }
}

inline void Instruction::drop_payload() noexcept {
    // Goes by the current kind_, so move_assign has to call this before it overwrites that field.
    // None and Label have nothing to destroy.
    switch (payload_kind()) {
    case PayloadKind::Storage:
        payload_.storage.~StorageSlot();
        break;
    case PayloadKind::Pointer:
        payload_.ptr.~Ptr();
        break;
    case PayloadKind::Type:
        payload_.ty.~Type();
        break;
    case PayloadKind::None:
    case PayloadKind::Label:
        break;
    }
}

/// A function's bytecode: the instructions' bytes concatenated, a final `Term` left out.
tl::expected<std::vector<std::uint8_t>, UlvoError>
bytecode_from_instructions(std::span<const Instruction> instructions, Version version);

} // namespace ulvo
