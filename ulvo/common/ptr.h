#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "ulvo/types/ids.h"

namespace ulvo {

/// Operand of the pointer load: a symbolic reference to a compiled entity, or an already
/// resolved number. Register allocation turns every symbolic kind into an `Identifier`,
/// the only kind the encoder accepts.
class Ptr {
public:
    enum class Kind : std::uint8_t {
        Variable,
        Label,
        Constant,
        TypeDef,
        Identifier,
        Routine,
        Class,
        Event,
        Interface,
    };

    static Ptr Variable(VariableId id) { return Ptr(Kind::Variable, id.value); }
    static Ptr Label(LabelId id) { return Ptr(Kind::Label, id.value); }
    static Ptr Constant(std::uint64_t number) { return Ptr(Kind::Constant, number); }
    static Ptr TypeDef(TypedefId id) { return Ptr(Kind::TypeDef, id.value); }
    static Ptr Identifier(std::uint64_t number) { return Ptr(Kind::Identifier, number); }
    static Ptr Routine(std::string full_name) { return Ptr(std::move(full_name)); }
    static Ptr Class(ClassId id) { return Ptr(Kind::Class, id.value); }
    static Ptr Event(EventId id) { return Ptr(Kind::Event, id.value); }
    static Ptr Interface(InterfaceId id) { return Ptr(Kind::Interface, id.value); }

    /// An `Identifier` holding 0.
    Ptr() = default;

    Kind kind() const { return kind_; }
    bool is_identifier() const { return kind_ == Kind::Identifier; }

    /// The payload number of every kind but `Routine` (0 there).
    std::uint64_t number() const { return number_; }
    /// The full name with path of a `Routine` pointer (empty for the other kinds).
    const std::string& routine() const;

    /// The number of an `Identifier` pointer; any other kind is an internal fault.
    std::uint64_t address() const;

    /// Diagnostics form, e.g. Label(LabelId(3)) or Identifier(300).
    std::string debug() const;

    Ptr(const Ptr& other)
        : kind_(other.kind_), number_(other.number_),
          text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
    Ptr(Ptr&&) noexcept = default;
    Ptr& operator=(const Ptr& other) {
        if (this != &other)
            *this = Ptr(other);
        return *this;
    }
    Ptr& operator=(Ptr&&) noexcept = default;
    ~Ptr() = default;

    friend bool operator==(const Ptr& a, const Ptr& b) {
        return a.kind_ == b.kind_ && a.number_ == b.number_ && a.routine() == b.routine();
    }

private:
    Ptr(Kind kind, std::uint64_t number) : kind_(kind), number_(number) {}
    explicit Ptr(std::string text)
        : kind_(Kind::Routine), text_(std::make_unique<std::string>(std::move(text))) {}

    Kind kind_ = Kind::Identifier;
    std::uint64_t number_ = 0;
    // Only routine pointers have a name; held apart so that a pointer stays three words.
    std::unique_ptr<std::string> text_;
};

/// Where the value behind a storable register lives.
class StorageContext {
public:
    enum class Kind : std::uint8_t { Persistent, Ephemeral, InterfaceLogic, InterfaceActor };

    static StorageContext Persistent() { return StorageContext(Kind::Persistent, {}); }
    static StorageContext Ephemeral() { return StorageContext(Kind::Ephemeral, {}); }
    static StorageContext InterfaceLogic(VariableId var) {
        return StorageContext(Kind::InterfaceLogic, var);
    }
    static StorageContext InterfaceActor(VariableId var) {
        return StorageContext(Kind::InterfaceActor, var);
    }

    Kind kind() const { return kind_; }
    /// The state of another logic, reached through an interface variable.
    bool is_interface() const {
        return kind_ == Kind::InterfaceLogic || kind_ == Kind::InterfaceActor;
    }
    /// The interface variable of the two interface kinds.
    VariableId variable() const { return var_; }

    /// Name prefix of the storage variables that belong to this place.
    std::string prefix() const;
    /// "persistent", "ephemeral" or "extern".
    std::string_view to_string() const;
    /// Kind name, with the variable id for the interface kinds.
    std::string debug() const;

    friend bool operator==(const StorageContext&, const StorageContext&) = default;

private:
    StorageContext(Kind kind, VariableId var) : kind_(kind), var_(var) {}

    Kind kind_;
    VariableId var_;
};

} // namespace ulvo

template <> struct fmt::formatter<ulvo::StorageContext> : fmt::formatter<std::string_view> {
    template <typename Ctx> auto format(const ulvo::StorageContext& c, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(c.to_string(), ctx);
    }
};
