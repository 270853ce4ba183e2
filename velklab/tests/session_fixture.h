#pragma once

// A session of environment "main" over the recording request object, and identities made
// of one repeated byte.

#include "fake_request.h"
#include "velklab/src/exec_env.h"

namespace velklab::testing {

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
