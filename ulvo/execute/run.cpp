#include "ulvo/execute/run.h"

#include <cstring>

#include "support/hex.h"
#include <spdlog/spdlog.h>

#include "support/log/log.h"
#include "support/unicode.h"
#include "ulvo/artifact/artifact032.h"
#include "ulvo/artifact/artifact040.h"
#include "ulvo/artifact/artifact050.h"
#include "ulvo/runtime/entry/entry.h"

namespace ulvo::execute {

namespace {

template <class T> std::string hex_of(const T& value) {
    auto buf = zorn::ZornWriteBuffer::with_capacity(256);
    value.write(buf);
    return velk::support::to_hex(std::move(buf).output());
}

// The large texts of a call and the lists they are the hex of, kept with their room across
// the calls of a thread so that each call does not make that room anew. Each list has its own
// buffer, which then grows only as far as that list does.
struct CallTexts {
    zorn::ZornWriteBuffer logics_buf;
    zorn::ZornWriteBuffer actors_buf;
    std::string logics;
    std::string actors;
    // The bytes of the states that come back.
    std::shared_ptr<Bytes> logic_states;
    std::shared_ptr<Bytes> actor_states;
};

CallTexts& call_texts() {
    thread_local CallTexts texts;
    return texts;
}

std::string copied(const char* text) {
    return text != nullptr ? velk::support::to_utf8_lossy(text) : std::string();
}

// A list of states as the runtime gave it: read into `bytes` where it is hex digits, else
// copied into `text` as the other texts are. The bytes are `kept` when nothing else holds
// them any more, else new. What was given, for the log.
std::string_view take_states(const char* given, std::string& text,
                             std::shared_ptr<const Bytes>& bytes, std::shared_ptr<Bytes>& kept) {
    const std::string_view digits = given != nullptr ? given : "";
    if (kept.use_count() != 1) {
        kept = std::make_shared<Bytes>();
    }
    // Sized from the whole text, a "0x" in front never reads.
    kept->resize(digits.size() / 2);
    if (digits.size() % 2 == 0 && velk::support::from_hex_exact(digits, *kept)) {
        bytes = kept;
        return digits;
    }
    text = copied(given);
    return text;
}

std::string callsites(const std::vector<IxnWithHash>& ixns) {
    std::string out;
    for (const IxnWithHash& i : ixns) {
        out += (out.empty() ? "" : ",") + i.callsite;
    }
    return out;
}

std::vector<IxnWithHash040> without_volume(const std::vector<IxnWithHash>& ixns) {
    std::vector<IxnWithHash040> older;
    older.reserve(ixns.size());
    for (const IxnWithHash& i : ixns) {
        older.push_back(IxnWithHash040::from(i));
    }
    return older;
}

// The texts an entry point of the two oldest generations reads, logged as they are made.
struct OlderTexts {
    std::string artifact;
    std::string ixns;
    std::string logic_state;
    std::string sender_state;
};

// The externs text of Run040: the logics after the first, each by name and disk; empty for one.
std::string externs_text(const std::vector<LogicWithDisk>& logics) {
    std::vector<ExternLogic> externs;
    for (std::size_t i = 1; i < logics.size(); ++i) {
        auto buf = zorn::ZornWriteBuffer::with_capacity(256);
        logics[i].disk.write(buf);
        externs.push_back(ExternLogic{logics[i].artifact->name, std::move(buf).output()});
    }
    return externs.empty() ? std::string() : hex_list(externs);
}

// The lines every generation logs once its artifact and interactions texts are made; the
// state and externs texts a generation does not send are made only for these lines.
void log_texts(const std::vector<LogicWithDisk>& logics, const ActorWithDisk& first,
               const std::string& artifact, const std::vector<IxnWithHash>& ixns,
               const std::string& ixns_text, const std::string& sender,
               const std::string* logic_state, const std::string* sender_state,
               const std::string* externs) {
    static const auto log = velk::log::logger("ulvo_execute::run");
    const bool trace = log->should_log(spdlog::level::trace);
    if (trace) {
        log->trace("Artifact: \"{}\"", artifact);
        if (!ixns.empty()) {
            log->trace("{}", ixns.front().debug_string());
        }
    }
    log->debug("Ixns: {}", ixns_text);
    if (!trace) {
        return;
    }
    const LogicWithDisk& target = logics.front();
    log->trace("Sender: {}", sender);
    log->trace("Logic name: {}", target.artifact->name);
    log->trace("Logic state: {}", logic_state ? *logic_state : hex_of(target.disk));
    log->trace("Sender stat: {}", sender_state ? *sender_state : hex_of(first.disk));
    log->trace("Externs: {}", externs ? *externs : externs_text(logics));
}

template <class Form>
tl::expected<OlderTexts, std::string>
older_texts(const std::vector<LogicWithDisk>& logics, const ActorWithDisk& first,
            const std::vector<IxnWithHash>& ixns, const std::string& sender,
            std::string logic_state, std::string sender_state, const std::string* externs) {
    auto art = Form::try_from(*logics.front().artifact);
    if (!art) {
        return tl::unexpected(art.error().message());
    }
    OlderTexts t{hex_of(*art), hex_list(without_volume(ixns)), std::move(logic_state),
                 std::move(sender_state)};
    log_texts(logics, first, t.artifact, ixns, t.ixns, sender, &t.logic_state, &t.sender_state,
              externs);
    return t;
}

void announce_older(std::string_view version, const LogicWithDisk& target,
                    const std::vector<IxnWithHash>& ixns, const std::string& sender) {
    static const auto log = velk::log::logger("ulvo_execute::run");
    if (log->should_log(spdlog::level::debug)) {
        log->debug("Running ULVO {} commands {}:[{}] for sender {}", version, target.artifact->name,
                   callsites(ixns), sender);
    }
}

// Copies of the block's three texts, the block released.
RunResult older_result(return_result* block) {
    static const auto log = velk::log::logger("ulvo_execute::run");
    RunResult out{
        copied(block->result), copied(block->logic_state), copied(block->sender_state), {}};
    ReleaseResult(block);
    log->debug("Result: {}", out.result);
    log->debug("Logic state: {}", out.logic_states);
    log->debug("Sender state: {}", out.actor_states);
    return out;
}

// One logic with its state, the sender with its state, the other logics as externs; the
// states come back as single disks in the same form, to be sent again as they are.
tl::expected<RunResult, std::string> run_040(const std::vector<LogicWithDisk>& logics,
                                             const ActorWithDisk& first,
                                             const std::vector<IxnWithHash>& ixns,
                                             const std::string& sender) {
    const LogicWithDisk& target = logics.front();
    const std::string externs = externs_text(logics);
    auto t = older_texts<artifact::Artifact040>(logics, first, ixns, sender, hex_of(target.disk),
                                                hex_of(first.disk), &externs);
    if (!t) {
        return tl::unexpected(std::move(t.error()));
    }
    announce_older("0.4.0", target, ixns, sender);
    return older_result(Run040(t->artifact.c_str(), t->ixns.c_str(), sender.c_str(),
                               target.artifact->name.c_str(), t->logic_state.c_str(),
                               t->sender_state.c_str(), externs.c_str()));
}

// A 0.3.2 state as Run032 reads it: a disk of the one owner the state belongs to, holding that
// owner's slots of the disk given (none when it has no such owner). The state's address is
// then always the logic's identifier or the sender's address, whatever else the disk holds.
std::string state_032(const MemoryDisk& disk, const Array32& owner) {
    MemoryDisk::Builder one;
    one.owner(owner);
    if (const MemoryDisk::Owner* own = disk.find(owner)) {
        for (const MemoryDisk::Slot& slot : disk.slots(*own)) {
            one.slot(slot.key, disk.value(slot));
        }
    }
    return hex_of(std::move(one).done());
}

// The target logic with its state and the sender with its state; the states come back in the
// 0.3.2 engine's state-driver form, which the environment turns into such disks again.
tl::expected<RunResult, std::string> run_032(const std::vector<LogicWithDisk>& logics,
                                             const ActorWithDisk& first,
                                             const std::vector<IxnWithHash>& ixns,
                                             const std::string& sender) {
    const LogicWithDisk& target = logics.front();
    auto t = older_texts<artifact::Artifact032>(logics, first, ixns, sender,
                                                state_032(target.disk, target.logic_id),
                                                state_032(first.disk, first.actor_id), nullptr);
    if (!t) {
        return tl::unexpected(std::move(t.error()));
    }
    announce_older("0.3.2", target, ixns, sender);
    return older_result(Run032(t->artifact.c_str(), t->ixns.c_str(), sender.c_str(),
                               target.artifact->name.c_str(), t->logic_state.c_str(),
                               t->sender_state.c_str()));
}

} // namespace

tl::expected<RunResult, std::string> run(const std::vector<LogicWithDisk>& logics,
                                         const std::vector<ActorWithDisk>& actors,
                                         const std::vector<IxnWithHash>& ixns,
                                         const std::optional<AssetStore>& assets,
                                         const AccessControl& access) {
    static const auto log = velk::log::logger("ulvo_execute::run");
    if (logics.empty()) {
        return tl::unexpected(std::string("no logics to execute"));
    }
    if (actors.empty()) {
        return tl::unexpected(std::string("no actors passed"));
    }
    for (const LogicWithDisk& l : logics) {
        if (l.artifact->version == Version::V0_5_0) {
            return tl::unexpected("ULVO v0.7.0 logic " + l.artifact->name +
                                  " can't execute, upgrade to v0.7.0");
        }
    }
    const LogicWithDisk& target = logics.front();
    const Version version = target.artifact->version;
    if (target.artifact->name.find('\0') != std::string::npos) {
        return tl::unexpected("logic name " + target.artifact->name + " holds a NUL character");
    }
    const std::string sender = velk::support::to_hex(actors.front().actor_id);
    if (version == Version::V0_3_2) {
        return run_032(logics, actors.front(), ixns, sender);
    }
    if (version == Version::V0_4_0) {
        return run_040(logics, actors.front(), ixns, sender);
    }
    std::vector<LogicWithDisk060> forms;
    forms.reserve(logics.size());
    for (const LogicWithDisk& l : logics) {
        forms.push_back(LogicWithDisk060{&l});
    }
    std::string ixns_text;
    if (version == Version::V0_8_0) {
        ixns_text = hex_list(ixns);
    } else {
        ixns_text = hex_list(without_volume(ixns));
    }
    // The 0.6.0 form of the artifact goes inside the logics text; on its own it is only logged.
    log_texts(logics, actors.front(),
              log->should_log(spdlog::level::trace)
                  ? hex_of(artifact::Artifact060::from(*target.artifact))
                  : std::string(),
              ixns, ixns_text, sender, nullptr, nullptr, nullptr);
    const std::string assets_text = assets ? velk::support::to_hex(assets->bytes) : std::string();
    if (assets) {
        log->trace("Asset store: {}", assets_text);
    } else {
        log->trace("Asset store: no asset store");
    }
    const std::string access_text = hex_of(access);
    log->trace("Access policies: {}", access_text);
    CallTexts& texts = call_texts();
    hex_list_into(texts.logics, texts.logics_buf, forms);
    const std::string& logics_text = texts.logics;
    if (log->should_log(spdlog::level::debug)) {
        log->debug("Running ULVO {} commands {}:[{}] for sender {}", to_string(version),
                   target.artifact->name, callsites(ixns), sender);
    }
    log->debug("Logics: {}", logics_text);
    hex_list_into(texts.actors, texts.actors_buf, actors);
    const std::string& actors_text = texts.actors;
    log->debug("Actors: {}", actors_text);

    return_result_050* block =
        version == Version::V0_8_0
            ? Run080(logics_text.c_str(), actors_text.c_str(), ixns_text.c_str(), sender.c_str(),
                     target.artifact->name.c_str(), assets_text.c_str(), access_text.c_str())
            : Run050(logics_text.c_str(), actors_text.c_str(), ixns_text.c_str(), sender.c_str(),
                     target.artifact->name.c_str(), assets_text.c_str());
    RunResult out{copied(block->result), {}, {}, copied(block->asset_store)};
    const std::string_view logic_states =
        take_states(block->logic_states, out.logic_states, out.logic_bytes, texts.logic_states);
    const std::string_view actor_states =
        take_states(block->actor_states, out.actor_states, out.actor_bytes, texts.actor_states);
    log->debug("Result: {}", out.result);
    log->debug("Logic states: {}", logic_states);
    log->debug("Sender states: {}", actor_states);
    log->debug("Asset store: {}", out.asset_store);
    ReleaseResult050(block);
    return out;
}

} // namespace ulvo::execute
