#pragma once

// The tool's way into the runtime library: encode the logics, actors and interactions of one
// call, call the entry point of the first logic's engine generation, copy back the texts.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "support/hex.h"
#include "ulvo/execute/interaction.h"
#include "ulvo/execute/records.h"

namespace ulvo::execute {

struct RunResult {
    std::string result;
    std::string logic_states;
    std::string actor_states;
    std::string asset_store;
    // The logic and actor states read from their hex, where the runtime gave them as hex
    // digits: their texts are then left empty. A later call reads into the same bytes again
    // once nothing holds them.
    std::shared_ptr<const zorn::Bytes> logic_bytes{};
    std::shared_ptr<const zorn::Bytes> actor_bytes{};
};

// The asset store's zorn form, as the environment keeps it.
struct AssetStore {
    zorn::Bytes bytes;
};

// Appends the lowercase hex of the zorn list of the items, as lists cross to the runtime
// library, to `out`; the list is encoded in `buf`, emptied first, so that a caller may keep
// both and their room across calls.
template <class T>
void append_hex_list(std::string& out, zorn::ZornWriteBuffer& buf, const std::vector<T>& items) {
    buf.clear();
    buf.write_pack();
    buf.write_load();
    for (const T& item : items) {
        item.write(buf);
    }
    buf.repack();
    velk::support::append_hex(out, buf.head());
    velk::support::append_hex(out, buf.body());
}

template <class T> std::string hex_list(const std::vector<T>& items) {
    auto buf = zorn::ZornWriteBuffer::with_capacity(256);
    std::string out;
    append_hex_list(out, buf, items);
    return out;
}

tl::expected<RunResult, std::string> run(const std::vector<LogicWithDisk>& logics,
                                         const std::vector<ActorWithDisk>& actors,
                                         const std::vector<IxnWithHash>& ixns,
                                         const std::optional<AssetStore>& assets,
                                         const AccessControl& access);

} // namespace ulvo::execute
