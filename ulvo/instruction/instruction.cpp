/*
 * Turns instruction records into bytecode and assembly text for one generation, and rebuilds
 * records from opcode and operand bytes. One table of variants drives most of it: shape strings
 * say how operands are counted, decoded, encoded and printed, and access rules become register
 * masks. Encoding refuses variants the generation lacks, picks the opcode, then lays out the
 * operands, with special cases where the layout departs from the shape. Assembly text is made from
 * the encoded bytes. Decoding takes two calls in order: from_byte makes a template and with_args
 * fills in its operands.
 */
#include "ulvo/instruction/instruction.h"

#include <utility>

#include <spdlog/spdlog.h>

#include "support/fatal.h"
#include "ulvo/instruction/asm_text.h"

namespace ulvo {

namespace {

// Positions count registers only, so a slot or storage operand between two registers is skipped.
// The names must match the access column of the instruction list, which is pasted after Access::.
enum class Access : std::uint8_t { WriteFirst, ReadAll, ReadAllWriteFirst, WriteTwo, ReadSecond };

// A row's position in kVariants equals its InstructionKind value.
struct VariantInfo {
    std::string_view name;
    // Declared operands: R register, S slot, T storage slot, P pointer, L label, Y type.
    std::string_view shape;
    // Default opcode; encode replaces it for LoadPtr, and for Esave and Efree after 0.3.2.
    Opcode opcode;
    Access access;
    bool effect;
};

// Maps the token None to an empty shape, which debug tests for to print a bare name with no
// brackets.
constexpr std::string_view shape_text(std::string_view shape) {
    return shape == "None" ? std::string_view() : shape;
}

// Expanded from the same list as the InstructionKind enum, so both have the same order and info
// can index by kind.
constexpr VariantInfo kVariants[] = {
#define ULVO_VARIANT_INFO(name, shape, opcode, access, effect)                                     \
    {#name, shape_text(#shape), Opcode::opcode, Access::access, #effect[0] == 'E'},
    ULVO_INSTRUCTIONS(ULVO_VARIANT_INFO)
#undef ULVO_VARIANT_INFO
};
// The lookup tables are sized by this constant, so a row added to the list without raising it
// stops the build here.
static_assert(std::size(kVariants) == kInstructionKindCount);

const VariantInfo& info(InstructionKind kind) {
    return kVariants[static_cast<std::size_t>(kind)];
}

// Adds one per R, so RRSR gives 3 and RTR gives 2.
constexpr std::size_t count_registers(std::string_view shape) {
    std::size_t n = 0;
    for (char c : shape)
        n += c == 'R';
    return n;
}

// Which of label (1), storage slot (2), pointer (3) and type (4) a shape carries, 0 for none;
// in the order of the payload kinds.
constexpr std::uint8_t payload_code(std::string_view shape) {
    // The first matching letter decides, so a shape can carry at most one of these operands: RRRT
    // gives 2.
    for (char c : shape) {
        if (c == 'L')
            return 1;
        if (c == 'T')
            return 2;
        if (c == 'P')
            return 3;
        if (c == 'Y')
            return 4;
    }
    // R and S do not count here, because registers and the slot byte are kept outside the payload.
    return 0;
}

constexpr auto kPayloadCode = [] {
    std::array<std::uint8_t, kInstructionKindCount> table{};
    for (std::size_t i = 0; i < std::size(kVariants); ++i)
        table[i] = payload_code(kVariants[i].shape);
    return table;
}();

// The variant that decodes from each opcode; -1 for the opcodes that have none.
constexpr auto kKindOfOpcode = [] {
    std::array<std::int16_t, kOpcodeCount> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < std::size(kVariants); ++i)
        table[static_cast<std::size_t>(kVariants[i].opcode)] = static_cast<std::int16_t>(i);
    // LoadPtr's own row covers Ldptr1 alone, so the longer pointer opcodes are added here. The
    // loop needs Ldptr2 to Ldptr8 to be consecutive in Opcode.
    for (auto op = static_cast<std::size_t>(Opcode::Ldptr2);
         op <= static_cast<std::size_t>(Opcode::Ldptr8); ++op)
        table[op] = static_cast<std::int16_t>(InstructionKind::LoadPtr);
    return table;
}();

// Oldest first, because missing_in_version returns the first generation that has the opcode.
constexpr Version kVersions[] = {Version::V0_3_2, Version::V0_4_0, Version::V0_5_0, Version::V0_6_0,
                                 Version::V0_8_0};

// The version named as the implementing one when a variant is refused for `v`.
std::optional<Version> refusal(InstructionKind kind, Version v) {
    using K = InstructionKind;
    using V = Version;
    // The < and <= tests rely on Version values rising with the generation. A variant that passes
    // here can still fail in encode when the generator has no such opcode.
    switch (kind) {
    case K::Party:
    case K::Environment:
    case K::Invocation:
    case K::Fuel:
        if (v != V::V0_3_2)
            return V::V0_3_2;
        break;
    case K::Effcap:
    case K::Effavl:
    case K::Actionid:
    case K::Timestamp:
        if (v == V::V0_3_2)
            return V::V0_4_0;
        break;
    case K::Volcap:
    case K::Volavl:
        // Refused at both ends: 0.3.2 is pointed to 0.4.0 and 0.8.0 to 0.6.0, while the
        // generations between them pass.
        if (v == V::V0_3_2)
            return V::V0_4_0;
        if (v == V::V0_8_0)
            return V::V0_6_0;
        break;
    case K::Xload:
        if (v != V::V0_4_0)
            return V::V0_4_0;
        break;
    case K::Acnparam:
        return V::V0_4_0;
    case K::Caller:
    case K::Xbind:
    case K::Xlload:
    case K::Xaload:
        if (v <= V::V0_4_0)
            return V::V0_5_0;
        break;
    case K::Volres:
    case K::Volpay:
    case K::Acrparam:
    case K::Acrexist:
    case K::AcrSign:
        if (v < V::V0_8_0)
            return V::V0_8_0;
        break;
    default:
        break;
    }
    return std::nullopt;
}

UlvoError not_in_version(Version requested, Version implementing) {
    return UlvoError::NotImplementedInUlvoVersion(std::string(to_string(requested)),
                                                  std::string(to_string(implementing)));
}

// An operation the target generation lacks: name the oldest generation that has it.
UlvoError missing_in_version(Opcode op, Version requested) {
    for (Version v : kVersions)
        if (bytecode_generator(v).has(op))
            return not_in_version(requested, v);
    return UlvoError::NotImplemented(fmt::format("no instruction for opcode {}", debug_name(op)));
}

// Fewest bytes that hold the value, and 1 for zero. For 0x1234 a shift by 8 leaves 0x12 and a
// shift by 16 leaves nothing, so the result is 2. The n < 8 test comes first because shifting a
// 64-bit value by 64 is undefined.
std::size_t byte_length(std::uint64_t value) {
    std::size_t n = 1;
    while (n < 8 && value >> (8 * n) != 0)
        ++n;
    return n;
}

// A missing slot is treated as an internal fault, not as an error result, so slots must be
// allocated before encoding.
std::uint64_t slot_of(const OperandRegister& r) {
    if (!r.alloc())
        velk::support::fatal("register without allocated slot: " + r.id().debug());
    return *r.alloc();
}

// Which register operands (by position) an access rule reads and writes.
constexpr bool reads(Access access, std::size_t i) {
    switch (access) {
    case Access::WriteFirst:
        return i > 0;
    case Access::ReadAll:
    case Access::ReadAllWriteFirst:
        return true;
    case Access::WriteTwo:
        return i > 1;
    case Access::ReadSecond:
        break;
    }
    // Reached by ReadSecond, so Delkey reads its second register and not its first.
    return i == 1;
}

// ReadAllWriteFirst is accepted here and in reads, so the first register of CallB counts as both
// read and written.
constexpr bool writes(Access access, std::size_t i) {
    switch (access) {
    case Access::WriteFirst:
    case Access::ReadAllWriteFirst:
        return i == 0;
    case Access::WriteTwo:
        return i < 2;
    case Access::ReadAll:
    case Access::ReadSecond:
        break;
    }
    return false;
}

} // namespace

std::string_view debug_name(InstructionKind kind) {
    return info(kind).name;
}

bool has_side_effect(InstructionKind kind) {
    return info(kind).effect;
}

// Constant-initialized: instructions made during static initialization read it.
constinit const std::array<Instruction::PayloadKind, kInstructionKindCount>
    Instruction::kPayloadKinds = [] {
        // The cast relies on payload_code returning the numeric values of PayloadKind: shape RP
        // gives 3, which is Pointer.
        std::array<PayloadKind, kInstructionKindCount> table{};
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = static_cast<PayloadKind>(kPayloadCode[i]);
        return table;
    }();

constinit const std::array<std::array<std::uint8_t, 2>, kInstructionKindCount>
    Instruction::kAccessMasks = [] {
        // Entry 0 is the read mask, entry 1 the write mask. WriteFirst gives 14 (binary 1110) and
        // 1, WriteTwo gives 12 and 3, ReadSecond gives 2 and 0.
        std::array<std::array<std::uint8_t, 2>, kInstructionKindCount> table{};
        for (std::size_t k = 0; k < table.size(); ++k) {
            // All four positions are filled whatever the variant's register count, so code that
            // uses a mask must also stop at reg_count_.
            for (std::size_t i = 0; i < kMaxRegisters; ++i) {
                const auto bit = static_cast<std::uint8_t>(1u << i);
                table[k][0] |= reads(kVariants[k].access, i) ? bit : 0;
                table[k][1] |= writes(kVariants[k].access, i) ? bit : 0;
            }
        }
        return table;
    }();

// Starts the life of a default member of the right type, which the factories then assign to. None
// and Label need nothing, as the Payload constructor already made a label.
void Instruction::make_payload() {
    switch (payload_kind()) {
    case PayloadKind::Storage:
        new (&payload_.storage) StorageSlot();
        break;
    case PayloadKind::Pointer:
        new (&payload_.ptr) Ptr();
        break;
    case PayloadKind::Type:
        new (&payload_.ty) Type();
        break;
    case PayloadKind::None:
    case PayloadKind::Label:
        break;
    }
}

// Constructs in place, so kind_ must already match the other's and no member with a destructor may
// be alive here; it would be overwritten without being destroyed.
void Instruction::copy_payload(const Instruction& other) {
    switch (payload_kind()) {
    case PayloadKind::Storage:
        new (&payload_.storage) StorageSlot(other.payload_.storage);
        break;
    case PayloadKind::Pointer:
        new (&payload_.ptr) Ptr(other.payload_.ptr);
        break;
    case PayloadKind::Type:
        new (&payload_.ty) Type(other.payload_.ty);
        break;
    case PayloadKind::None:
    case PayloadKind::Label:
        payload_.label = other.payload_.label;
        break;
    }
}

Instruction::Instruction(const Instruction& other)
    : kind_(other.kind_), reg_count_(other.reg_count_), slot_(other.slot_),
      has_label_(other.has_label_), regs_(other.regs_) {
    copy_payload(other);
}

Instruction& Instruction::operator=(const Instruction& other) {
    if (this != &other) {
        // Copying into a temporary first means that a copy that throws leaves this instruction as
        // it was; the move after it is noexcept.
        Instruction copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Instruction& Instruction::move_assign(Instruction& other) noexcept {
    if (this != &other) {
        // The old payload has to go while kind_ still tells which member is alive. The self check
        // matters for the same reason: it keeps the source from being destroyed before it is
        // moved.
        drop_payload();
        kind_ = other.kind_;
        reg_count_ = other.reg_count_;
        slot_ = other.slot_;
        has_label_ = other.has_label_;
        regs_ = std::move(other.regs_);
        move_payload(other);
    }
    return *this;
}

Slot Instruction::slot() const {
    if (info(kind_).shape.find('S') == std::string_view::npos)
        velk::support::fatal(fmt::format("instruction {} has no slot operand", info(kind_).name));
    return slot_;
}

// The discarded slot() call is there for its check, so no slot can be stored in a variant without
// one.
void Instruction::set_slot(Slot s) {
    (void)slot();
    slot_ = s;
}

const StorageSlot& Instruction::storage_slot() const {
    // Keeps a variant with another payload from having the wrong union member read.
    if (info(kind_).shape.find('T') == std::string_view::npos)
        velk::support::fatal(
            fmt::format("instruction {} has no storage slot operand", info(kind_).name));
    return payload_.storage;
}

StorageSlot& Instruction::storage_slot() {
    (void)std::as_const(*this).storage_slot();
    return payload_.storage;
}

const Ptr& Instruction::ptr() const {
    // LoadPtr is the one variant with a P in its shape, so comparing the kind is enough.
    if (kind_ != InstructionKind::LoadPtr)
        velk::support::fatal(
            fmt::format("instruction {} has no pointer operand", info(kind_).name));
    return payload_.ptr;
}

Ptr& Instruction::ptr() {
    (void)std::as_const(*this).ptr();
    return payload_.ptr;
}

const Type& Instruction::made_type() const {
    if (kind_ != InstructionKind::Pmake)
        velk::support::fatal(fmt::format("instruction {} makes no type", info(kind_).name));
    return payload_.ty;
}

std::optional<LabelId> Instruction::label() const {
    // The flag can be true for Dest alone, so other variants return before the union is touched.
    // operator== depends on this when it calls label() on any kind.
    return has_label_ ? std::optional<LabelId>(payload_.label) : std::nullopt;
}

void Instruction::set_label(std::optional<LabelId> label) {
    if (kind_ != InstructionKind::Dest)
        velk::support::fatal(fmt::format("instruction {} has no label", info(kind_).name));
    has_label_ = label.has_value();
    // An absent label still stores a default LabelId, so the payload has a definite value when it
    // is copied.
    payload_.label = label.value_or(LabelId());
}

std::vector<ArgType> Instruction::args() const {
    std::vector<ArgType> out;
    if (kind_ == InstructionKind::Aload)
        return {ArgType::RegisterOperand, ArgType::RegisterOperand, ArgType::ByteOperand};
    // The walk below has no case for Y, so Pmake's type byte is listed here.
    if (kind_ == InstructionKind::Pmake)
        return {ArgType::RegisterOperand, ArgType::ByteOperand};
    for (char c : info(kind_).shape) {
        switch (c) {
        case 'R':
            out.push_back(ArgType::RegisterOperand);
            break;
        case 'S':
        case 'T':
            out.push_back(ArgType::ByteOperand);
            break;
        case 'P': {
            const Ptr& p = payload_.ptr;
            // Same length rule as encode: the number 0x010000 adds three bytes. Zero, or a pointer
            // that is not an identifier, counts as one byte.
            std::size_t n = p.is_identifier() && p.number() != 0 ? byte_length(p.number()) : 1;
            out.insert(out.end(), n, ArgType::ByteOperand);
            break;
        }
        default:
            break;
        }
    }
    return out;
}

tl::expected<Instruction, UlvoError> Instruction::from_byte(std::uint8_t byte, Version version) {
    auto generator = new_bytecode_generator(version);
    if (!generator)
        return tl::make_unexpected(std::move(generator.error()));
    auto op = generator->opcode_from(byte);
    if (!op)
        return tl::make_unexpected(std::move(op.error()));

    std::int16_t kind = kKindOfOpcode[static_cast<std::size_t>(*op)];
    // An opcode can exist in the generation and still have no variant to hold it.
    if (kind < 0) {
        spdlog::error("no instruction implemented for opcode {}", debug_name(*op));
        return tl::make_unexpected(UlvoError::NotImplemented(
            fmt::format("no instruction for opcode {}", debug_name(*op))));
    }
    auto k = static_cast<InstructionKind>(kind);
    Instruction out(k, {});
    // The constructor was given no registers, so the count is set from the shape: four for Slice,
    // none for Term.
    out.reg_count_ = static_cast<std::uint8_t>(count_registers(info(k).shape));
    for (std::size_t i = 0; i < out.reg_count_; ++i)
        out.regs_[i] = OperandRegister(RegisterId(0), std::uint64_t{0});
    if (k == InstructionKind::LoadPtr) {
        // A number whose minimal form has exactly the opcode's pointer length.
        auto n = static_cast<std::size_t>(*op) - static_cast<std::size_t>(Opcode::Ldptr1) + 1;
        // Ldptr3 gives n = 3 and the number 1 << 16, whose byte length is 3. args then reports one
        // register and three bytes, the count with_args will insist on.
        out.payload_.ptr = Ptr::Identifier(n == 1 ? 0 : std::uint64_t{1} << (8 * (n - 1)));
    }
    return out;
}

tl::expected<void, UlvoError> Instruction::with_args(std::span<const std::uint8_t> bytes) {
    // args looks at the current operands, so for LoadPtr the byte count must fit the pointer
    // already held, such as the one from_byte put there.
    std::size_t expected = args().size();
    if (bytes.size() != expected)
        return tl::make_unexpected(UlvoError::InvalidArrayLength(expected, bytes.size()));
    if (kind_ == InstructionKind::Pmake) {
        // Decoded before the register is touched, so a refused type code also leaves the
        // instruction unchanged.
        auto ty = Type::try_from_code(bytes[1]);
        if (!ty)
            return tl::make_unexpected(std::move(ty.error()));
        regs_[0].set_alloc(bytes[0]);
        payload_.ty = std::move(*ty);
        return {};
    }
    if (kind_ == InstructionKind::LoadPtr) {
        regs_[0].set_alloc(bytes[0]);
        // High byte first: 0x12 then 0x34 gives 0x1234. At most eight bytes get here, so nothing
        // is shifted out. The width is not stored; encode works it out again from the number.
        std::uint64_t value = 0;
        for (std::size_t i = 1; i < bytes.size(); ++i)
            value = value << 8 | bytes[i];
        payload_.ptr = Ptr::Identifier(value);
        return {};
    }
    // Two counters, because they part once a slot or storage byte is taken. Shape RSR with bytes
    // 4, 9, 6 gives the registers slots 4 and 6 and slot_ the value 9.
    std::size_t at = 0;
    std::size_t reg = 0;
    for (char c : info(kind_).shape) {
        switch (c) {
        case 'R':
            regs_[reg++].set_alloc(bytes[at++]);
            break;
        case 'S':
            slot_ = Slot(bytes[at++]);
            break;
        case 'T':
            payload_.storage.id = bytes[at++];
            break;
        default:
            break;
        }
    }
    return {};
}

tl::expected<void, UlvoError> Instruction::append_bytecode(const BytecodeGenerator& generator,
                                                           std::vector<std::uint8_t>& out) const {
    // Encoding into a local buffer first means that a failure partway adds nothing to out.
    std::uint8_t buffer[kMostBytes];
    auto n = encode(generator, buffer);
    if (!n)
        return tl::make_unexpected(std::move(n.error()));
    out.insert(out.end(), buffer, buffer + *n);
    return {};
}

tl::expected<std::size_t, UlvoError>
Instruction::encode(const BytecodeGenerator& generator,
                    std::span<std::uint8_t, kMostBytes> buffer) const {
    const Version v = generator.version();
    // Tested before the opcode lookup, because a refusal names a version picked per variant, while
    // a failed lookup names the oldest generation that has the opcode.
    if (auto implementing = refusal(kind_, v))
        return tl::make_unexpected(not_in_version(v, *implementing));

    Opcode op = info(kind_).opcode;
    std::size_t pointer_length = 0;
    if (kind_ == InstructionKind::LoadPtr) {
        const Ptr& p = payload_.ptr;
        if (!p.is_identifier())
            velk::support::fatal("LoadPtr instruction without allocated pointer: " + p.debug());
        // The opcode carries the pointer's length. 0x1234 needs two bytes, so Ldptr1 + 2 - 1
        // selects Ldptr2, which needs the Ldptr opcodes to be consecutive.
        pointer_length = byte_length(p.number());
        op = static_cast<Opcode>(static_cast<std::size_t>(Opcode::Ldptr1) + pointer_length - 1);
    } else if (kind_ == InstructionKind::Esave && v != Version::V0_3_2) {
        // Later generations write Esave and Efree as Store and Dump, so decoding those bytes
        // yields Store and Dump records.
        op = Opcode::Store;
    } else if (kind_ == InstructionKind::Efree && v != Version::V0_3_2) {
        op = Opcode::Dump;
    }
    const OpcodeDefinition* def = generator.find(op);
    if (def == nullptr)
        return tl::make_unexpected(missing_in_version(op, v));

    std::uint8_t* at = buffer.data();
    auto push = [&at](std::uint8_t b) { *at++ = b; };
    const OperandRegister* overflow = nullptr;
    auto reg = [&](std::size_t i) {
        std::uint64_t slot = slot_of(regs_[i]);
        // An operand byte holds 0 to 255. A larger slot is cut to its low byte for now, but the
        // first such register is remembered and the encoding fails at the end.
        if (slot > 0xff && overflow == nullptr)
            overflow = &regs_[i];
        push(static_cast<std::uint8_t>(slot));
    };
    auto regs = [&](std::initializer_list<std::size_t> which) {
        for (std::size_t i : which)
            reg(i);
    };

    push(def->byte);
    const bool v032 = v == Version::V0_3_2;
    switch (kind_) {
    case InstructionKind::Emit:
        // Declared order in 0.3.2, swapped order in later generations.
        v032 ? regs({0, 1}) : regs({1, 0});
        break;
    case InstructionKind::Aload:
        reg(0);
        if (v032) {
            push(payload_.storage.id);
            reg(1);
        } else {
            reg(1);
            push(payload_.storage.id);
        }
        break;
    case InstructionKind::Esave:
    case InstructionKind::Efree:
        // The second register is part of the record but reaches the bytes in 0.3.2 alone.
        v032 ? regs({0, 1}) : regs({0});
        break;
    case InstructionKind::Xbind:
        // refusal has already turned away generations before 0.5.0, so the four-register form is
        // for those after it.
        v == Version::V0_5_0 ? regs({0, 1, 2}) : regs({0, 1, 2, 3});
        break;
    case InstructionKind::Volcap:
        reg(0);
        break;
    case InstructionKind::CallX:
        // The oldest generations take three operands here: register, index, register in
        // 0.3.2 and three registers in 0.4.0.
        if (v032) {
            reg(0);
            push(slot_.value);
            reg(2);
        } else if (v == Version::V0_4_0) {
            // The slot value is not encoded for this generation.
            regs({0, 1, 2});
        } else {
            regs({0, 1});
            push(slot_.value);
            reg(2);
        }
        break;
    case InstructionKind::Form:
        v032 ? regs({0, 1}) : regs({0, 1, 2});
        break;
    case InstructionKind::LoadPtr:
        reg(0);
        // Counts down so that the high byte comes first, the order with_args reads. The test runs
        // before the decrement, so the unsigned index does not wrap inside the loop.
        for (std::size_t i = pointer_length; i-- > 0;)
            push(static_cast<std::uint8_t>(payload_.ptr.number() >> (8 * i)));
        break;
    case InstructionKind::Pmake: {
        auto code = payload_.ty.code();
        if (!code) {
            return tl::make_unexpected(std::move(code.error()));
        }
        reg(0);
        push(*code);
        break;
    }
    default: {
        // Variants without a case of their own follow their shape: Getfld with registers in slots
        // 1 and 2 and slot value 7 writes 1, 2, 7 after the opcode. L matches no branch, so Dest
        // is its opcode byte alone.
        std::size_t r = 0;
        for (char c : info(kind_).shape) {
            if (c == 'R')
                reg(r++);
            else if (c == 'S')
                push(slot_.value);
            else if (c == 'T')
                push(payload_.storage.id);
        }
        break;
    }
    }
    if (overflow != nullptr) {
        return tl::make_unexpected(UlvoError::RegisterOverflow(
            fmt::format("slot {} of register {}", *overflow->alloc(), overflow->id().value)));
    }
    return static_cast<std::size_t>(at - buffer.data());
}

tl::expected<std::vector<std::uint8_t>, UlvoError> Instruction::bytecode(Version version) const {
    std::vector<std::uint8_t> out;
    auto done = append_bytecode(bytecode_generator(version), out);
    if (!done)
        return tl::make_unexpected(std::move(done.error()));
    return out;
}

tl::expected<std::string, UlvoError> Instruction::assembly(Version version) const {
    BytecodeGenerator generator = bytecode_generator(version);
    std::vector<std::uint8_t> bytes;
    auto done = append_bytecode(generator, bytes);
    if (!done)
        return tl::make_unexpected(std::move(done.error()));
    // Working from the bytes means that differences in operand order between generations are
    // handled in encode alone.
    return assembly_of(generator, bytes);
}

tl::expected<std::string, UlvoError> Instruction::assembly_of(const BytecodeGenerator& generator,
                                                              std::span<const std::uint8_t> bytes) {
    std::string line;
    if (auto done = assembly_of(generator, bytes, line); !done)
        return tl::make_unexpected(std::move(done.error()));
    return line;
}

tl::expected<void, UlvoError> Instruction::assembly_of(const BytecodeGenerator& generator,
                                                       std::span<const std::uint8_t> bytes,
                                                       std::string& line) {
    // bytes must hold at least the opcode byte, since bytes[0] is read without a check.
    const OpcodeDefinition* def = generator.find_byte(bytes[0]);
    if (def == nullptr)
        return tl::make_unexpected(UlvoError::InvalidOpcode(bytes[0]));
    char bad;
    asm_text::assign_line(line, def->mnemonic, def->arg_list, bytes.subspan(1), bad);
    if (bad != '\0')
        return tl::make_unexpected(UlvoError::CompilerError(fmt::format(
            "invalid character {} found in opcode {} argument list", bad, def->mnemonic)));
    return {};
}

RegisterSlots Instruction::source_registers() const {
    RegisterSlots out, unused;
    split_registers(out, unused);
    return out;
}

RegisterSlots Instruction::destination_registers() const {
    RegisterSlots unused, out;
    split_registers(unused, out);
    return out;
}

bool Instruction::replace_register(std::uint64_t from, std::uint64_t to) {
    bool changed = false;
    for (std::size_t i = 0; i < reg_count_; ++i) {
        // A register without a slot does not match. A match counts as a change even when from
        // equals to.
        if (regs_[i].alloc() == from) {
            regs_[i].set_alloc(to);
            changed = true;
        }
    }
    return changed;
}

void Instruction::replace_destination(std::uint64_t from, std::uint64_t to) {
    // Read operands keep their slot: an Add in slots 3, 3, 7 with 3 replaced by 5 becomes 5, 3, 7.
    const unsigned mask = write_mask();
    for (std::size_t i = 0; i < reg_count_; ++i) {
        // Disperse writes into the storage behind its first register.
        bool written = (mask >> i & 1) || (kind_ == InstructionKind::Disperse && i == 0);
        if (!written)
            continue;
        // Unlike replace_register, this faults on a written register that has no slot.
        if (slot_of(regs_[i]) == from)
            regs_[i].set_alloc(to);
    }
}

std::string Instruction::debug() const {
    std::string out(info(kind_).name);
    std::string_view shape = info(kind_).shape;
    if (shape.empty())
        return out;
    out += '(';
    // r advances at R alone, so in shape RTR the last letter prints regs_[1].
    std::size_t r = 0;
    bool first = true;
    for (char c : shape) {
        out += first ? "" : ", ";
        first = false;
        switch (c) {
        case 'R':
            out += regs_[r++].debug();
            break;
        case 'S':
            out += slot_.debug();
            break;
        case 'T':
            out += payload_.storage.debug();
            break;
        case 'P':
            out += payload_.ptr.debug();
            break;
        case 'Y':
            out += payload_.ty.debug();
            break;
        case 'L':
            out += has_label_ ? "Some(" + payload_.label.debug() + ")" : "None";
            break;
        default:
            break;
        }
    }
    out += ')';
    return out;
}

bool operator==(const Instruction& a, const Instruction& b) {
    // Kinds are compared first, so past this point both sides have the same payload member alive.
    // label() settles the label payload here, which is why the switch skips it.
    if (a.kind_ != b.kind_ || a.reg_count_ != b.reg_count_ || a.slot_ != b.slot_ ||
        a.label() != b.label())
        return false;
    switch (a.payload_kind()) {
    case Instruction::PayloadKind::Storage:
        if (!(a.payload_.storage == b.payload_.storage))
            return false;
        break;
    case Instruction::PayloadKind::Pointer:
        if (!(a.payload_.ptr == b.payload_.ptr))
            return false;
        break;
    case Instruction::PayloadKind::Type:
        if (!(a.payload_.ty == b.payload_.ty))
            return false;
        break;
    case Instruction::PayloadKind::None:
    case Instruction::PayloadKind::Label:
        break;
    }
    for (std::size_t i = 0; i < a.reg_count_; ++i)
        if (!(a.regs_[i] == b.regs_[i]))
            return false;
    return true;
}

tl::expected<std::vector<std::uint8_t>, UlvoError>
bytecode_from_instructions(std::span<const Instruction> instructions, Version version) {
    // One trailing Term is dropped; a Term elsewhere in the list is encoded like other
    // instructions. Empty input gives empty bytecode.
    if (!instructions.empty() && instructions.back().kind() == InstructionKind::Term)
        instructions = instructions.first(instructions.size() - 1);
    BytecodeGenerator generator = bytecode_generator(version);
    std::vector<std::uint8_t> out;
    // A starting capacity, not a limit; the vector grows if the instructions need more.
    out.reserve(instructions.size() * 4);
    for (const Instruction& instruction : instructions) {
        auto done = instruction.append_bytecode(generator, out);
        if (!done)
            return tl::make_unexpected(std::move(done.error()));
    }
    return out;
}

} // namespace ulvo
