#pragma once

// The tool's way into the runtime library: encode the logics, actors and interactions of one
// call, call the entry point of the first logic's engine generation, copy back the texts.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "support/hex.h"
#include "zorn/varint.h"
#include "zorn/write_buffer.h"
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

// Sets `out` to the lowercase hex of the zorn list of the items, as lists cross to the runtime
// library; the items are encoded in `buf`, emptied first. A caller may keep both and their room
// across calls: `out` is resized to the text, not emptied first, so that the room it already
// has is written once, not filled and then written.
template <class T>
void hex_list_into(std::string& out, zorn::ZornWriteBuffer& buf, const std::vector<T>& items) {
    // The items go at the root, where their tags take the offsets they take in the list; the
    // list's tag and header are then put in front as closing it would, without moving its
    // data behind them.
    buf.clear();
    for (const T& item : items) {
        item.write(buf);
    }
    const zorn::Bytes& tags = buf.head();
    const zorn::ByteView body = buf.body_view();
    std::uint8_t front[1 + 10];
    front[0] = zorn::nibble(zorn::WireType::Pack);
    const std::uint8_t* front_end = zorn::VarInt::put(static_cast<std::uint64_t>(tags.size()) << 4 |
                                                          zorn::nibble(zorn::WireType::Load),
                                                      front + 1);
    const zorn::ByteView head(front, static_cast<std::size_t>(front_end - front));
    out.resize(2 * (head.size() + tags.size() + body.size()));
    char* at = velk::support::hex_into(head, out.data());
    velk::support::hex_into(body, velk::support::hex_into(tags, at));
}

template <class T> std::string hex_list(const std::vector<T>& items) {
    auto buf = zorn::ZornWriteBuffer::with_capacity(256);
    std::string out;
    hex_list_into(out, buf, items);
    return out;
}

tl::expected<RunResult, std::string> run(const std::vector<LogicWithDisk>& logics,
                                         const std::vector<ActorWithDisk>& actors,
                                         const std::vector<IxnWithHash>& ixns,
                                         const std::optional<AssetStore>& assets,
                                         const AccessControl& access);

} // namespace ulvo::execute
