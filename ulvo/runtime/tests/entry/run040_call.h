#pragma once

// Calling Run040 as the tool does: every argument a text, the block read back with the
// runtime codec into records of the tool's shape.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/hex.h"
#include "ulvo/runtime/common/error_result.h"
#include "ulvo/runtime/entry/entry.h"
#include "ulvo/runtime/entry/records.h"
#include "ulvo/runtime/tests/entry/tool_result.h"
#include "ulvo/runtime/tests/v040/logic.h"

namespace run040_test {

namespace rt = ulvo::runtime;
namespace zorn = ulvo::runtime::zorn;
using rt::Bytes32;
using Bytes = std::vector<uint8_t>;
using ScopeMap = std::map<Bytes32, std::map<Bytes32, Bytes>>;

using Ixn = rt::entry::IxnDriver040;

struct Extern {
    std::string name;
    Bytes disk;
};
ULVO_ZORN_RECORD(Extern, ULVO_ZORN_FIELD(name), ULVO_ZORN_FIELD(disk))

struct Event {
    std::vector<Bytes32> topics;
    zorn::Document values;
};
ULVO_ZORN_RECORD(Event, ULVO_ZORN_FIELD(topics), ULVO_ZORN_FIELD(values))

using Result = entry_test::ToolResult<Event>;

inline Bytes32 filled(uint8_t b) {
    Bytes32 out{};
    out.fill(b);
    return out;
}

// The root Run040 keeps every drive's own slots under.
inline Bytes32 fixed_root() {
    Bytes32 r{};
    for (std::size_t i = 0; i < r.size(); ++i) {
        r[i] = static_cast<uint8_t>(i + 1);
    }
    return r;
}

template <class T> Bytes zorn_of(const T& v) {
    auto bytes = zorn::Zornize(v);
    EXPECT_TRUE(bytes) << bytes.error().text();
    return bytes ? *bytes : Bytes{};
}
using entry_test::hex;

inline std::string artifact_hex(const ulvo::runtime::v040::BytecodeArtifact& a) {
    return velk::support::to_hex(a.Encode());
}

struct Out {
    std::string result, logic_state, sender_state;
};

struct Call {
    std::string artifact;
    std::string ixns = hex(std::vector<Ixn>{});
    std::string sender;
    std::string name;
    std::string logic_state;
    std::string sender_state;
    std::string externs;

    Out run() const {
        return_result* b = Run040(artifact.c_str(), ixns.c_str(), sender.c_str(), name.c_str(),
                                  logic_state.c_str(), sender_state.c_str(), externs.c_str());
        // Every text is the library's own, so one release frees the lot.
        EXPECT_NE(b->logic_state, logic_state.c_str());
        EXPECT_NE(b->sender_state, sender_state.c_str());
        Out o{b->result, b->logic_state, b->sender_state};
        ReleaseResult(b);
        return o;
    }
};

// A hex text read as one T.
template <class T> T decoded(const std::string& text) {
    T out{};
    auto bytes = velk::support::from_hex(text);
    if (!bytes) {
        ADD_FAILURE() << "not hex: " << text;
        return out;
    }
    auto r = zorn::Dezornize(&out, *bytes);
    EXPECT_TRUE(r) << r.error().text();
    return out;
}

inline std::vector<Result> results(const std::string& text) {
    return decoded<std::vector<Result>>(text);
}

// A returned state text as a scope map.
inline ScopeMap scopes(const std::string& text) {
    return decoded<ScopeMap>(text);
}

inline Ixn ixn(std::string site, zorn::Document data = {}) {
    Ixn i;
    i.Kind = "invoke";
    i.FuelLimit = 1000;
    i.Callsite = std::move(site);
    i.Calldata = std::move(data);
    return i;
}

} // namespace run040_test
