/*
 * Builds the red message shown for an error by filling a per-kind template with the error's two
 * payload texts. The templates are looked up by the kind's numeric value, and a compile-time check
 * ties their order to the enum.
 */
#include "velklab/res_handlers/errors.h"

#include <array>

#include "velklab/aesthetics/colours.h"

namespace velklab {

namespace {

using K = LabErrorKind;

struct Row {
    LabErrorKind kind;
    std::string_view text; // "{}" marks the first payload, a second "{}" the second
};

// A row without "{}" ignores the payloads, and a bare "{}" prints the first one unchanged.
constexpr std::array<Row, kLabErrorKinds> kTemplates{{
    {K::VarNotFound, "var {} not found!"},
    {K::HttpError, "HTTP error: {}"},
    {K::UserAlreadyExists, "user already exists: {}"},
    {K::UserNotFound, "user not found: {}"},
    {K::DeserializationError, "deserialization error: {}"},
    {K::UnknownSchemaType, "Unknown schema type"},
    {K::ManifestZornToBytes, "failed to convert manifest zorn string to bytes {}"},
    {K::ManifestDezornize, "failed to dezornize manifest {}"},
    {K::EntryNotFound, "{}"},
    {K::CacheInitError, "{}"},
    {K::MemoryTypeMismatch, "{}"},
    {K::InvalidMemoryKey, "{}"},
    {K::CallDataError, "{}"},
    {K::DecodeError, "{}"},
    {K::InteractionError, "{}"},
    {K::VarNameUsed, "var name {} already used in {}. Please use another name"},
    {K::ProjectFileError, "{}"},
    {K::CompileFailed, "FAILED to compile {}"},
    {K::StateFieldsError, "{}"},
    {K::UnsupportedFileFormat, "Unsupported file format"},
    {K::SenderNotConfigured, "Sender not configured for the environment"},
    {K::WrongLogicName, "Wrong logic name: {}"},
    {K::Message, "{}"},
    {K::Other, "{}"},
    {K::ArridxConversion, "Arridx converting string to u64: {}"},
    {K::ClsfldConversion, "Clsfld converting string to u8: {}"},
    {K::FuelParse, "failed to parse fuel value to u64"},
    {K::MissingSenderOrBasefuel, "missing sender or basefuel"},
    {K::MissingSender, "missing sender"},
    {K::MemVarSuffix,
     "Invalid syntax: setting suffix is not supported with memory vars `set MEM_VAR value`"},
    {K::NoFieldNamed, "no field named {}"},
    {K::ClassNotFound, "class not found: {}"},
    {K::InvalidFieldPath, "ClassGraph invalid field path"},
    {K::FieldTypeMismatch, "field '{}' is of type {} "},
    {K::ZornHashError, "failed to Zorn Hash data {}"},
    {K::TopicTypeNotSupported, "topic type not supported"},
    {K::ProjectManifestError, "{}"},
    {K::NotImplemented, "{}"},
}};

// Also catches a missing row: the array's size is fixed, so a gap at the end is filled with kind
// 0, which does not match its index.
constexpr bool table_in_order() {
    for (std::size_t i = 0; i < kTemplates.size(); ++i) {
        if (static_cast<std::size_t>(kTemplates[i].kind) != i) {
            return false;
        }
    }
    return true;
}
static_assert(table_in_order(), "one template per kind, in declaration order");

// Payloads are appended and not scanned again, so a "{}" inside a payload is printed as it stands.
void fill(std::string& out, std::string_view tmpl, const std::string& first,
          const std::string& second) {
    int slot = 0;
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
            // The counter moves on at each marker: the first takes the first payload, any later
            // one the second. The extra step of the index skips the closing brace.
            out += slot++ == 0 ? first : second;
            ++i;
        } else {
            out += tmpl[i];
        }
    }
}

std::string text_of(const LabError& e) {
    std::string out;
    // The template has one marker, so the second payload, a scope, goes in front: "x" with scope
    // "memory" gives "memory var x not found!". With no scope the text starts at "var".
    if (e.kind() == K::VarNotFound && !e.second().empty()) {
        out += e.second();
        out += ' ';
    }
    fill(out, kTemplates[static_cast<std::size_t>(e.kind())].text, e.first(), e.second());
    return out;
}

} // namespace

std::string LabError::display() const {
    // Colour is added last, around the whole text, and streaming an error prints this same form.
    return aesthetics::paint(aesthetics::RED, text_of(*this));
}

std::ostream& operator<<(std::ostream& out, const LabError& error) {
    return out << error.display();
}

} // namespace velklab
