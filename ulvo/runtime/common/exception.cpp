/*
 * Turns built-in kind numbers into "builtin." texts and builds the exception records that carry
 * them. The Builtin helpers find their kind text by number in the asset generations' table, while
 * the other helpers pass a kind text directly. The shared records at the end are made on first
 * read, and later reads give the same pointer.
 */
#include "ulvo/runtime/common/exception.h"

#include <array>

#include "support/fatal.h"
#include "ulvo/runtime/common/call_memory.h"

namespace ulvo::runtime {

KindTable::KindTable(std::initializer_list<std::string_view> names)
    : KindTable(std::span<const std::string_view>(names.begin(), names.size())) {}

KindTable::KindTable(std::span<const std::string_view> names) {
    texts_.reserve(names.size());
    for (std::string_view n : names) {
        // Each text is an owned copy, so the names passed in need to live only until the
        // constructor returns.
        texts_.push_back("builtin." + std::string(n));
    }
}

const std::string& KindTable::name(int64_t code) const {
    // With fourteen names, codes 0 to 13 pass; -1 and 14 are fatal.
    if (code < 0 || static_cast<uint64_t>(code) >= texts_.size()) {
        velk::support::fatal("unknown builtin ErrorKind variant");
    }
    return texts_[static_cast<std::size_t>(code)];
}

namespace {

// The built-in kinds of the generations with assets, in number order.
constexpr std::array<std::string_view, 14> kAssetGenerationNames{"Ok",
                                                                 "MeterExhausted",
                                                                 "RuntimeFailure",
                                                                 "CallFailure",
                                                                 "ReferenceNotFound",
                                                                 "NotImplemented",
                                                                 "NonMutableMethod",
                                                                 "TypeError",
                                                                 "ValueError",
                                                                 "AccessError",
                                                                 "StorageError",
                                                                 "AssetError",
                                                                 "ArithmeticOverflow",
                                                                 "DivisionByZero"};

} // namespace

// Built at the first call and kept until the program exits, so references from name() stay good.
const KindTable& asset_generation_kinds() {
    static const KindTable table{std::span<const std::string_view>(kAssetGenerationNames)};
    return table;
}

// Positions must match EarlyBuiltin. Leaving out AssetError, number 11, moves ArithmeticOverflow
// from 12 to 11 and DivisionByZero from 13 to 12; the numbers before it stay.
KindTable early_generation_kinds(std::string_view exhausted) {
    std::vector<std::string_view> names;
    for (std::string_view n : kAssetGenerationNames) {
        if (n != "AssetError") {
            names.push_back(n == "MeterExhausted" ? exhausted : n);
        }
    }
    return KindTable(std::span<const std::string_view>(names));
}

Untraced unable_to_store(std::string_view primitive_name, std::string_view cause) {
    return new_exceptionf(kind::StorageError, "unable to store %v: %v", primitive_name, cause);
}

Untraced storage_issue(const Error& e) {
    // A named error's text is made here if nobody has asked for it yet.
    return new_exception(kind::StorageError, e.message());
}

Untraced invalid_inputs(const Error& e) {
    return new_exceptionf(kind::CallFailure, "invalid inputs: %v", e);
}

Untraced invalid_outputs(const Error& e) {
    return new_exceptionf(kind::CallFailure, "invalid outputs: %v", e);
}

Untraced out_of_bounds(std::string_view subject) {
    return new_exceptionf(kind::AccessError, "%v: out of bounds", subject);
}

// One const record serves every caller; with_trace copies it, so raising it leaves it unchanged.
const Untraced& call_memory_exhausted() {
    static const Untraced e =
        new_exception(kind::RuntimeFailure, std::string(kCallMemoryExhausted));
    return e;
}

// The enum value is used as the table position, so Builtin and kAssetGenerationNames must keep the
// same order.
const std::string& builtin_name(Builtin kind) {
    return asset_generation_kinds().name(static_cast<int64_t>(kind));
}

// Even Builtin::Ok gives a non-null record here, whereas success is a null Exception.
Exception NewException(Builtin kind, std::string text) {
    return share(asset_generation_kinds().make(static_cast<int64_t>(kind), std::move(text)));
}

Exception StorageIssue(std::string text) {
    return share(new_exception(kind::StorageError, std::move(text)));
}

// Each of these objects holds just a function pointer set at compile time, so a static initializer
// elsewhere can read one at any point. Exceptions compare by pointer: two reads of one record are
// equal, but a separately shared record with the same text is not.
constinit const OnFirstUse<Exception> ExceptMapValInvalidType =
    on_first_use<[] { return share(fixed::MapValInvalidType); }>();
constinit const OnFirstUse<Exception> ExceptMapKeyInvalidType =
    on_first_use<[] { return share(fixed::MapKeyInvalidType); }>();
constinit const OnFirstUse<Exception> ExceptMapKeyDoesNotExist =
    on_first_use<[] { return share(fixed::MapKeyDoesNotExist); }>();
constinit const OnFirstUse<Exception> ExceptMapKeyCondemned =
    on_first_use<[] { return share(fixed::MapKeyCondemned); }>();
// Sharing copies the untraced record, so this one and call_memory_exhausted() are separate objects
// with equal fields.
constinit const OnFirstUse<Exception> ExceptCallMemoryExhausted =
    on_first_use<[] { return share(call_memory_exhausted()); }>();

namespace machine_records {
constinit const OnFirstUse<Exception> ExceptMaxCallDepth =
    on_first_use<[] { return share(fixed::MaxCallDepth); }>();
// The kind text comes from the fixed record, not from a KindTable, so it reads
// "builtin.MeterExhausted" whatever name a generation's table gives number 1.
constinit const OnFirstUse<Exception> ExceptMeterExhausted =
    on_first_use<[] { return share(fixed::MeterExhausted); }>();
constinit const OnFirstUse<Exception> ExceptBadJumpOutOfBounds =
    on_first_use<[] { return share(fixed::BadJumpOutOfBounds); }>();
constinit const OnFirstUse<Exception> ExceptBadJumpNotADest =
    on_first_use<[] { return share(fixed::BadJumpNotADest); }>();
constinit const OnFirstUse<Exception> ExceptActorNotFound =
    on_first_use<[] { return share(fixed::ActorNotFound); }>();
constinit const OnFirstUse<Exception> ExceptCannotAccessSelf =
    on_first_use<[] { return share(fixed::CannotAccessSelf); }>();
constinit const OnFirstUse<Exception> ExceptLogicStateNotDefined =
    on_first_use<[] { return share(fixed::LogicStateNotDefined); }>();
constinit const OnFirstUse<Exception> ExceptActorStateNotDefined =
    on_first_use<[] { return share(fixed::ActorStateNotDefined); }>();
constinit const OnFirstUse<Exception> ExceptParameterNotFound =
    on_first_use<[] { return share(fixed::ParameterNotFound); }>();
} // namespace machine_records

} // namespace ulvo::runtime
