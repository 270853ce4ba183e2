#pragma once

// The records the entry points read from their argument texts and write into their results,
// one definition for every generation that shares a form. A generation's logic and actor
// records differ only in its artifact and disk types and in the record names that the
// decoder's error texts carry.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/error_result.h"
#include "ulvo/runtime/zorn/bigint.h"
#include "ulvo/runtime/zorn/describe.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::entry {

using Bytes = std::vector<uint8_t>;

// An interaction without a volume limit (the 0.3.2 to 0.7.1 entry points); `Name` gives the
// record name that the decoder's error texts carry.
template <class Name> struct IxnDriverOlder {
    std::string Kind;
    zorn::BigInt FuelPrice;
    uint64_t FuelLimit = 0;
    std::string Callsite;
    zorn::Document Calldata;
    Bytes32 Hash{};
};
template <class Name> constexpr auto ulvo_zorn_record(const IxnDriverOlder<Name>*) {
    using ZornSelf = IxnDriverOlder<Name>;
    return zorn::make_record<ZornSelf>(
        Name::kName, ULVO_ZORN_FIELD(Kind), ULVO_ZORN_FIELD(FuelPrice), ULVO_ZORN_FIELD(FuelLimit),
        ULVO_ZORN_FIELD(Callsite), ULVO_ZORN_FIELD(Calldata), ULVO_ZORN_FIELD(Hash));
}
struct IxnName040 {
    static constexpr std::string_view kName = "IxnDriver040";
};
struct IxnName032 {
    static constexpr std::string_view kName = "IxnDriver032";
};
using IxnDriver040 = IxnDriverOlder<IxnName040>;
using IxnDriver032 = IxnDriverOlder<IxnName032>;

// `G` gives `Artifact`, `Disk`, and the names `kLogicRecord` and `kActorRecord`.
template <class G> struct LogicWithDisk {
    Bytes32 LogicID{};
    std::shared_ptr<typename G::Artifact> Artifact;
    std::shared_ptr<typename G::Disk> Disk;

    const Bytes32& id() const { return LogicID; }
    std::string_view name() const { return Artifact ? Artifact->Name() : std::string_view(); }
    const DiskTable* table() const { return Disk ? &Disk->table : nullptr; }
};
template <class G> constexpr auto ulvo_zorn_record(const LogicWithDisk<G>*) {
    using ZornSelf = LogicWithDisk<G>;
    return zorn::make_record<ZornSelf>(G::kLogicRecord, ULVO_ZORN_FIELD(LogicID),
                                       ULVO_ZORN_FIELD(Artifact), ULVO_ZORN_FIELD(Disk));
}

template <class G> struct ActorWithDisk {
    Bytes32 ActorID{};
    int64_t AccessLevel = 0;
    std::shared_ptr<typename G::Disk> Disk;

    const Bytes32& id() const { return ActorID; }
    const DiskTable* table() const { return Disk ? &Disk->table : nullptr; }
};
template <class G> constexpr auto ulvo_zorn_record(const ActorWithDisk<G>*) {
    using ZornSelf = ActorWithDisk<G>;
    return zorn::make_record<ZornSelf>(G::kActorRecord, ULVO_ZORN_FIELD(ActorID),
                                       ULVO_ZORN_FIELD(AccessLevel), ULVO_ZORN_FIELD(Disk));
}

// An event in the 0.3.2 form: the emitting logic's address, the topics and the values.
struct Event032 {
    static constexpr std::string_view kResultRecord = "CallResultWithEvents032";
    Bytes32 Address{};
    std::vector<Bytes32> Topics;
    zorn::Document Data;
};
ULVO_ZORN_RECORD(Event032, ULVO_ZORN_FIELD(Address), ULVO_ZORN_FIELD(Topics), ULVO_ZORN_FIELD(Data))

// An event in the 0.4.0 form; a message without values carries an empty document.
struct Event040 {
    static constexpr std::string_view kResultRecord = "CallResultWithEvents040";
    std::vector<Bytes32> Topics;
    zorn::Document Values;
};
ULVO_ZORN_RECORD(Event040, ULVO_ZORN_FIELD(Topics), ULVO_ZORN_FIELD(Values))

// An event in the 0.5.0 form; a message without values carries an empty document.
struct Event050 {
    static constexpr std::string_view kResultRecord = "CallResultWithEvents050";
    std::vector<Bytes32> Topics;
    zorn::Document Values;
    Bytes32 ActorID{};
    Bytes32 LogicID{};
};
ULVO_ZORN_RECORD(Event050, ULVO_ZORN_FIELD(Topics), ULVO_ZORN_FIELD(Values),
                 ULVO_ZORN_FIELD(ActorID), ULVO_ZORN_FIELD(LogicID))

// One interaction's result with its events in the form `Event` names.
template <class Event> struct CallResultWithEvents {
    std::string Version;
    uint64_t FuelUsed = 0;
    std::optional<zorn::Document> OutData;
    std::optional<ErrorResult> ErrData;
    std::vector<Event> Events;
};
template <class Event> constexpr auto ulvo_zorn_record(const CallResultWithEvents<Event>*) {
    using ZornSelf = CallResultWithEvents<Event>;
    return zorn::make_record<ZornSelf>(Event::kResultRecord, ULVO_ZORN_FIELD(Version),
                                       ULVO_ZORN_FIELD(FuelUsed), ULVO_ZORN_FIELD(OutData),
                                       ULVO_ZORN_FIELD(ErrData), ULVO_ZORN_FIELD(Events));
}

using CallResultWithEvents032 = CallResultWithEvents<Event032>;
using CallResultWithEvents040 = CallResultWithEvents<Event040>;
using CallResultWithEvents050 = CallResultWithEvents<Event050>;

} // namespace ulvo::runtime::entry
