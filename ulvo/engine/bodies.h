#pragma once

// The request bodies the engine defines itself, read by the protocol's record rules.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ulvo/protocol/json.h"

namespace ulvo::engine {

struct RegisterUser {
    std::string username;
    std::optional<protocol::Identifier> address;
    ULVO_PROTOCOL_RECORD(RegisterUser)
};

struct Fuel {
    std::uint64_t fuel = 0;
    ULVO_PROTOCOL_RECORD(Fuel)
};

struct Username {
    std::string username;
    ULVO_PROTOCOL_RECORD(Username)
};

struct StorageMutateQuery {
    std::optional<std::string> logic;
    std::optional<std::string> participant;
    ULVO_PROTOCOL_RECORD(StorageMutateQuery)
};

struct CallerConstraintBody {
    std::string kind;
    std::vector<std::string> set;
    ULVO_PROTOCOL_RECORD(CallerConstraintBody)
};

struct GrantStorageMutateBody {
    std::string logic;
    std::optional<std::string> participant;
    CallerConstraintBody caller;
    CallerConstraintBody origin;
    ULVO_PROTOCOL_RECORD(GrantStorageMutateBody)
};

} // namespace ulvo::engine
