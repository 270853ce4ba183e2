// Run032: the entry point of the 0.3.2 engine. One logic, one sender, their states as separate
// texts; the states come back in the state-driver form.

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ulvo/runtime/entry/driver.h"
#include "ulvo/runtime/entry/host080.h"
#include "ulvo/runtime/v032/instance.h"

namespace ulvo::runtime::entry {

namespace {

namespace v3 = v032;
using zorn::older::Dezornizer;

constexpr std::string_view kVersion032 = "0.3.2";

bool same(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Accepts exactly the built-in message, signature and key that every mock service shares.
class MockCryptoDriver final : public v3::drivers::Cryptography {
public:
    bool ValidateSignature(std::span<const uint8_t> sig) const override {
        return same(sig, mock_signature());
    }
    Result<bool> VerifySignature(std::span<const uint8_t> msg, std::span<const uint8_t> sig,
                                 std::span<const uint8_t> pub) const override {
        return same(sig, mock_signature()) && same(msg, mock_message()) && same(pub, mock_key());
    }
};

// The state-driver form of a state text's bytes. The tool sends a state as a disk: a pack of
// one 32-byte owner and the owner's slot pack, told from the driver form (whose second element
// is the logic id text) by its second element. A disk becomes the owner's state under
// `logic_id`; any other bytes are left for the driver's own reader.
Result<Bytes> driver_form(const Bytes& bytes, std::string_view logic_id) {
    auto top = zorn::older::NewDezornizer(bytes);
    if (!top) {
        return bytes;
    }
    auto pack = top->DezornizePacked();
    if (!pack) {
        return bytes;
    }
    Dezornizer probe = *pack;
    if (!probe.DezornizeAny() || !probe.DezornizePacked()) {
        return bytes;
    }
    auto owner = pack->DezornizeBytes();
    if (!owner) {
        return pass(owner.error());
    }
    if (!*owner || (*owner)->size() != 32) {
        return tl::unexpected(plain_error("invalid address: not 32 bytes"));
    }
    auto slots = pack->DezornizeAny();
    if (!slots) {
        return pass(slots.error());
    }
    if (!pack->Done()) {
        return tl::unexpected(plain_error("state disk holds more than one owner"));
    }
    zorn::Zornizer z;
    z.ZornizeBytes(**owner);
    z.ZornizeString(logic_id);
    if (auto r = z.ZornizeAny(*slots); !r) {
        return pass(r.error());
    }
    return z.Packed();
}

// Fills the driver from a non-empty state text, in either form.
tl::expected<void, std::string> read_state(v3::state::DebugStateDriver& driver,
                                           std::string_view text, std::string_view logic_id,
                                           std::string_view hex_prefix,
                                           std::string_view zorn_prefix) {
    if (text.empty()) {
        return {};
    }
    auto bytes = decode_hex(text);
    if (!bytes) {
        return tl::unexpected(std::string(hex_prefix) + bytes.error());
    }
    auto form = driver_form(*bytes, logic_id);
    if (!form) {
        return tl::unexpected(std::string(zorn_prefix) + form.error().message());
    }
    auto d = zorn::older::NewDezornizer(*form);
    if (!d) {
        return tl::unexpected(std::string(zorn_prefix) + d.error().text());
    }
    if (auto r = driver.Dezornize(*d); !r) {
        return tl::unexpected(std::string(zorn_prefix) + r.error().message());
    }
    return {};
}

tl::expected<std::string, std::string> state_hex(const v3::state::DebugStateDriver& driver) {
    auto z = driver.Zornize();
    if (!z) {
        return tl::unexpected(z.error().message());
    }
    return encode_hex(z->Packed());
}

std::vector<Event032> events_032(v3::drivers::EventStream& stream) {
    std::vector<Event032> out;
    out.reserve(stream.Count());
    for (const v3::drivers::Event& e : stream.GetAll()) {
        out.push_back(Event032{e.Address, e.Topics, e.Data});
    }
    return out;
}

struct Args032 {
    std::string_view artifact;
    std::string_view interactions;
    std::string_view sender;
    std::string_view logic_name;
    std::string_view logic_state;
    std::string_view sender_state;
};

// Fills `out.result` with the results or the failing step's text; the two states are replaced
// only once all three outputs are encoded.
void run_032(const Args032& a, Block040& out) {
    auto fail = [&](std::string text) { out.result = std::move(text); };

    auto art_bytes = decode_hex(a.artifact);
    if (!art_bytes) {
        return fail("Artifact decode: " + art_bytes.error());
    }
    auto art = v3::logic::NewArtifact(*art_bytes);
    if (!art) {
        return fail("Artifact create: " + art.error().message());
    }
    auto ixns = decode_arg<std::vector<IxnDriver032>, zorn::OlderCodec>(
        a.interactions, "Ixns decode: ", "Ixns dezornize: ");
    if (!ixns) {
        return fail(std::move(ixns.error()));
    }
    auto sender = decode_sender(a.sender);
    if (!sender) {
        return fail(std::move(sender.error()));
    }

    const std::string logic_id(a.logic_name);
    v3::state::DebugStateDriver sender_state(logic_id, *sender);
    if (auto r =
            read_state(sender_state, a.sender_state, logic_id,
                       "Sender state hex decoding error: ", "Sender state dezornizing error: ");
        !r) {
        return fail(std::move(r.error()));
    }
    v3::state::DebugStateDriver logic_state(logic_id, random_bytes32());
    if (auto r = read_state(logic_state, a.logic_state, logic_id,
                            "Logic state hex decoding error: ", "Logic state dezornizing error: ");
        !r) {
        return fail(std::move(r.error()));
    }

    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Each call burns within its own fuel limit; FuelUsed counts the run's burns so far.
    v3::drivers::CallFuelTank tank;
    MockCryptoDriver crypto;
    v3::drivers::DebugEventStreamDriver events;
    v3::drivers::DebugEnvDriver env("VelkCluster", static_cast<uint64_t>(now));
    const v3::Library library{v3::NewInstructionSet(), v3::NewBuiltinSet()};
    auto instance = v3::NewInstance(library, *art, logic_state, tank, env, &crypto, events);

    std::vector<CallResultWithEvents032> results;
    results.reserve(ixns->size());
    for (IxnDriver032& ixn : *ixns) {
        v3::drivers::DebugIxnDriver driver(std::move(ixn.Kind), ixn.Hash, std::move(ixn.FuelPrice),
                                           ixn.FuelLimit, std::move(ixn.Callsite),
                                           std::move(ixn.Calldata));
        // A failed call changes neither state: what it wrote is put back.
        logic_state.BeginJournal();
        sender_state.BeginJournal();
        tank.Refill(driver.FuelLimit());
        auto r = instance->Call(driver, sender_state);
        if (!r) {
            return fail("PerformCall error: " + r.error().message());
        }
        logic_state.EndJournal(!r->ErrData);
        sender_state.EndJournal(!r->ErrData);
        std::vector<Event032> emitted = events_032(events);
        (void)events.Reset();
        results.push_back(CallResultWithEvents032{std::string(kVersion032), r->FuelUsed,
                                                  std::move(r->OutData), std::move(r->ErrData),
                                                  std::move(emitted)});
    }

    auto result_text = results_hex(results);
    if (!result_text) {
        return fail("Zornize result error: " + result_text.error());
    }
    auto logic_text = state_hex(logic_state);
    if (!logic_text) {
        return fail("Zornize logic state error: " + logic_text.error());
    }
    auto sender_text = state_hex(sender_state);
    if (!sender_text) {
        return fail("Zornize sender state error: " + sender_text.error());
    }
    out.result = std::move(*result_text);
    out.logic_state = std::move(*logic_text);
    out.sender_state = std::move(*sender_text);
}

} // namespace

} // namespace ulvo::runtime::entry

extern "C" return_result* Run032(const char* artifact, const char* interactions, const char* sender,
                                 const char* logic_name, const char* logic_state,
                                 const char* sender_state) {
    using namespace ulvo::runtime::entry;
    auto text = [](const char* p) {
        return p != nullptr ? std::string_view(p) : std::string_view();
    };
    const Args032 args{text(artifact),   text(interactions), text(sender),
                       text(logic_name), text(logic_state),  text(sender_state)};
    // Until the last step the states are copies of the caller's own texts.
    Block040 texts{{}, std::string(args.logic_state), std::string(args.sender_state)};
    return guarded(std::move(texts), [&](Block040& out) { run_032(args, out); });
}
