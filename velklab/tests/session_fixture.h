#pragma once

// A session of environment "main" over the recording request object, and identities made
// of one repeated byte.

#include "fake_request.h"
#include "velklab/src/exec_env.h"

namespace velklab::testing {

// The request headers that pick environment "main".
inline const ulvo::protocol::Headers kEnv{{"X-Fennik-Environment", "main"}};

// A project file for a module "p" with both targets.
inline const std::string kBrax =
    "[velk]\nversion = \"1\"\n[module]\nname = \"p\"\n"
    "version = \"0.1.0\"\nlicense = []\nrepository = \"\"\nauthors = []\n"
    "[target]\nos = \"velk\"\narch = \"ULVO\"\n"
    "[target.tamsk]\nformat = \"YAML\"\noutput = \"build\"\n"
    "[target.ulvo]\nformat = \"BIN\"\n";

struct Session {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    ExecutionEnvironment env{"main", std::make_unique<FakeRequest>(journal), nullptr,
                             std::make_unique<NoOpStorage>()};
};

inline ulvo::protocol::Identifier ident(std::uint8_t b) {
    ulvo::protocol::Identifier id;
    id.bytes.fill(b);
    return id;
}

inline ulvo::protocol::LogicId logic_id(std::uint8_t b) {
    ulvo::protocol::LogicId id;
    id.bytes.fill(b);
    return id;
}

} // namespace velklab::testing
