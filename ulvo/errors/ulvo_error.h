/*
 * Describes a compile error as a kind plus the values that kind carries. One macro list names the
 * variants with payload shape and message template; it is expanded into the Kind enumerators here
 * and into the lookup table in the library source, so both share one order. The named constructors
 * are written by hand and must pair a kind with the shape the list gives it, because messages,
 * debug text and getters go by the payload actually stored. Code that wants a carried value tests
 * kind() first and then calls the getter for that shape.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "ulvo/version/version.h"

namespace velk::ast {
// A declaration is enough: locate takes the position by reference, and nothing in this header
// looks inside it.
struct Location;
}

namespace ulvo {

// located_error.h includes this header and stores an UlvoError by value, so including it here
// would make a cycle. An incomplete type may be a return type as long as the function is only
// declared.
struct LocatedError;

// What a variant of UlvoError carries.
enum class UlvoErrorPayload : std::uint8_t { Nothing, Text, Byte, Counts, Texts, Version };

// Every variant in declaration order: name, what it carries, message template.
// Each "{}" of a template takes the next carried value.
#define ULVO_ERROR_VARIANTS(X)                                                                     \
    X(DuplicateName, Text, "duplicate name: {}")                                                   \
    X(FunctionNotFound, Text, "function not found: {}")                                            \
    X(BlockNotFound, Text, "block not found: {}")                                                  \
    X(Immutable, Text, "immutable: {}")                                                            \
    X(InvalidType, Text, "invalid type: {}")                                                       \
    X(VariableMismatch, Text, "variable id mismatch: {}")                                          \
    X(VariableNotFound, Text, "variable not found: {}")                                            \
    X(StorageFieldNotFound, Text, "storage field not found: {}")                                   \
    X(RegisterNotFound, Text, "register not found: {}")                                            \
    X(TypeMismatch, Text, "type mismatch: {}")                                                     \
    X(OnlyFunction, Text, "{} can only be used in function")                                       \
    X(ImportError, Text, "import error: {}")                                                       \
    X(InvalidTarget, Text, "invalid target: {}")                                                   \
    X(InvalidModule, Text, "invalid module: {}")                                                   \
    X(InvalidArrayLength, Counts, "array length mismatch: expected {}, actual {}")                 \
    X(InvalidFunction, Text, "invalid function: {}")                                               \
    X(InvalidPackage, Text, "invalid package: {}")                                                 \
    X(InvalidScope, Text, "invalid scope: {}")                                                     \
    X(InvalidStatement, Text, "invalid statement: {}")                                             \
    X(DuplicateImport, Text, "duplicate import: {}")                                               \
    X(NotInBlock, Text, "control statement used outside of block: {}")                             \
    X(MissingIndex, Text, "missing index: {}")                                                     \
    X(InvalidArgument, Text, "invalid argument {}")                                                \
    X(InvalidFstring, Text, "invalid f-string: {}")                                                \
    X(RegisterOverflow, Text, "can't use more than 256 registers: {}")                             \
    X(ClassError, Text, "class error: {}")                                                         \
    X(EventError, Text, "event error: {}")                                                         \
    X(InvalidOpcode, Byte, "invalid opcode byte: {}")                                              \
    X(InvalidAssembly, Text, "invalid assembly instruction: {}")                                   \
    X(NotImplemented, Text, "not implemented: {}")                                                 \
    X(MissingDeploy, Nothing, "missing deploy function")                                           \
    X(MissingEnlist, Nothing, "missing enlist function")                                           \
    X(CompilerError, Text, "compiler error: {}")                                                   \
    X(MissingSource, Nothing, "no source files to compile")                                        \
    X(IgnoredValue, Text, "ignoring variable for: {}")                                             \
    X(NotDispersed, Text,                                                                          \
      "Can't store a non-dispersable value into variable '{}': use 'disperse target <- source' "   \
      "statement instead of simple assignment")                                                    \
    X(NotDispersedAppend, Text,                                                                    \
      "Can't append a non-dispersable value into stored variable '{}': use 'disperse append' "     \
      "statement")                                                                                 \
    X(DispersePrimitive, Nothing,                                                                  \
      "disperse of primitive value is not necessary, use regular assignment operator")             \
    X(DisperseAppendPrimitive, Nothing,                                                            \
      "disperse is not necessary to append primitive value, use regular append")                   \
    X(DispersePointer, Nothing,                                                                    \
      "disperse of pointer at stored value is not necessary, use regular assignment operator")     \
    X(DisperseIntoStorable, Text,                                                                  \
      "variable '{}' is declared as pointer to storable value, don't disperse into it but use "    \
      "regular assignment")                                                                        \
    X(VariableNotStorable, Text,                                                                   \
      "variable '{}' is not declared as a pointer to storable value, use 'storage' in "            \
      "declaration")                                                                               \
    X(VariableStorable, Text, "variable '{}' is declared as pointer to storable value")            \
    X(ValueNotStorable, Text,                                                                      \
      "variable '{}' is declared as pointer to storable, can't assign a non-storable value to "    \
      "it")                                                                                        \
    X(ManifestError, Text, "manifest error: {}")                                                   \
    X(SyntaxError, Text, "syntax error: {}")                                                       \
    X(MissingState, Text, "missing state: {}")                                                     \
    X(StateLoaded, Text, "state slot already borrowed: {}")                                        \
    X(GatherPrimitive, Nothing,                                                                    \
      "gather of primitive value is not necessary, use regular assignment operator")               \
    X(GatherNotStorable, Nothing,                                                                  \
      "source value is not storable, remove gather and use regular assignment operator")           \
    X(GatherIntoStorable, Text,                                                                    \
      "variable '{}' is declared as pointer to storable value, don't gather into it but use "      \
      "regular assignment")                                                                        \
    X(PrivateObject, Text, "object is private, add 'pub' keyword: {}")                             \
    X(InvalidUlvoVersion, Text, "invalid ULVO version: {}")                                        \
    X(InvalidInstruction, Text, "invalid ULVO instructions: {}")                                   \
    X(NotImplementedInUlvoVersion, Texts, "not implemented in ULVO v{}, implemented in v{}")       \
    X(VersionError, Version, "{}")                                                                 \
    X(InterfaceError, Text, "interface error: {}")                                                 \
    X(NotMutable, Text, "{} is not mutable")                                                       \
    X(SlotOverflow, Text, "more than 256 one-byte positions: {}")

// The compile-error catalogue: every failure of the type model, the compiler, the instruction
// codecs and the manifest conversions. Each variant has one message, filled with what it carries.
class UlvoError {
public:
    // The values start at 0 and follow the list order; they index the table behind name() and
    // payload_of(). A new variant needs a list entry and, to be built by name, a constructor
    // below. One byte leaves room for at most 256 variants.
    enum class Kind : std::uint8_t {
// Takes only the name and drops the shape and message. The enumerators can share their names with
// the static functions below because the enum is scoped.
#define ULVO_ERROR_KIND(name, payload, message) name,
        ULVO_ERROR_VARIANTS(ULVO_ERROR_KIND)
#undef ULVO_ERROR_KIND
    };

    // Constructors named after the variants, taking what the variant carries.
    static UlvoError DuplicateName(std::string text) {
        // The pair goes through the private constructor, where the std::string selects the text
        // alternative of the payload. The text foo gives the message "duplicate name: foo".
        return {Kind::DuplicateName, std::move(text)};
    }
    static UlvoError FunctionNotFound(std::string text) {
        return {Kind::FunctionNotFound, std::move(text)};
    }
    static UlvoError BlockNotFound(std::string text) {
        return {Kind::BlockNotFound, std::move(text)};
    }
    static UlvoError Immutable(std::string text) {
        return {Kind::Immutable, std::move(text)};
    }
    static UlvoError InvalidType(std::string text) {
        return {Kind::InvalidType, std::move(text)};
    }
    static UlvoError VariableMismatch(std::string text) {
        return {Kind::VariableMismatch, std::move(text)};
    }
    static UlvoError VariableNotFound(std::string text) {
        return {Kind::VariableNotFound, std::move(text)};
    }
    static UlvoError StorageFieldNotFound(std::string text) {
        return {Kind::StorageFieldNotFound, std::move(text)};
    }
    static UlvoError RegisterNotFound(std::string text) {
        return {Kind::RegisterNotFound, std::move(text)};
    }
    static UlvoError TypeMismatch(std::string text) {
        return {Kind::TypeMismatch, std::move(text)};
    }
    static UlvoError OnlyFunction(std::string text) {
        // The template begins with the mark, so the text is the subject of the sentence: foo gives
        // "foo can only be used in function".
        return {Kind::OnlyFunction, std::move(text)};
    }
    static UlvoError ImportError(std::string text) {
        return {Kind::ImportError, std::move(text)};
    }
    static UlvoError InvalidTarget(std::string text) {
        return {Kind::InvalidTarget, std::move(text)};
    }
    static UlvoError InvalidModule(std::string text) {
        return {Kind::InvalidModule, std::move(text)};
    }
    static UlvoError InvalidArrayLength(std::size_t expected, std::size_t actual) {
        // Counts keeps the two numbers in the order of the template's marks: 3 and 5 read "array
        // length mismatch: expected 3, actual 5". Both are std::size_t, so swapped arguments
        // compile and only the message shows it.
        return {Kind::InvalidArrayLength, Counts{expected, actual}};
    }
    static UlvoError InvalidFunction(std::string text) {
        return {Kind::InvalidFunction, std::move(text)};
    }
    static UlvoError InvalidPackage(std::string text) {
        return {Kind::InvalidPackage, std::move(text)};
    }
    static UlvoError InvalidScope(std::string text) {
        return {Kind::InvalidScope, std::move(text)};
    }
    static UlvoError InvalidStatement(std::string text) {
        return {Kind::InvalidStatement, std::move(text)};
    }
    static UlvoError DuplicateImport(std::string text) {
        return {Kind::DuplicateImport, std::move(text)};
    }
    static UlvoError NotInBlock(std::string text) {
        return {Kind::NotInBlock, std::move(text)};
    }
    static UlvoError MissingIndex(std::string text) {
        return {Kind::MissingIndex, std::move(text)};
    }
    static UlvoError InvalidArgument(std::string text) {
        // No colon stands before the mark here, so foo gives "invalid argument foo".
        return {Kind::InvalidArgument, std::move(text)};
    }
    static UlvoError InvalidFstring(std::string text) {
        return {Kind::InvalidFstring, std::move(text)};
    }
    static UlvoError RegisterOverflow(std::string text) {
        return {Kind::RegisterOverflow, std::move(text)};
    }
    static UlvoError ClassError(std::string text) {
        return {Kind::ClassError, std::move(text)};
    }
    static UlvoError EventError(std::string text) {
        return {Kind::EventError, std::move(text)};
    }
    static UlvoError InvalidOpcode(std::uint8_t byte) {
        // The std::uint8_t selects the byte alternative. It is shown in decimal, so 0xff gives
        // "invalid opcode byte: 255".
        return {Kind::InvalidOpcode, byte};
    }
    static UlvoError InvalidAssembly(std::string text) {
        return {Kind::InvalidAssembly, std::move(text)};
    }
    static UlvoError NotImplemented(std::string text) {
        return {Kind::NotImplemented, std::move(text)};
    }
    static UlvoError MissingDeploy() {
        // The one-argument constructor is explicit, so the type is spelled out here. The payload
        // stays std::monostate and the message is the template unchanged.
        return UlvoError{Kind::MissingDeploy};
    }
    static UlvoError MissingEnlist() {
        return UlvoError{Kind::MissingEnlist};
    }
    static UlvoError CompilerError(std::string text) {
        // LocatedErrors::to_ulvo_error also returns this kind for an empty list, with the message
        // "compiler error: LocatedErrors is empty".
        return {Kind::CompilerError, std::move(text)};
    }
    static UlvoError MissingSource() {
        return UlvoError{Kind::MissingSource};
    }
    static UlvoError IgnoredValue(std::string text) {
        return {Kind::IgnoredValue, std::move(text)};
    }
    static UlvoError NotDispersed(std::string text) {
        // The template puts the text between single quotes, so it should be the bare variable
        // name: x gives "Can't store a non-dispersable value into variable 'x'", followed by the
        // advice.
        return {Kind::NotDispersed, std::move(text)};
    }
    static UlvoError NotDispersedAppend(std::string text) {
        return {Kind::NotDispersedAppend, std::move(text)};
    }
    static UlvoError DispersePrimitive() {
        return UlvoError{Kind::DispersePrimitive};
    }
    static UlvoError DisperseAppendPrimitive() {
        return UlvoError{Kind::DisperseAppendPrimitive};
    }
    static UlvoError DispersePointer() {
        return UlvoError{Kind::DispersePointer};
    }
    static UlvoError DisperseIntoStorable(std::string text) {
        // The message differs from that of GatherIntoStorable only in its verb; the text is again
        // a bare variable name that the template quotes.
        return {Kind::DisperseIntoStorable, std::move(text)};
    }
    static UlvoError VariableNotStorable(std::string text) {
        // The counterpart of VariableStorable: this one reports that the pointer-to-storable
        // declaration is missing, that one that it is there.
        return {Kind::VariableNotStorable, std::move(text)};
    }
    static UlvoError VariableStorable(std::string text) {
        return {Kind::VariableStorable, std::move(text)};
    }
    static UlvoError ValueNotStorable(std::string text) {
        return {Kind::ValueNotStorable, std::move(text)};
    }
    static UlvoError ManifestError(std::string text) {
        return {Kind::ManifestError, std::move(text)};
    }
    static UlvoError SyntaxError(std::string text) {
        return {Kind::SyntaxError, std::move(text)};
    }
    static UlvoError MissingState(std::string text) {
        return {Kind::MissingState, std::move(text)};
    }
    static UlvoError StateLoaded(std::string text) {
        return {Kind::StateLoaded, std::move(text)};
    }
    static UlvoError GatherPrimitive() {
        return UlvoError{Kind::GatherPrimitive};
    }
    static UlvoError GatherNotStorable() {
        return UlvoError{Kind::GatherNotStorable};
    }
    static UlvoError GatherIntoStorable(std::string text) {
        return {Kind::GatherIntoStorable, std::move(text)};
    }
    static UlvoError PrivateObject(std::string text) {
        // The message tells the user to add the pub keyword, so the text should identify the
        // object that lacks it.
        return {Kind::PrivateObject, std::move(text)};
    }
    static UlvoError InvalidUlvoVersion(std::string text) {
        // Carries its detail as plain text. VersionError below is a separate kind that holds a
        // whole ::ulvo::VersionError, so errors of the two kinds never compare equal.
        return {Kind::InvalidUlvoVersion, std::move(text)};
    }
    static UlvoError InvalidInstruction(std::string text) {
        return {Kind::InvalidInstruction, std::move(text)};
    }
    static UlvoError NotImplementedInUlvoVersion(std::string in_use, std::string implemented_in) {
        // The first text is the version in use, the second the one that has the feature: 0.3.2 and
        // 0.4.0 give "not implemented in ULVO v0.3.2, implemented in v0.4.0". The template writes
        // the v, so neither text should begin with one.
        return {Kind::NotImplementedInUlvoVersion,
                Texts{std::move(in_use), std::move(implemented_in)}};
    }
    // Inside the class this function hides the type of the same name, which is why the type is
    // written ::ulvo::VersionError here. LocatedErrors::from_error_text builds its error through
    // this constructor.
    static UlvoError VersionError(::ulvo::VersionError error) {
        return {Kind::VersionError, std::move(error)};
    }
    static UlvoError InterfaceError(std::string text) {
        return {Kind::InterfaceError, std::move(text)};
    }
    static UlvoError NotMutable(std::string text) {
        return {Kind::NotMutable, std::move(text)};
    }
    static UlvoError SlotOverflow(std::string text) {
        return {Kind::SlotOverflow, std::move(text)};
    }

    // Builds a variant that carries one text; the kind must be one that does.
    static UlvoError with_text(Kind kind, std::string text);

    // Decides which getter is valid: byte() for InvalidOpcode, counts() for InvalidArrayLength,
    // texts() for NotImplementedInUlvoVersion and version_error() for VersionError.
    Kind kind() const {
        return kind_;
    }
    // Gives the shape for a kind without needing an error, so that a kind chosen at run time can
    // be tested before with_text, which ends in fatal for any shape but Text.
    static UlvoErrorPayload payload_of(Kind kind);

    // The carried text of a one-text variant, else empty.
    std::string_view text() const;
    // The carried values of the other shapes; asking a variant of another shape is a fault.
    std::uint8_t byte() const;
    std::pair<std::size_t, std::size_t> counts() const;
    // The views point into this error: copy the texts if they must outlive it, and do not keep
    // views taken from a temporary.
    std::pair<std::string_view, std::string_view> texts() const;
    const ::ulvo::VersionError& version_error() const;

    // Display text: the variant's message with its carried values.
    std::string message() const;
    // Appends and leaves what the string already holds, which lets LocatedError put a file name
    // before the message and a position after it.
    void write_message(std::string& out) const;
    // Debug form: variant name, then the carried values in parentheses.
    std::string debug() const;
    // Points to static text, so the view stays valid after the error is gone.
    static std::string_view name(Kind kind);

    // A located copy (ulvo/errors/located_error.h); row 0 and column 0 count as no position.
    LocatedError locate(const velk::ast::Location& at) const;

    // Defined once in the library: the payload's copies and moves are costly to instantiate.
    UlvoError(const UlvoError&);
    // Being noexcept lets a growing std::vector of UlvoError move its elements instead of copying
    // their strings. The source keeps its kind but holds moved-from values, so assign to it before
    // reading it again.
    UlvoError(UlvoError&&) noexcept;
    UlvoError& operator=(const UlvoError&);
    UlvoError& operator=(UlvoError&&) noexcept;
    ~UlvoError();
    // Compares the kind and the payload: DuplicateName and InvalidType with the same text are
    // different errors.
    bool operator==(const UlvoError&) const;

private:
    // A named pair, so that the visitors and std::get_if select it by type and the two numbers
    // cannot be mistaken for each other when read.
    struct Counts {
        std::size_t expected;
        std::size_t actual;
        bool operator==(const Counts&) const = default;
    };
    // Owns both strings. Being a type apart from std::string, it keeps two-text variants out of
    // text().
    struct Texts {
        std::string first;
        std::string second;
        bool operator==(const Texts&) const = default;
    };
    using Payload = std::variant<std::monostate, std::string, std::uint8_t, Counts, Texts,
                                 ::ulvo::VersionError>;

    // Only for kinds that carry nothing: the payload defaults to std::monostate, its first
    // alternative. With a Text kind the message would show the template with its "{}" unfilled.
    explicit UlvoError(Kind kind) : kind_(kind) {}
    // Does not check that the payload fits the kind. with_text tests this beforehand, and the
    // named constructors have to get the pairing right themselves.
    UlvoError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    // Belongs together with payload_: the name and the template follow the kind, while the
    // inserted values follow the payload, so changing one alone would mix two errors.
    Kind kind_;
    Payload payload_;
};

std::ostream& operator<<(std::ostream& os, const UlvoError& error);

} // namespace ulvo

// Inherits the parser for std::string_view, so width and alignment, as in {:>40}, apply to the
// whole message.
template <> struct fmt::formatter<ulvo::UlvoError> : fmt::formatter<std::string_view> {
    template <typename Ctx> auto format(const ulvo::UlvoError& e, Ctx& ctx) const {
        // The temporary string lives until the end of the full expression, by which time its text
        // has been written out.
        return fmt::formatter<std::string_view>::format(e.message(), ctx);
    }
};
