#pragma once

// The lab's errors. The display text, in red, is all a user ever sees of one.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace velklab {

enum class LabErrorKind : std::uint8_t {
    VarNotFound,
    HttpError,
    UserAlreadyExists,
    UserNotFound,
    DeserializationError,
    UnknownSchemaType,
    ManifestZornToBytes,
    ManifestDezornize,
    EntryNotFound,
    CacheInitError,
    MemoryTypeMismatch,
    InvalidMemoryKey,
    CallDataError,
    DecodeError,
    InteractionError,
    VarNameUsed,
    ProjectFileError,
    CompileFailed,
    StateFieldsError,
    UnsupportedFileFormat,
    SenderNotConfigured,
    WrongLogicName,
    /// A finished message of its own, printed unchanged.
    Message,
    /// A finished message that no lab operation raises.
    Other,
    ArridxConversion,
    ClsfldConversion,
    FuelParse,
    MissingSenderOrBasefuel,
    MissingSender,
    MemVarSuffix,
    NoFieldNamed,
    ClassNotFound,
    InvalidFieldPath,
    FieldTypeMismatch,
    ZornHashError,
    TopicTypeNotSupported,
    ProjectManifestError,
    NotImplemented,
};

inline constexpr std::size_t kLabErrorKinds = 38;

class LabError {
public:
    LabError(LabErrorKind kind, std::string first = {}, std::string second = {})
        : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

    /// A finished message printed as it is.
    static LabError message(std::string text) {
        return LabError(LabErrorKind::Message, std::move(text));
    }

    LabErrorKind kind() const { return kind_; }
    /// The first payload text (message, name or field).
    const std::string& first() const { return first_; }
    /// The second payload text (scope or declared type).
    const std::string& second() const { return second_; }

    /// The red display text.
    std::string display() const;

    bool operator==(const LabError&) const = default;

private:
    LabErrorKind kind_;
    std::string first_;
    std::string second_;
};

std::ostream& operator<<(std::ostream& out, const LabError& error);

} // namespace velklab
