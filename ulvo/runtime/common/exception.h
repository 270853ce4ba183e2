#pragma once

// Exceptions of a running logic: a kind text, a message and a revert flag; once raised in a
// call, also the call trace. Each generation names its built-in kinds with a `KindTable`.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/common/format.h"

namespace ulvo::runtime {

struct Traced;

// An exception not yet raised in a call.
struct Untraced {
    std::string kind;
    std::string error;
    bool revert = false;

    Untraced& with_revert() {
        revert = true;
        return *this;
    }
    // A raised copy; the record itself is unchanged, so shared templates stay as they are.
    Traced with_trace(std::vector<std::string> trace) const;

    bool operator==(const Untraced&) const = default;
};

// A raised exception: the three fields, then the call trace, outermost frame first.
struct Traced : Untraced {
    std::vector<std::string> trace;

    bool operator==(const Traced&) const = default;
};

inline Traced Untraced::with_trace(std::vector<std::string> t) const {
    Traced r;
    r.kind = kind;
    r.error = error;
    r.revert = revert;
    r.trace = std::move(t);
    return r;
}

// The kind texts that read alike in every generation that has the kind.
namespace kind {
inline constexpr std::string_view Ok = "builtin.Ok";
inline constexpr std::string_view MeterExhausted = "builtin.MeterExhausted";
inline constexpr std::string_view FuelExhausted = "builtin.FuelExhausted";
inline constexpr std::string_view RuntimeFailure = "builtin.RuntimeFailure";
inline constexpr std::string_view CallFailure = "builtin.CallFailure";
inline constexpr std::string_view ReferenceNotFound = "builtin.ReferenceNotFound";
inline constexpr std::string_view NotImplemented = "builtin.NotImplemented";
inline constexpr std::string_view NonMutableMethod = "builtin.NonMutableMethod";
inline constexpr std::string_view TypeError = "builtin.TypeError";
inline constexpr std::string_view ValueError = "builtin.ValueError";
inline constexpr std::string_view AccessError = "builtin.AccessError";
inline constexpr std::string_view StorageError = "builtin.StorageError";
inline constexpr std::string_view AssetError = "builtin.AssetError";
inline constexpr std::string_view ArithmeticOverflow = "builtin.ArithmeticOverflow";
inline constexpr std::string_view DivisionByZero = "builtin.DivisionByZero";
} // namespace kind

// A generation's built-in kinds by number: "builtin." and the table name. Built once at start.
class KindTable {
public:
    KindTable(std::initializer_list<std::string_view> names);
    explicit KindTable(std::span<const std::string_view> names);

    // Stops the process for a number outside the table (kinds are engine constants).
    const std::string& name(int64_t code) const;
    std::size_t size() const { return texts_.size(); }

    Untraced make(int64_t code, std::string message) const {
        return Untraced{name(code), std::move(message), false};
    }
    template <class... A> Untraced makef(int64_t code, std::string_view fmt, const A&... a) const {
        return make(code, format(fmt, a...));
    }

private:
    std::vector<std::string> texts_;
};

// The fourteen kinds of the generations with assets (0.7.1 and 0.8.3).
const KindTable& asset_generation_kinds();

// The thirteen kinds of the generations before assets by name: no asset kind, so the numbers
// after StorageError differ from the later generations. 0.3.2 calls the meter kind
// FuelExhausted.
enum class EarlyBuiltin : int64_t {
    Ok = 0,
    MeterExhausted,
    FuelExhausted = MeterExhausted,
    RuntimeFailure,
    CallFailure,
    ReferenceNotFound,
    NotImplemented,
    NonMutableMethod,
    TypeError,
    ValueError,
    AccessError,
    StorageError,
    ArithmeticOverflow,
    DivisionByZero,
};

// Their table, with the meter kind (number 1) named `exhausted`.
KindTable early_generation_kinds(std::string_view exhausted);

inline Untraced new_exception(std::string_view kind_text, std::string message) {
    return Untraced{std::string(kind_text), std::move(message), false};
}
template <class... A>
Untraced new_exceptionf(std::string_view kind_text, std::string_view fmt, const A&... a) {
    return new_exception(kind_text, format(fmt, a...));
}

// StorageError "unable to store %v: %v" with the primitive's name and the cause's message.
Untraced unable_to_store(std::string_view primitive_name, std::string_view cause);
// StorageError with the error's message unchanged.
Untraced storage_issue(const Error& e);
// CallFailure "invalid inputs: %v" / "invalid outputs: %v".
Untraced invalid_inputs(const Error& e);
Untraced invalid_outputs(const Error& e);
// AccessError "%v: out of bounds".
Untraced out_of_bounds(std::string_view subject);
// RuntimeFailure "call memory exhausted": a call's values outgrew its memory bound.
const Untraced& call_memory_exhausted();

// The kinds of the generations with assets by name, and their shared records: an absent
// record is success; fixed records are made once and handed out as they are.
enum class Builtin : int64_t {
    Ok = 0,
    MeterExhausted,
    RuntimeFailure,
    CallFailure,
    ReferenceNotFound,
    NotImplemented,
    NonMutableMethod,
    TypeError,
    ValueError,
    AccessError,
    StorageError,
    AssetError,
    ArithmeticOverflow,
    DivisionByZero,
};

// "builtin." and the kind's name; fatal outside the table.
const std::string& builtin_name(Builtin kind);

using Exception = std::shared_ptr<const Untraced>;

inline Exception share(Untraced e) {
    return std::make_shared<const Untraced>(std::move(e));
}

Exception NewException(Builtin kind, std::string text);
template <class... A> Exception NewExceptionf(Builtin kind, std::string_view fmt, const A&... a) {
    return NewException(kind, format(fmt, a...));
}
// A storage layer's error as a StorageError.
Exception StorageIssue(std::string text);

// A fixed record that several generations raise alike. Built where a generation keeps its
// records, as an untraced value or shared; a constant, so no start-up order matters.
struct FixedRecord {
    std::string_view kind;
    std::string_view message;

    Untraced untraced() const { return new_exception(kind, std::string(message)); }
};

namespace fixed {
inline constexpr FixedRecord MaxCallDepth{kind::RuntimeFailure, "max call depth reached"};
inline constexpr FixedRecord MeterExhausted{kind::MeterExhausted, "meter exhausted"};
inline constexpr FixedRecord BadJumpOutOfBounds{kind::RuntimeFailure,
                                                "invalid jump: out of bounds"};
inline constexpr FixedRecord BadJumpNotADest{kind::RuntimeFailure,
                                             "invalid jump: not a destination"};
inline constexpr FixedRecord ActorNotFound{kind::ReferenceNotFound, "actor not found"};
inline constexpr FixedRecord CannotAccessSelf{kind::AccessError,
                                              "cannot access self outside methods"};
inline constexpr FixedRecord LogicStateNotDefined{kind::ReferenceNotFound,
                                                  "logic state not defined"};
inline constexpr FixedRecord ActorStateNotDefined{kind::ReferenceNotFound,
                                                  "actor state not defined"};
inline constexpr FixedRecord ParameterNotFound{kind::ReferenceNotFound, "parameter not found"};
inline constexpr FixedRecord ExternalLogicNotFound{kind::ReferenceNotFound,
                                                   "external logic not found"};
inline constexpr FixedRecord MachineNoAction{kind::AccessError, "machine has no action"};
inline constexpr FixedRecord NoAccess{kind::AccessError, "actor doesn't have access to storage"};
inline constexpr FixedRecord MapValInvalidType{kind::TypeError, "invalid map value"};
inline constexpr FixedRecord MapKeyInvalidType{kind::TypeError, "invalid map key"};
inline constexpr FixedRecord MapKeyDoesNotExist{kind::AccessError, "map key does not exist"};
inline constexpr FixedRecord MapKeyCondemned{kind::AccessError, "map key has been condemned"};
} // namespace fixed

inline Exception share(const FixedRecord& r) {
    return share(r.untraced());
}

// A record built the first time it is read, by a function-local static: nothing is built
// before `main`, and a run that never raises it never builds it. Reads as the record itself,
// always the same one.
template <class T> class OnFirstUse {
public:
    constexpr explicit OnFirstUse(const T& (*get)()) : get_(get) {}

    const T& get() const { return get_(); }
    operator const T&() const { return get_(); }
    decltype(auto) operator*() const { return *get_(); }
    // The member of a shared record, or of a record held by value.
    decltype(auto) operator->() const {
        if constexpr (requires { get_().operator->(); }) {
            return get_();
        } else {
            return &get_();
        }
    }
    friend bool operator==(const T& a, const OnFirstUse& b) { return a == b.get(); }

private:
    const T& (*get_)();
};

// The record of what `Make` returns, built on first use.
template <auto Make> constexpr auto on_first_use() {
    using T = std::remove_cvref_t<decltype(Make())>;
    return OnFirstUse<T>([]() -> const T& {
        static const T record = Make();
        return record;
    });
}

// The mapping values' records.
extern const OnFirstUse<Exception> ExceptMapValInvalidType;
extern const OnFirstUse<Exception> ExceptMapKeyInvalidType;
extern const OnFirstUse<Exception> ExceptMapKeyDoesNotExist;
extern const OnFirstUse<Exception> ExceptMapKeyCondemned;
extern const OnFirstUse<Exception> ExceptCallMemoryExhausted;

// The machine records that 0.4.0 and 0.7.1 share as they are; each takes the namespace whole.
namespace machine_records {
extern const OnFirstUse<Exception> ExceptMaxCallDepth;
extern const OnFirstUse<Exception> ExceptMeterExhausted;
extern const OnFirstUse<Exception> ExceptBadJumpOutOfBounds;
extern const OnFirstUse<Exception> ExceptBadJumpNotADest;
extern const OnFirstUse<Exception> ExceptActorNotFound;
extern const OnFirstUse<Exception> ExceptCannotAccessSelf;
extern const OnFirstUse<Exception> ExceptLogicStateNotDefined;
extern const OnFirstUse<Exception> ExceptActorStateNotDefined;
extern const OnFirstUse<Exception> ExceptParameterNotFound;
} // namespace machine_records

} // namespace ulvo::runtime
