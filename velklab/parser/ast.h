/*
 * Models a command as plain values that own their text. A choice is a struct around one
 * std::variant called `value`, with its alternatives nested inside; an alternative with fields
 * lists them once more for the debug walk. The small types for targets, fields, keys and
 * constraints come first because Cmd, the root, holds them by value. Text from the lab line stays
 * text, apart from access levels, the fuel and the storage slot, which the grammar converts before
 * it builds a command.
 */
#pragma once

// The lab's command tree: what one parsed lab line becomes. The field lists drive the
// syntax tree's derived debug form (velk::ast::debug), so names and order live here once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/fields.h"
#include "parser/location/location.h"

namespace velklab {

using velk::ast::Located;
using velk::ast::Location;

// An alternative without data. The expansion stops at the closing brace, so the use supplies the
// semicolon.
#define VELKLAB_UNIT(Name)                                                                         \
    struct Name {                                                                                  \
        VELK_UNIT(Name)                                                                            \
    }
// An alternative that carries one string. It stays an aggregate, which lets the grammar write
// Other{text} without a constructor.
#define VELKLAB_TEXT(Name)                                                                         \
    struct Name {                                                                                  \
        std::string text;                                                                          \
        VELK_TUPLE(Name, text)                                                                     \
        bool operator==(const Name&) const = default;                                              \
    }
// Goes last in a struct, after the alternatives it names. Their order fixes value.index(), and the
// first one is what a default-constructed struct holds. Equality compares the alternative first
// and then its fields.
#define VELKLAB_VARIANT(Name, ...)                                                                 \
    using Value = std::variant<__VA_ARGS__>;                                                       \
    Value value;                                                                                   \
    bool operator==(const Name&) const = default

/// The lab's access level of a participant (not the artifacts' type of that name).
struct AccessLevel {
    VELKLAB_UNIT(Write);
    VELKLAB_UNIT(Read);
    VELKLAB_UNIT(None);
    // AccessLevel::text() looks its result up by index, so a change of this order must be made in
    // its table too.
    VELKLAB_VARIANT(AccessLevel, Write, Read, None);

    /// "write", "read" or "none", exactly; else "invalid access level: " and the text.
    static tl::expected<AccessLevel, std::string> try_from(std::string_view text);
    /// The text form: "write", "read" or "none".
    std::string_view text() const;
};

/// A participant: the name and its optional access level.
using Participant = std::pair<std::string, std::optional<AccessLevel>>;

// A filter left out of the command is nullopt, which is a different value from an empty text or an
// empty topic list; equality and the debug form keep the two apart.
struct EventsFilter {
    std::optional<std::string> logic_id;
    std::optional<std::string> ix_hash;
    std::optional<std::string> addr;
    std::optional<std::vector<std::string>> topics;
    // A new field has to be added to this list as well: the defaulted equality would pick it up by
    // itself, but the debug form would not show it.
    VELK_RECORD(EventsFilter, logic_id, ix_hash, addr, topics)
    bool operator==(const EventsFilter&) const = default;
};

// What a get command reads from. Other keeps a name that has no alternative of its own, so such a
// name is not refused while parsing.
struct GetPrefix {
    VELKLAB_UNIT(Default);
    struct Events {
        EventsFilter filter;
        VELK_TUPLE(Events, filter)
        bool operator==(const Events&) const = default;
    };
    VELKLAB_TEXT(Other);
    VELKLAB_VARIANT(GetPrefix, Default, Events, Other);
};

// Has no Events, Users or Logics, so a set command can't express those targets.
struct SetPrefix {
    VELKLAB_UNIT(Default);
    VELKLAB_TEXT(Other);
    VELKLAB_VARIANT(SetPrefix, Default, Other);
};

struct WipePrefix {
    VELKLAB_UNIT(Default);
    VELKLAB_UNIT(Users);
    VELKLAB_UNIT(Logics);
    VELKLAB_TEXT(Other);
    VELKLAB_VARIANT(WipePrefix, Default, Users, Logics, Other);
};

// Get and set fields have the same alternatives but are separate types, so a suffix built for one
// command can't be put into the other.
struct GetSuffix {
    VELKLAB_UNIT(Sender);
    VELKLAB_UNIT(Basefuel);
    VELKLAB_TEXT(Other);
    VELKLAB_VARIANT(GetSuffix, Sender, Basefuel, Other);
};

struct SetSuffix {
    VELKLAB_UNIT(Sender);
    VELKLAB_UNIT(Basefuel);
    VELKLAB_TEXT(Other);
    VELKLAB_VARIANT(SetSuffix, Sender, Basefuel, Other);
};

// Has one alternative and no Other, so a wipe can name no field but the sender. It is still a
// variant, so the grammar builds it in the same way as the other suffixes.
struct WipeSuffix {
    VELKLAB_UNIT(Sender);
    VELKLAB_VARIANT(WipeSuffix, Sender);
};

// One step of a storage path. The text is kept as written for all three kinds, so an array index
// is not checked to be a number here.
struct StorageKeyElement {
    VELKLAB_TEXT(Arridx);
    VELKLAB_TEXT(Clsfld);
    VELKLAB_TEXT(Mapkey);
    VELKLAB_VARIANT(StorageKeyElement, Arridx, Clsfld, Mapkey);
};

// Any is a state of its own, not an empty Set: Set holds the names as listed, with order and
// duplicates kept. A default-constructed constraint is Any.
struct CallerConstraint {
    VELKLAB_UNIT(Any);
    struct Set {
        std::vector<std::string> names;
        VELK_TUPLE(Set, names)
        bool operator==(const Set&) const = default;
    };
    VELKLAB_VARIANT(CallerConstraint, Any, Set);
};

/// The lab's own expression kind of `ConvertDef`, which no lab line builds.
struct ExprKind {
    // The flags are independent; nothing in the type stops two from being set at once.
    struct Encoding {
        bool json = false;
        bool yaml = false;
        bool zorn = false;
        VELK_RECORD(Encoding, json, yaml, zorn)
        bool operator==(const Encoding&) const = default;
    };
    struct CodeForm {
        bool bin = false;
        bool hex = false;
        bool asm_ = false;
        // Spelled out by hand because the member can't be called `asm`, a C++ keyword, while the
        // debug form has to show the field as "asm". The three calls below set the order in which
        // fields are shown.
        static constexpr std::string_view type_name = "CodeForm";
        static constexpr velk::ast::Form form = velk::ast::Form::Record;
        // S is deduced, so one function serves both const and mutable objects.
        template <typename S, typename F> static void each_field(S& self, F&& f) {
            f("bin", self.bin);
            f("hex", self.hex);
            f("asm", self.asm_);
        }
        bool operator==(const CodeForm&) const = default;
    };
    VELKLAB_VARIANT(ExprKind, Encoding, CodeForm);
};

/// The fields of invoke, deploy and enlist.
#define VELKLAB_INTERACTION(Name)                                                                  \
    struct Name {                                                                                  \
        std::string logic;                                                                         \
        std::string callsite;                                                                      \
        std::string calldata;                                                                      \
        std::optional<std::string> sender;                                                         \
        std::vector<Participant> participants;                                                     \
        std::optional<std::uint64_t> fuel;                                                         \
        VELK_RECORD(Name, logic, callsite, calldata, sender, participants, fuel)                   \
        bool operator==(const Name&) const = default;                                              \
    }

// The alternatives are told apart by type alone, so commands with equal fields still need a struct
// each. To add one, declare it here, append it to the variant at the end and give the grammar a
// builder that creates it.
struct Cmd {
    struct Get {
        GetPrefix prefix;
        // nullopt means that the command named no field.
        std::optional<GetSuffix> suffix;
        VELK_RECORD(Get, prefix, suffix)
        bool operator==(const Get&) const = default;
    };
    struct Set {
        SetPrefix prefix;
        std::optional<SetSuffix> suffix;
        std::string value;
        VELK_RECORD(Set, prefix, suffix, value)
        bool operator==(const Set&) const = default;
    };
    struct Wipe {
        WipePrefix prefix;
        std::optional<WipeSuffix> suffix;
        VELK_RECORD(Wipe, prefix, suffix)
        bool operator==(const Wipe&) const = default;
    };
    // Only `value` carries a source location; the manifest expression is stored without one.
    struct ConvertDef {
        ExprKind manifest;
        Located<ExprKind> value;
        VELK_RECORD(ConvertDef, manifest, value)
        bool operator==(const ConvertDef&) const = default;
    };
    VELKLAB_UNIT(Users);
    VELKLAB_UNIT(Logics);
    VELKLAB_UNIT(Engines);
    struct Register {
        std::string username;
        std::optional<std::string> addr;
        VELK_RECORD(Register, username, addr)
        bool operator==(const Register&) const = default;
    };
    // The grammar fills at most one of `manifest` and `velk` with the file path and leaves the
    // other empty. Both are empty when neither was named, so the strings, not an optional, show
    // which was given.
    struct Compile {
        std::string logic;
        std::string manifest;
        std::string velk;
        VELK_RECORD(Compile, logic, manifest, velk)
        bool operator==(const Compile&) const = default;
    };
    struct ErrorDecode {
        std::string identifier;
        std::optional<std::string> engine;
        VELK_RECORD(ErrorDecode, identifier, engine)
        bool operator==(const ErrorDecode&) const = default;
    };
    // The slot has to fit in eight bits, which the grammar checks before it narrows the number.
    // Without a path `keys` is nullopt rather than an empty vector.
    struct StorageKey {
        std::uint8_t slot = 0;
        std::optional<std::vector<StorageKeyElement>> keys;
        VELK_RECORD(StorageKey, slot, keys)
        bool operator==(const StorageKey&) const = default;
    };
    // Three types with the same fields: the alternative is what records which keyword was used.
    VELKLAB_INTERACTION(Invoke);
    VELKLAB_INTERACTION(Deploy);
    VELKLAB_INTERACTION(Enlist);
    // The grammar sets exactly one of the two: `enc_data` for "docencode", `de_data` for
    // "docdecode".
    struct DocEndec {
        std::optional<std::string> enc_data;
        std::optional<std::string> de_data;
        VELK_RECORD(DocEndec, enc_data, de_data)
        bool operator==(const DocEndec&) const = default;
    };
    struct ObserveStorageKey {
        std::vector<std::string> cmd_and_statefields;
        VELK_RECORD(ObserveStorageKey, cmd_and_statefields)
        bool operator==(const ObserveStorageKey&) const = default;
    };
    struct Create {
        std::string logic;
        std::string calldata;
        std::optional<std::string> sender;
        VELK_RECORD(Create, logic, calldata, sender)
        bool operator==(const Create&) const = default;
    };
    // The two constraints are independent of each other, and the grammar requires both.
    struct Grant {
        std::string logic;
        std::optional<std::string> participant;
        CallerConstraint caller;
        CallerConstraint origin;
        VELK_RECORD(Grant, logic, participant, caller, origin)
        bool operator==(const Grant&) const = default;
    };
    // The logic is required here but optional in GetStorageMutate, so the two are not
    // interchangeable.
    struct WipeStorageMutate {
        std::string logic;
        std::optional<std::string> participant;
        VELK_RECORD(WipeStorageMutate, logic, participant)
        bool operator==(const WipeStorageMutate&) const = default;
    };
    struct GetStorageMutate {
        std::optional<std::string> logic;
        std::optional<std::string> participant;
        VELK_RECORD(GetStorageMutate, logic, participant)
        bool operator==(const GetStorageMutate&) const = default;
    };
    // Wipes, gets and the rest are visited by type, so a new alternative at the end leaves the
    // existing indices unchanged.
    VELKLAB_VARIANT(Cmd, Get, Set, Wipe, ConvertDef, Users, Logics, Engines, Register, Compile,
                    ErrorDecode, StorageKey, Invoke, Deploy, Enlist, DocEndec, ObserveStorageKey,
                    Create, Grant, WipeStorageMutate, GetStorageMutate);
};

#undef VELKLAB_INTERACTION
#undef VELKLAB_VARIANT
#undef VELKLAB_TEXT
#undef VELKLAB_UNIT

/// The debug form of a command tree value (a `Located` command included).
std::string debug(const Cmd& cmd);
std::string debug(const Located<Cmd>& cmd);

/// The JSON form of a participant list: [["alice","read"],["bob",null]].
std::string participants_json(const std::vector<Participant>& participants);

} // namespace velklab
