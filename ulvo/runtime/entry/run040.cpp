// Run040: the entry point of the 0.4.0 engine. One logic, one sender, their states as
// separate texts, and the externs whose storage the logic may read.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ulvo/runtime/entry/driver.h"
#include "ulvo/runtime/entry/host080.h"
#include "ulvo/runtime/v040/machine.h"

namespace ulvo::runtime::entry {

namespace {

namespace v4 = v040;

// Scope to slot to stored bytes: the sender state and an extern's disk.
using ScopeMap = std::map<Bytes32, std::map<Bytes32, Bytes>>;

// One extern as passed in. Name goes into the action binding, Disk is an encoded ScopeMap, and an
// empty Disk means the extern brings no stored slots.
struct ExternalLogic {
    std::string Name;
    Bytes Disk;
};
ULVO_ZORN_RECORD(ExternalLogic, ULVO_ZORN_FIELD(Name), ULVO_ZORN_FIELD(Disk))

constexpr std::string_view kVersion040 = "0.4.0";

// The root every drive of this entry point keeps its own slots under: 1, 2, ... 32.
constexpr Bytes32 kFixedRoot = [] {
    Bytes32 r{};
    for (std::size_t i = 0; i < r.size(); ++i) {
        r[i] = static_cast<uint8_t>(i + 1);
    }
    return r;
}();

// Whether the first callable named `callsite` may use any actor dynamically; callables that
// do not decode are passed over.
bool callsite_dynamic(const v4::BytecodeArtifact& art, std::string_view callsite) {
    for (const auto& e : art.Elements) {
        // Null elements and elements of other kinds are skipped before decoding, so e->Data is
        // only read as a callable when its kind says so.
        if (!e || e->Kind != static_cast<int64_t>(v4::ArtifactElementKind::Callable)) {
            continue;
        }
        v4::DefinedCallable c;
        if (!zorn::Dezornize(&c, e->Data)) {
            continue;
        }
        // The first decodable match decides, even if a later callable has the same name.
        if (c.Name == callsite) {
            return c.Access.any();
        }
    }
    // An unknown callsite counts as not dynamic, so its interaction gets a static origin.
    return false;
}

// The inbox's messages from position `from` on, which then moves past them: each
// interaction's record carries the events of that interaction alone.
std::vector<Event040> events_040(const v4::events::Inbox& inbox, std::size_t& from) {
    // The messages land in a local vector, which is why their topics and values can be moved out
    // below. With `from` at 2 and five messages, positions 2, 3 and 4 are returned and `from`
    // becomes 5.
    std::vector<v4::events::Message> all = inbox.Messages();
    std::vector<Event040> out;
    for (std::size_t i = from; i < all.size(); ++i) {
        v4::events::Message& m = all[i];
        // A message without values still yields an event, with an empty Document in their place.
        out.push_back(Event040{std::move(m.body.Topics),
                               m.body.Values ? std::move(*m.body.Values) : zorn::Document{}});
    }
    from = all.size();
    return out;
}

template <class T> tl::expected<std::string, std::string> zorn_hex(const T& v) {
    auto z = v.Zornize();
    if (!z) {
        return tl::unexpected(z.error().text());
    }
    return encode_hex(z->Bytes());
}

// Views into the caller's strings, not copies: the caller's buffers must stay alive until run_040
// returns.
struct Args040 {
    std::string_view artifact;
    std::string_view interactions;
    std::string_view sender;
    std::string_view logic_state;
    std::string_view sender_state;
    std::string_view externs;
};

// Fills `out.result` with the results or the failing step's text; the two states are replaced
// only once all three outputs are encoded.
void run_040(const Args040& a, Block040& out) {
    // Since fail returns void, `return fail(...)` stores the text and leaves in one step. It
    // touches only out.result, so the states that Run040 copied in stay as they were.
    auto fail = [&](std::string text) { out.result = std::move(text); };

    auto art_bytes = decode_hex(a.artifact);
    if (!art_bytes) {
        return fail("Artifact decode: " + art_bytes.error());
    }
    auto art = v4::NewBytecodeArtifact(*art_bytes);
    if (!art) {
        return fail("Artifact create: " + art.error().message());
    }
    auto ixns =
        decode_arg<std::vector<IxnDriver040>>(a.interactions, "Ixns decode: ", "Ixns dezornize: ");
    if (!ixns) {
        return fail(std::move(ixns.error()));
    }
    auto sender = decode_sender(a.sender);
    if (!sender) {
        return fail(std::move(sender.error()));
    }

    std::shared_ptr<v4::storage::MemoryDisk> logic_disk;
    // Empty text means no earlier state and starts an empty disk; text that is present but
    // malformed is an error.
    if (a.logic_state.empty()) {
        logic_disk = *v4::storage::NewMemoryDisk(std::nullopt);
    } else {
        auto bytes = decode_hex(a.logic_state);
        if (!bytes) {
            return fail("Logic state hex decoding error: " + bytes.error());
        }
        auto disk = v4::storage::NewMemoryDisk(std::span<const uint8_t>(*bytes));
        if (!disk) {
            return fail("Logic state dezornizing error: " + disk.error().message());
        }
        logic_disk = std::move(*disk);
    }
    // The id is drawn anew on each run. The drive, the inbox and the actor must all get this same
    // value.
    const Bytes32 logic_id = random_bytes32();
    auto logic_drive = v4::storage::NewDrive(logic_disk, logic_id, kFixedRoot);

    // Gathers everything the second disk starts with: the sender's stored scopes first, then the
    // externs' slots under their own ids. It has to be complete before it is encoded below.
    ScopeMap scopes;
    if (!a.sender_state.empty()) {
        auto state = decode_arg<ScopeMap>(a.sender_state, "Sender state hex decoding error: ",
                                          "Sender state dezornizing error: ");
        if (!state) {
            return fail(std::move(state.error()));
        }
        scopes = std::move(*state);
    }

    // Events in the results are read from logic_inbox alone; sender_inbox is only handed to
    // dynamic origins.
    auto logic_inbox = std::make_shared<v4::events::Inbox>(logic_id);
    auto sender_inbox = std::make_shared<v4::events::Inbox>(*sender);
    v4::ActorPtr logic = v4::NewDynamicActor(logic_id, logic_drive, logic_inbox);

    // Built once and passed to the action of each interaction, so all calls of a run see the same
    // extern ids.
    std::vector<v4::ActionOption> bindings;
    if (!a.externs.empty()) {
        auto externs = decode_arg<std::vector<ExternalLogic>>(
            a.externs, "Extern logics decoding error: ", "Extern logics dezornizing error: ");
        if (!externs) {
            return fail(std::move(externs.error()));
        }
        for (const ExternalLogic& x : *externs) {
            // The random id ties two things together: the scope that holds the extern's slots and
            // the binding that maps its name to that scope.
            const Bytes32 id = random_bytes32();
            // An extern without a disk skips the decoding but is still bound below, so its name
            // resolves to an id with no slots.
            if (!x.Disk.empty()) {
                ScopeMap disk;
                if (auto r = zorn::Dezornize(&disk, x.Disk); !r) {
                    return fail("Extern disk dezornizing error: " + r.error().text());
                }
                for (auto& [scope, slots] : disk) {
                    scopes[id] = std::move(slots);
                }
            }
            bindings.push_back(v4::BindActionExtern(x.Name, id));
        }
    }

    // The disk constructor takes encoded bytes, so the merged map is encoded again instead of
    // being passed as it is.
    auto scope_bytes = zorn::Zornize(scopes);
    if (!scope_bytes) {
        return fail("Error zornizin sender disk: " + scope_bytes.error().text());
    }
    auto sender_disk = v4::storage::NewMemoryDisk(std::span<const uint8_t>(*scope_bytes));
    if (!sender_disk) {
        return fail("Error creating sender storage drive: " + sender_disk.error().message());
    }
    auto sender_drive = v4::storage::NewDrive(*sender_disk, *sender, kFixedRoot);

    auto runtime = v4::NewRuntime();
    runtime->BindCryptography(std::make_shared<MockCryptography>());
    auto meter = v4::metering::NewMeter();
    // The machine is given the address of `meter`. It is declared after the meter and so destroyed
    // before it; keep that order.
    auto machine = runtime->Spawn(*art, logic, &meter);
    if (!machine) {
        return fail("PerformCall error: " + machine.error().message());
    }

    // Remembers the answer for each callsite, because callsite_dynamic decodes callables on each
    // scan. Interactions on A, B and A scan the artifact twice, not three times.
    std::map<std::string, bool, std::less<>> dynamic;
    // Position of the first inbox message not yet reported; events_040 advances it after each
    // call.
    std::size_t reported = 0;
    std::vector<CallResultWithEvents040> results;
    results.reserve(ixns->size());
    for (IxnDriver040& ixn : *ixns) {
        // This lookup copies the callsite into the map and must come before NewAction, which moves
        // the string out of the interaction.
        auto [site, fresh] = dynamic.try_emplace(ixn.Callsite, false);
        if (fresh) {
            site->second = callsite_dynamic(**art, ixn.Callsite);
        }
        v4::ActorPtr origin;
        // Only a dynamic origin carries an inbox; the static one gets the drive alone.
        if (site->second) {
            origin = v4::NewDynamicActor(*sender, sender_drive, sender_inbox);
        } else {
            origin = v4::NewStaticActor(*sender, sender_drive);
        }
        auto action = v4::NewAction(std::move(origin), std::move(ixn.Callsite),
                                    std::move(ixn.Calldata), bindings);
        // An action that cannot be built ends the whole run: earlier results are dropped and the
        // caller's states come back unchanged, even if earlier calls wrote to the disks. A call
        // that fails is different: its error becomes a result and the loop goes on.
        if (!action) {
            return fail("NewAction error: " + action.error().message());
        }
        // A failed call changes neither state: what it wrote is put back.
        logic_disk->BeginJournal();
        (*sender_disk)->BeginJournal();
        v4::CallResult r = (*machine)->Call(*action, ixn.FuelLimit);
        // The flag is true when the call had no error, which keeps its writes. Both journals must
        // be ended before r.err is moved into the result below, or the test would read a
        // moved-from value.
        logic_disk->EndJournal(!r.err);
        (*sender_disk)->EndJournal(!r.err);
        results.push_back(CallResultWithEvents040{std::string(kVersion040), 0, std::move(r.out),
                                                  std::move(r.err),
                                                  events_040(*logic_inbox, reported)});
    }

    auto result_text = results_hex(results);
    if (!result_text) {
        return fail("Zornize result error: " + result_text.error());
    }
    // The disks are encoded after the last interaction, so the texts hold the combined writes of
    // the calls that succeeded.
    auto logic_text = zorn_hex(*logic_disk);
    if (!logic_text) {
        return fail("Zornize logic disk error: " + logic_text.error());
    }
    auto sender_text = zorn_hex(**sender_disk);
    if (!sender_text) {
        return fail("Zornize sender disk error: " + sender_text.error());
    }
    out.result = std::move(*result_text);
    out.logic_state = std::move(*logic_text);
    out.sender_state = std::move(*sender_text);
}

} // namespace

} // namespace ulvo::runtime::entry

// The logic name is accepted but not used. Null pointers are read as empty text, so a null state
// means a fresh start and null externs mean none. The returned block goes back through
// ReleaseResult.
extern "C" return_result* Run040(const char* artifact, const char* interactions, const char* sender,
                                 const char* /*logic_name*/, const char* logic_state,
                                 const char* sender_state, const char* externs) {
    using namespace ulvo::runtime::entry;
    auto text = [](const char* p) {
        return p != nullptr ? std::string_view(p) : std::string_view();
    };
    const Args040 args{text(artifact),    text(interactions), text(sender),
                       text(logic_state), text(sender_state), text(externs)};
    // Until the last step the states are copies of the caller's own texts.
    Block040 texts{{}, std::string(args.logic_state), std::string(args.sender_state)};
    return guarded(std::move(texts), [&](Block040& out) { run_040(args, out); });
}

extern "C" void ReleaseResult(return_result* block) {
    ulvo::runtime::entry::release_block(block);
}
