/*
 * Gives every operation one generation-independent number and translates between that number, the
 * byte used in a generation's bytecode and the name used in its assembly text. One macro list
 * produces the enum, and a table per generation pairs a list of definition rows with two index
 * arrays, one keyed by byte and one keyed by operation. The generator is a thin view over such a
 * table: a look-up reads an index array, then the row it points to. Callers obtain a generator for
 * a version first, then either probe for an operation that may be absent or ask directly for the
 * properties of one known to exist.
 */
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/errors/ulvo_error.h"
#include "ulvo/version/version.h"

namespace ulvo {

// Every operation of every engine generation, in a fixed order; the order is the index.
#define ULVO_OPCODES(X)                                                                            \
    X(Term)                                                                                        \
    X(Dest)                                                                                        \
    X(Jump)                                                                                        \
    X(Jumpi)                                                                                       \
    X(Obtain)                                                                                      \
    X(Yield)                                                                                       \
    X(Emit)                                                                                        \
    X(Throw)                                                                                       \
    X(Revert)                                                                                      \
    X(Cargs)                                                                                       \
    X(CallB)                                                                                       \
    X(CallC)                                                                                       \
    X(CallM)                                                                                       \
    X(CallX)                                                                                       \
    X(Lmake)                                                                                       \
    X(Ldptr0)                                                                                      \
    X(Ldptr1)                                                                                      \
    X(Ldptr2)                                                                                      \
    X(Ldptr3)                                                                                      \
    X(Ldptr4)                                                                                      \
    X(Ldptr5)                                                                                      \
    X(Ldptr6)                                                                                      \
    X(Ldptr7)                                                                                      \
    X(Ldptr8)                                                                                      \
    X(Isnull)                                                                                      \
    X(Zero)                                                                                        \
    X(Clear)                                                                                       \
    X(Same)                                                                                        \
    X(Copy)                                                                                        \
    X(Swap)                                                                                        \
    X(Typeof)                                                                                      \
    X(Encode)                                                                                      \
    X(Form)                                                                                        \
    X(Pform)                                                                                       \
    X(Make)                                                                                        \
    X(Pmake)                                                                                       \
    X(Vmake)                                                                                       \
    X(Exmake)                                                                                      \
    X(Evmake)                                                                                      \
    X(Sizeof)                                                                                      \
    X(Grow)                                                                                        \
    X(Shrink)                                                                                      \
    X(Slice)                                                                                       \
    X(Append)                                                                                      \
    X(Merge)                                                                                       \
    X(Disperse)                                                                                    \
    X(Gather)                                                                                      \
    X(Sweep)                                                                                       \
    X(Build)                                                                                       \
    X(Except)                                                                                      \
    X(Event)                                                                                       \
    X(Join)                                                                                        \
    X(Lt)                                                                                          \
    X(Gt)                                                                                          \
    X(Eq)                                                                                          \
    X(Bool)                                                                                        \
    X(Str)                                                                                         \
    X(Id)                                                                                          \
    X(Len)                                                                                         \
    X(Getidx)                                                                                      \
    X(Setidx)                                                                                      \
    X(Getfld)                                                                                      \
    X(Setfld)                                                                                      \
    X(Haskey)                                                                                      \
    X(Genkey)                                                                                      \
    X(Getkey)                                                                                      \
    X(Setkey)                                                                                      \
    X(Delkey)                                                                                      \
    X(Getself)                                                                                     \
    X(Setself)                                                                                     \
    X(And)                                                                                         \
    X(Or)                                                                                          \
    X(Not)                                                                                         \
    X(Incr)                                                                                        \
    X(Decr)                                                                                        \
    X(Add)                                                                                         \
    X(Sub)                                                                                         \
    X(Mul)                                                                                         \
    X(Div)                                                                                         \
    X(Mod)                                                                                         \
    X(Bxor)                                                                                        \
    X(Band)                                                                                        \
    X(Bor)                                                                                         \
    X(Bnot)                                                                                        \
    X(Fuel)                                                                                        \
    X(Logic)                                                                                       \
    X(Origin)                                                                                      \
    X(Lload)                                                                                       \
    X(Aload)                                                                                       \
    X(Store)                                                                                       \
    X(Dump)                                                                                        \
    X(Invocation)                                                                                  \
    X(Environment)                                                                                 \
    X(Esave)                                                                                       \
    X(Efree)                                                                                       \
    X(Party)                                                                                       \
    X(Tload)                                                                                       \
    X(Extern)                                                                                      \
    X(Xload)                                                                                       \
    X(Acnparam)                                                                                    \
    X(Acrparam)                                                                                    \
    X(Acrexist)                                                                                    \
    X(AcrSign)                                                                                     \
    X(Actionid)                                                                                    \
    X(Timestamp)                                                                                   \
    X(Hashed)                                                                                      \
    X(Effcap)                                                                                      \
    X(Effavl)                                                                                      \
    X(Volcap)                                                                                      \
    X(Volavl)                                                                                      \
    X(Volpay)                                                                                      \
    X(Volres)                                                                                      \
    X(Xbind)                                                                                       \
    X(Xlload)                                                                                      \
    X(Xaload)                                                                                      \
    X(Asset)                                                                                       \
    X(Caller)

// The numeric value is a position in the macro list, not a bytecode byte. The first entry, Term,
// is 0 and the last, Caller, is 116. Code that writes bytecode has to go through to_u8, since the
// byte belongs to a generation's row and casting the enum would give the list position instead.
// The one-byte underlying type leaves room for at most 256 operations.
enum class Opcode : std::uint8_t {
// Turns each list entry into one enumerator followed by a comma; the comma left after the last one
// is legal in an enum. The helper macro is undefined straight after use, so it does not leak into
// files that include this header, while ULVO_OPCODES stays defined and can be expanded again with
// another helper.
#define ULVO_OPCODE_ENUM(name) name,
    // No enumerator is given an explicit value, so inserting or moving an entry in the list
    // renumbers everything after it. Anything indexed by the enum, such as by_opcode, has to be
    // built from the same order.
    ULVO_OPCODES(ULVO_OPCODE_ENUM)
#undef ULVO_OPCODE_ENUM
};

// Written by hand rather than derived from the list, so it has to change together with
// ULVO_OPCODES. It equals the last enumerator plus one: Caller is 116, which gives 117. It sizes
// by_opcode, and find indexes that array without a bounds check, so a count lower than the list
// length would let the last operations read past its end.
inline constexpr std::size_t kOpcodeCount = 117;

/// The variant name, e.g. "CallB" or "Ldptr0".
std::string_view debug_name(Opcode op);

/// One row of a generation's table.
struct OpcodeDefinition {
    /// Upper-case assembly name in this generation.
    std::string_view mnemonic;
    // The link between a row and the shared numbering. For an operation the generation has,
    // by_opcode has to lead to the row whose opcode field is that same operation, otherwise the
    // two look-up directions disagree.
    Opcode opcode;
    /// The byte that stands for the operation in this generation's bytecode.
    std::uint8_t byte;
    /// One character per operand byte: "$" register slot, "&" immediate byte,
    /// "0" one byte of a big-endian literal.
    std::string_view arg_list;
};

namespace detail {
// Data behind one generation. The two arrays are indexes into rows and hold no definitions
// themselves, so reordering, adding or removing a row means both arrays must be rebuilt. Keeping
// them makes each look-up two array reads instead of a search through the rows.
struct OpcodeTable {
    Version version;
    // A non-owning view: the array of definitions has to outlive the table and every generator
    // made from it. Its length is the number of operations this generation has, which can be lower
    // than kOpcodeCount.
    std::span<const OpcodeDefinition> rows;
    // Row index by byte and by opcode, -1 where the generation has no row.
    std::array<std::int16_t, 256> by_byte;
    // Entries are signed 16-bit because a row index can reach 255 when all byte values are in use,
    // and -1 must still fit beside it; a signed byte would stop at 127. The absent marker has to
    // be written explicitly, since an entry left at zero means row 0, not a missing operation.
    std::array<std::int16_t, kOpcodeCount> by_opcode;
};
} // namespace detail

/// The opcode table of one engine generation with look-ups in both directions. It holds
/// only a reference to static data, so it is cheap to copy and safe to share.
class BytecodeGenerator {
public:
    // Keeps the address of the table and copies nothing, so the argument must outlive the
    // generator and all its copies. A temporary would bind to the const reference and leave a
    // dangling pointer. Being constexpr, it allows generators to be built at compile time from
    // static tables.
    explicit constexpr BytecodeGenerator(const detail::OpcodeTable& table) : table_(&table) {}

    // Tells which generation the table describes, so code holding only a generator can still
    // branch on the version.
    Version version() const { return table_->version; }
    // Rows in table order, for walking through all operations the generation has. A position in
    // this span is the row number stored in by_byte and by_opcode; it is neither the enum value
    // nor the byte.
    std::span<const OpcodeDefinition> definition() const { return table_->rows; }

    /// The row of an operation, or nullptr when the generation lacks it.
    const OpcodeDefinition* find(Opcode op) const {
        // The enum value is used directly as the index, with no range check. Every named
        // enumerator is below kOpcodeCount, but an Opcode made by casting an arbitrary integer of
        // 117 or more would read outside the array. Raw bytes from bytecode therefore belong in
        // find_byte or opcode_from, not in a cast.
        auto row = table_->by_opcode[static_cast<std::size_t>(op)];
        // The sign test has to come before the cast, because -1 converted to size_t becomes a huge
        // index. The returned pointer refers into the static rows, so it stays usable after this
        // generator is destroyed and must not be freed.
        return row < 0 ? nullptr : &table_->rows[static_cast<std::size_t>(row)];
    }
    /// The row of a byte, or nullptr when no operation has that byte.
    const OpcodeDefinition* find_byte(std::uint8_t byte) const {
        // No range check is needed here: a uint8_t runs from 0 to 255 and the array has 256
        // entries, so any input byte lands on a valid slot.
        auto row = table_->by_byte[byte];
        // For example, if by_byte holds 5 for the given byte, the result is the address of
        // rows[5]; if it holds -1, the result is nullptr. The caller has to test for null before
        // reading the row.
        return row < 0 ? nullptr : &table_->rows[static_cast<std::size_t>(row)];
    }
    // The check to make before to_u8, as_str or arg_list when the operation may not exist in this
    // generation. Code that needs the row itself can call find once and test the pointer, which
    // saves a second look-up.
    bool has(Opcode op) const { return find(op) != nullptr; }

    // These three require that the generation has the operation; asking for one it lacks
    // is an internal fault ("Missing definition for opcode ...").
    std::uint8_t to_u8(Opcode op) const { return row(op).byte; }
    // The view borrows the characters the row refers to and owns nothing. The name is specific to
    // the generation, so it can differ from debug_name, which takes no generation at all.
    std::string_view as_str(Opcode op) const { return row(op).mnemonic; }
    // Its length is the number of operand bytes after the opcode byte. With "$$&", for example,
    // the operands are two register slots and one immediate byte, so the whole instruction takes
    // four bytes. An empty string means the opcode byte stands alone.
    std::string_view arg_list(Opcode op) const { return row(op).arg_list; }

    /// InvalidOpcode when no operation of the generation has the byte.
    tl::expected<Opcode, UlvoError> opcode_from(std::uint8_t byte) const;
    /// The operation named by the first word of an assembly line, in any case.
    tl::expected<Opcode, UlvoError> opcode_from_asm(std::string_view line) const;
    /// The operand bytes of an assembly line.
    tl::expected<std::vector<std::uint8_t>, UlvoError> args(std::string_view line) const;

private:
    // Shared look-up behind to_u8, as_str and arg_list. It returns a reference, so unlike find it
    // has no way to report a missing operation to the caller, and that is why those three carry
    // the precondition.
    const OpcodeDefinition& row(Opcode op) const;

    // A pointer rather than a reference member, so generators can be assigned as well as copied.
    // Copies share the one table, and the class offers no way to change it. The constructor always
    // sets it from a reference, so the methods dereference it without a null check.
    const detail::OpcodeTable* table_;
};

/// The generator of an engine version. Never fails for a valid version; the result type
/// leaves room for versions without a generator.
tl::expected<BytecodeGenerator, UlvoError> new_bytecode_generator(Version version);

/// The generator of an engine version, for callers that need no error path.
BytecodeGenerator bytecode_generator(Version version);

/// Minimal big-endian bytes of a value (one to eight; zero gives one zero byte).
std::vector<std::uint8_t> int_to_vec(std::uint64_t value);

} // namespace ulvo
