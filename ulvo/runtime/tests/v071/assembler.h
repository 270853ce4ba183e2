#pragma once

// A test-only assembler for form-060 artifacts: elements are appended and named in the
// directory, then the whole record is encoded as the tool would hand it to the engine.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ulvo/runtime/v071/artifact.h"

namespace v071_test {

namespace rt = ulvo::runtime::v071;

class Assembler {
public:
    explicit Assembler(std::string name, std::string kind = "logic") {
        art_.Version = rt::kSupportedArtifactVersion;
        art_.ArtifactKind = std::move(kind);
        art_.Directory.Name = std::move(name);
    }

    // Appends an element and gives its pointer.
    uint64_t element(int64_t kind, std::vector<uint8_t> data, std::vector<uint64_t> deps = {}) {
        auto e = std::make_shared<rt::ArtifactElement>();
        e->Kind = kind;
        e->Deps = std::move(deps);
        e->Data = std::move(data);
        art_.Elements.push_back(std::move(e));
        return art_.Elements.size() - 1;
    }
    // Appends an element stored as null.
    uint64_t absent() {
        art_.Elements.push_back(nullptr);
        return art_.Elements.size() - 1;
    }
    template <class T> uint64_t record(int64_t kind, const T& value) {
        auto bytes = ulvo::runtime::zorn::Zornize(value);
        EXPECT_TRUE(bytes);
        return element(kind, bytes ? *bytes : std::vector<uint8_t>{});
    }

    rt::ArtifactDirectory& directory() { return art_.Directory; }
    rt::BytecodeArtifact& artifact() { return art_; }

    std::vector<uint8_t> encode() const {
        auto bytes = ulvo::runtime::zorn::Zornize(art_);
        EXPECT_TRUE(bytes);
        return bytes ? *bytes : std::vector<uint8_t>{};
    }

private:
    rt::BytecodeArtifact art_;
};

} // namespace v071_test
