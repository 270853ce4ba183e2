// Every lab error's display text.
#include <gtest/gtest.h>

#include <sstream>

#include "velklab/aesthetics/colours.h"
#include "velklab/res_handlers/errors.h"

namespace velklab {
namespace {

using K = LabErrorKind;

TEST(LabErrors, EveryDisplayText) {
    struct Case {
        LabError error;
        std::string text;
    } cases[] = {
        {{K::VarNotFound, "x"}, "var x not found!"},
        {{K::VarNotFound, "x", "logic"}, "logic var x not found!"},
        {{K::HttpError, "Request failed: down"}, "HTTP error: Request failed: down"},
        {{K::UserAlreadyExists, "al"}, "user already exists: al"},
        {{K::UserNotFound, "al"}, "user not found: al"},
        {{K::DeserializationError, "m"}, "deserialization error: m"},
        {{K::UnknownSchemaType}, "Unknown schema type"},
        {{K::ManifestZornToBytes, "m"}, "failed to convert manifest zorn string to bytes m"},
        {{K::ManifestDezornize, "m"}, "failed to dezornize manifest m"},
        {{K::EntryNotFound, "Logic 'a' not found"}, "Logic 'a' not found"},
        {{K::CacheInitError, "Unexpected schema for users"}, "Unexpected schema for users"},
        {{K::MemoryTypeMismatch, "m"}, "m"},
        {{K::InvalidMemoryKey, "m"}, "m"},
        {{K::CallDataError, "Failed to parse calldata: x"}, "Failed to parse calldata: x"},
        {{K::DecodeError, "m"}, "m"},
        {{K::InteractionError, "m"}, "m"},
        {{K::VarNameUsed, "a", "Users"},
         "var name a already used in Users. Please use another name"},
        {{K::ProjectFileError, "m"}, "m"},
        {{K::CompileFailed, "x"}, "FAILED to compile x"},
        {{K::StateFieldsError, "m"}, "m"},
        {{K::UnsupportedFileFormat}, "Unsupported file format"},
        {{K::SenderNotConfigured}, "Sender not configured for the environment"},
        {{K::WrongLogicName, "l"}, "Wrong logic name: l"},
        {LabError::message("plain {} text"), "plain {} text"},
        {{K::Other, "m"}, "m"},
        {{K::ArridxConversion, "e"}, "Arridx converting string to u64: e"},
        {{K::ClsfldConversion, "e"}, "Clsfld converting string to u8: e"},
        {{K::FuelParse}, "failed to parse fuel value to u64"},
        {{K::MissingSenderOrBasefuel}, "missing sender or basefuel"},
        {{K::MissingSender}, "missing sender"},
        {{K::MemVarSuffix},
         "Invalid syntax: setting suffix is not supported with memory vars `set MEM_VAR value`"},
        {{K::NoFieldNamed, "f"}, "no field named f"},
        {{K::ClassNotFound, "C"}, "class not found: C"},
        {{K::InvalidFieldPath}, "ClassGraph invalid field path"},
        {{K::FieldTypeMismatch, "f", "u64"}, "field 'f' is of type u64 "},
        {{K::ZornHashError, "e"}, "failed to Zorn Hash data e"},
        {{K::TopicTypeNotSupported}, "topic type not supported"},
        {{K::ProjectManifestError, "m"}, "m"},
        {{K::NotImplemented, "conversion of manifest not imeplmented"},
         "conversion of manifest not imeplmented"},
        {{K::EntryNotFound, ""}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), "\x1b[31m" + c.text + "\x1b[0m") << c.text;
    }
}

TEST(LabErrors, PayloadBracesAreNotTemplates) {
    EXPECT_EQ(LabError(K::CompileFailed, "{}").display(), "\x1b[31mFAILED to compile {}\x1b[0m");
    EXPECT_EQ(LabError(K::VarNameUsed, "{}", "x").display(),
              "\x1b[31mvar name {} already used in x. Please use another name\x1b[0m");
}

TEST(LabErrors, WrappedErrorKeepsItsColours) {
    LabError inner(K::CallDataError, "Failed to parse calldata: bad");
    LabError outer(K::InteractionError, inner.display());
    EXPECT_EQ(outer.display(), "\x1b[31m\x1b[31mFailed to parse calldata: bad\x1b[0m\x1b[0m");
    EXPECT_EQ(aesthetics::remove_aesthetics(outer.display()), "Failed to parse calldata: bad");
    std::ostringstream out;
    out << inner;
    EXPECT_EQ(out.str(), inner.display());
}

} // namespace
} // namespace velklab
