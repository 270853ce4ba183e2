#pragma once

// The entry-point driver of the generations that take logics, actors and an asset store
// (the 050 form): decode the texts, build the generation's session, run every interaction,
// encode what came out. A generation supplies its records and a session; the steps, their
// error prefixes and the result block live here once.
//
// A generation `G` provides:
//   G::LogicRecord, G::ActorRecord, G::Ixn  records read from the argument texts; the first
//       two have `id()` and `table()` (the disk's table, null without a disk), the logic
//       record `name()`;
//   G::kTakesAccessControl, G::AccessPolicies  whether a seventh argument is read, into what;
//   G::Session  built from the first interaction and the origin, with the steps
//       `assets(bytes or none)`, `spawn(logic)`, `access(policies)`, `add(actor)`,
//       `run(ixn, target)`, each returning its refusal text, then `results()` (the result
//       list's hex or a zorn error text) and `asset_store()`.

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/error_result.h"
#include "ulvo/runtime/common/format.h"
#include "ulvo/runtime/entry/entry.h"
#include "ulvo/runtime/entry/records.h"
#include "ulvo/runtime/zorn/dezornizer.h"
#include "ulvo/runtime/zorn/older.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::entry {

// A NUL-terminated text in the C allocator's memory, as a block hands it out; an allocation
// failure ends the process.
class CText {
public:
    CText() = default;
    explicit CText(std::string_view text);
    CText(CText&& other) noexcept
        : text_(std::exchange(other.text_, nullptr)), size_(other.size_) {}
    CText& operator=(CText&& other) noexcept {
        std::swap(text_, other.text_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~CText() { std::free(text_); }

    // The hex digits of the bytes, written straight into the text.
    static CText hex_of(std::span<const uint8_t> bytes);

    std::string_view view() const { return text_ ? std::string_view(text_, size_) : ""; }
    // The text for the block, an empty one made where there is none.
    char* release() &&;

private:
    static char* allocate(std::size_t size);

    char* text_ = nullptr;
    std::size_t size_ = 0;
};

// The texts of a 050-form block while the entry point fills them.
struct Block050 {
    std::string result;
    CText logic_states;
    CText actor_states;
    std::string asset_store;
};

// A call's event log in the 0.5.0 form, the messages moved out.
template <class Logs> std::vector<Event050> events_050(Logs& log) {
    std::vector<Event050> out;
    out.reserve(log.size());
    for (auto& m : log) {
        out.push_back(Event050{std::move(m.Topics),
                               m.Values ? std::move(*m.Values) : zorn::Document{}, m.ActorID,
                               m.LogicID});
    }
    return out;
}

// The texts of a 040-form block while the entry point fills them.
struct Block040 {
    std::string result;
    std::string logic_state;
    std::string sender_state;
};

// The block with the C allocator, holding the texts or their copies; an allocation failure
// ends the process.
return_result_050* allocate_block(Block050&& texts);
return_result* allocate_block(const Block040& texts);
void release_block(return_result_050* block);
void release_block(return_result* block);

// Hex digits of either case, two a byte, no prefix; the error is the decoder's text.
tl::expected<Bytes, std::string> decode_hex(std::string_view text);
// As `decode_hex`, into bytes the thread keeps from call to call, which hold until its next
// use: a call's large texts take no fresh memory.
tl::expected<std::span<const uint8_t>, std::string> decode_hex_scratch(std::string_view text);
std::string encode_hex(std::span<const uint8_t> bytes);

// The hex of the zorn list of results, or the zorn error's text.
template <class R>
tl::expected<std::string, std::string> results_hex(const std::vector<R>& results) {
    auto bytes = zorn::Zornize(results);
    if (!bytes) {
        return tl::unexpected(bytes.error().text());
    }
    return encode_hex(*bytes);
}

// Hex-decodes the text and reads one T with the codec's decoder, each failure after its
// prefix.
template <class T, class Codec = zorn::CurrentCodec>
tl::expected<T, std::string> decode_arg(std::string_view text, std::string_view hex_prefix,
                                        std::string_view zorn_prefix) {
    // Every value read is a copy: the bytes are the thread's scratch.
    auto bytes = decode_hex_scratch(text);
    if (!bytes) {
        return tl::unexpected(std::string(hex_prefix) + bytes.error());
    }
    T out{};
    tl::expected<void, zorn::Error> r;
    if constexpr (Codec::older) {
        r = zorn::older::Dezornize(&out, *bytes);
    } else {
        r = zorn::Dezornize(&out, *bytes);
    }
    if (!r) {
        return tl::unexpected(std::string(zorn_prefix) + r.error().text());
    }
    return out;
}

// 32 bytes from the secure random source: the identifiers and addresses a call makes up.
Bytes32 random_bytes32();

// The sender of the one-logic entry points: up to 64 hex digits fill the 32 bytes from the
// first one, an empty text is a random one; a refusal follows "Invalid sender address: ".
tl::expected<Bytes32, std::string> decode_sender(std::string_view text);

// Room for n bytes that the thread keeps from call to call, held until its next use.
uint8_t* scratch_room(std::size_t n);

// The hex of a Pack of the records' disks, each in its zorn form (an absent disk as an empty
// one), written straight from the tables.
template <class R> CText disks_text(const std::vector<R>& records) {
    using zorn::detail::PackSize;
    std::vector<DiskZornForm> forms;
    forms.reserve(records.size());
    PackSize all;
    for (const R& r : records) {
        const DiskZornForm& f = forms.emplace_back(r.table());
        all.add(f.wire(), f.size());
    }
    const std::size_t size = 1 + all.total();
    uint8_t* const start = scratch_room(size);
    uint8_t* out = start;
    *out++ = static_cast<uint8_t>(zorn::WireType::Pack);
    out = zorn::put_varint(out, all.header());
    uint64_t offset = 0;
    for (const DiskZornForm& f : forms) {
        out = zorn::put_varint(out, (offset << 4) | static_cast<uint64_t>(f.wire()));
        offset += f.size();
    }
    for (const DiskZornForm& f : forms) {
        out = f.write(out);
    }
    return CText::hex_of({start, static_cast<std::size_t>(out - start)});
}

// "Invalid origin identifier, expected 32 bytes, got %d" unless 64 digits, then the decoder's
// refusal after "Invalid origin identifier: ".
tl::expected<Bytes32, std::string> decode_origin(std::string_view text);

// The texts of the arguments, as the entry point read them.
struct Args050 {
    std::string_view logics;
    std::string_view actors;
    std::string_view interactions;
    std::string_view origin;
    std::string_view logic_name;
    std::string_view asset_store;
    std::string_view access_control;
};

// Which states as they came in belong in the block, should a step fail.
struct StatesAsSent {
    bool logics = false;
    bool actors = false;
};

// The steps of the 050-form entry points after the logics and actors are read.
template <class G, class Fail>
void run_050_steps(const Args050& a, Block050& out, std::vector<typename G::LogicRecord>& logics,
                   std::vector<typename G::ActorRecord>& actors, StatesAsSent& pending,
                   Fail& fail) {
    std::optional<Bytes> assets;
    if (!a.asset_store.empty()) {
        auto bytes = decode_hex(a.asset_store);
        if (!bytes) {
            return fail("Asset store decode: " + bytes.error());
        }
        assets = std::move(*bytes);
    }
    auto ixns = decode_arg<std::vector<typename G::Ixn>>(a.interactions,
                                                         "Ixns decode: ", "Ixns dezornize: ");
    if (!ixns) {
        return fail(std::move(ixns.error()));
    }
    if (ixns->empty()) {
        return fail("No interactions to run");
    }
    auto origin = decode_origin(a.origin);
    if (!origin) {
        return fail(std::move(origin.error()));
    }

    typename G::Session session(ixns->front(), *origin);
    if (auto r = session.assets(assets); !r) {
        return fail("Dezornize asset store: " + r.error());
    }
    Bytes32 target = logics.front().id();
    for (const auto& l : logics) {
        if (!a.logic_name.empty() && l.name() == a.logic_name) {
            target = l.id();
        }
    }
    for (auto& l : logics) {
        if (auto r = session.spawn(l); !r) {
            return fail(
                format("Spawn logic %v error: %v", std::span<const uint8_t>(l.id()), r.error()));
        }
    }
    if constexpr (G::kTakesAccessControl) {
        auto policies = decode_arg<typename G::AccessPolicies>(
            a.access_control, "Access control decode: ", "Access control dezornize: ");
        if (!policies) {
            return fail(std::move(policies.error()));
        }
        session.access(std::move(*policies));
    }
    for (auto& actor : actors) {
        if (auto r = session.add(actor); !r) {
            return fail(std::move(r.error()));
        }
    }
    for (auto& ixn : *ixns) {
        if (auto r = session.run(ixn, target); !r) {
            return fail("NewAction error: " + r.error());
        }
    }

    auto results = session.results();
    if (!results) {
        return fail("Zornize result error: " + results.error());
    }
    out.logic_states = disks_text(logics);
    out.actor_states = disks_text(actors);
    pending = {};
    out.asset_store = session.asset_store();
    out.result = std::move(*results);
}

// The hex of the Pack of the disks of the records a text holds, as the records read from it
// are zornized; the texts have been read once already.
template <class R> CText disks_text_of(std::string_view text) {
    auto records = decode_arg<std::vector<R>>(text, {}, {});
    if (!records) {
        return {};
    }
    return disks_text(*records);
}

template <class G> void run_050_form(const Args050& a, Block050& out) {
    // From the point at which the states as they came in belong in the block, they are made
    // only when a later step fails: a call that succeeds replaces them with the states after.
    // A disk zornizes without fail, and the texts read the same again.
    StatesAsSent pending;
    const auto states_as_sent = [&] {
        if (pending.logics) {
            out.logic_states = disks_text_of<typename G::LogicRecord>(a.logics);
        }
        if (pending.actors) {
            out.actor_states = disks_text_of<typename G::ActorRecord>(a.actors);
        }
        pending = {};
    };
    auto fail = [&](std::string text) {
        states_as_sent();
        out.result = std::move(text);
    };

    auto logics = decode_arg<std::vector<typename G::LogicRecord>>(
        a.logics, "Logics decode: ", "Dezornize logics: ");
    if (!logics) {
        return fail(std::move(logics.error()));
    }
    if (logics->empty()) {
        return fail("Missing logics");
    }
    pending.logics = true;

    auto actors = decode_arg<std::vector<typename G::ActorRecord>>(
        a.actors, "Actors decode: ", "Dezornize actors: ");
    if (!actors) {
        return fail(std::move(actors.error()));
    }
    pending.actors = true;
    try {
        run_050_steps<G>(a, out, *logics, *actors, pending, fail);
    } catch (...) {
        states_as_sent();
        throw;
    }
}

// Runs an entry point's body on the block's texts, then hands out their copies; a fault that
// escapes the engine comes back as a text in `result`, never across the C boundary.
template <class Block, class Body> auto guarded(Block texts, Body&& body) {
    try {
        body(texts);
    } catch (const std::exception& e) {
        texts.result = std::string("Internal fault: ") + e.what();
    } catch (...) {
        texts.result = "Internal fault: unknown";
    }
    return allocate_block(std::move(texts));
}

} // namespace ulvo::runtime::entry
