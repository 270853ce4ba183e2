#pragma once

// The event stream of one logic during one call: messages in publication order, each with
// the actor it concerns, under a lock of its own; and the record in which a call result
// returns them.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime {

template <class M> struct MessageWithRecipient {
    M message;
    std::array<uint8_t, 32> ActorID;
};

struct MessageLog {
    std::vector<std::array<uint8_t, 32>> Topics;
    std::optional<zorn::Document> Values;
    std::array<uint8_t, 32> ActorID;
    std::array<uint8_t, 32> LogicID;
};

template <class M> class Inbox {
public:
    explicit Inbox(const std::array<uint8_t, 32>& logic) : identifier_(logic) {}
    const std::array<uint8_t, 32>& Identifier() const { return identifier_; }
    void Emit(M m, const std::array<uint8_t, 32>& actor) { Publish(std::move(m), actor); }
    void Publish(M m, const std::array<uint8_t, 32>& actor) {
        std::lock_guard lock(mu_);
        messages_.push_back({std::move(m), actor});
    }
    // The messages in publication order; the inbox is left empty.
    std::vector<MessageWithRecipient<M>> DumpMessages() {
        std::lock_guard lock(mu_);
        std::vector<MessageWithRecipient<M>> out;
        out.swap(messages_);
        return out;
    }

private:
    std::mutex mu_;
    std::array<uint8_t, 32> identifier_;
    std::vector<MessageWithRecipient<M>> messages_;
};

} // namespace ulvo::runtime
