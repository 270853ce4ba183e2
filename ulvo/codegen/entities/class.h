/*
 * Holds the declared entities of a module and the factories that number them. An EntityFactory
 * creates a class or event with a fresh id, and callers then fill it in through the mutable lookup
 * by id. A second index from name to ids serves searches by path and name, and creation keeps both
 * in step. Within an entity, position gives the slot, so the order of adding members matters.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/codegen/function/function.h"
#include "ulvo/errors/ulvo_error.h"
#include "ulvo/types/ids.h"
#include "ulvo/types/type.h"

namespace ulvo::codegen {

// A class of the module or of an imported package; a field's position is its slot.
struct Class {
    ClassId id;
    std::string path;
    std::string name;
    std::vector<Field> fields;
    // Name and id pairs in the order of adding; add_method appends without searching for the name.
    std::vector<std::pair<std::string, MethodId>> methods;
    // Kept apart from the method pairs: add_method does not touch this list.
    std::vector<FunctionSignature> method_signatures;
    bool is_public = false;

    Class() = default;
    // The name comes before the path here, though the members are declared the other way round.
    // Both are strings, so swapped arguments would still compile.
    Class(ClassId i, std::string n, std::string p, bool pub)
        : id(i), path(std::move(p)), name(std::move(n)), is_public(pub) {}

    tl::expected<void, UlvoError> add_field(const std::string& field, const Type& ty);
    tl::expected<Slot, UlvoError> field_slot(const std::string& field) const;
    tl::expected<Type, UlvoError> field_type(Slot slot) const;
    void add_method(std::string method, MethodId id) {
        methods.emplace_back(std::move(method), id);
    }

    std::string debug() const;
    // Compares each member, the id and the order of fields included, so two classes alike in all
    // but their id are unequal.
    bool operator==(const Class&) const = default;
};

struct FieldOrTopic {
    bool is_topic = false;
    Field field;

    bool operator==(const FieldOrTopic&) const = default;
};

// An event; topics come before fields and share one slot numbering with them.
struct Event {
    EventId id;
    std::string path;
    std::string name;
    std::vector<FieldOrTopic> fields_and_topics;

    Event() = default;
    Event(EventId i, std::string n, std::string p)
        : id(i), path(std::move(p)), name(std::move(n)) {}

    tl::expected<void, UlvoError> add_field_or_topic(const std::string& member, const Type& ty,
                                                     bool topic);
    tl::expected<Slot, UlvoError> field_or_topic_slot(const std::string& member) const;
    const FieldOrTopic* field_or_topic_by_name(const std::string& member) const;
    tl::expected<Type, UlvoError> field_type(Slot slot) const;

    std::string debug() const;
    bool operator==(const Event&) const = default;
};

// Classes (or events) by id, in creation order; ids are never reused.
template <typename T> class EntityFactory {
public:
    using Id = decltype(T::id);

    // Ids count up from 0. The same name and path may be created twice; each call yields its own
    // entity, and find returns the earlier one.
    Id create(std::string name, std::string path, bool is_public = false) {
        Id id(next_id_++);
        // The index copies the name before the constructor call below moves it away.
        by_name_[name].push_back(id.number());
        // Only the Class constructor takes the visibility flag; for events the argument has no
        // effect.
        if constexpr (std::is_same_v<T, Class>) {
            entities_.emplace(id.number(), T(id, std::move(name), std::move(path), is_public));
        } else {
            entities_.emplace(id.number(), T(id, std::move(name), std::move(path)));
        }
        return id;
    }
    // The first entity, in id order, of that path and name.
    const T* find(const std::string& path, const std::string& name) const {
        auto named = by_name_.find(name);
        if (named == by_name_.end()) {
            return nullptr;
        }
        for (std::uint64_t number : named->second) {
            // The lookup cannot miss, because create writes both containers and nothing here
            // erases from either.
            const T& entity = entities_.at(number);
            if (entity.path == path) {
                return &entity;
            }
        }
        return nullptr;
    }
    // Null for an id this factory has not issued. A map keeps its nodes in place, so the pointer
    // survives later create calls.
    const T* get(Id id) const {
        auto it = entities_.find(id.number());
        return it == entities_.end() ? nullptr : &it->second;
    }
    // For filling in an entity after creation. Changing its name or id through this pointer would
    // leave the by-name index stale.
    T* get(Id id) {
        auto it = entities_.find(id.number());
        return it == entities_.end() ? nullptr : &it->second;
    }
    const std::map<std::uint64_t, T>& all() const { return entities_; }
    std::size_t size() const { return entities_.size(); }

private:
    // Ordered by number, so walking it visits entities in creation order.
    std::map<std::uint64_t, T> entities_;
    // Ids by name, in creation order: lookups by name look at few entities.
    std::unordered_map<std::string, std::vector<std::uint64_t>> by_name_;
    std::uint64_t next_id_ = 0;
};

using ClassFactory = EntityFactory<Class>;
using EventFactory = EntityFactory<Event>;

// Issues label numbers 0, 1, 2 and so on, and records each one issued; a number is unique only
// within its factory.
class LabelFactory {
public:
    LabelId create_label() {
        numbers_.push_back(next_);
        return LabelId(next_++);
    }

private:
    std::uint64_t next_ = 0;
    std::vector<std::uint64_t> numbers_;
};

// Another logic that the module's code calls.
struct Interface {
    std::string name;
    std::vector<Field> logic;
    std::vector<Field> actor;
    // The position is the number find_endpoint returns, so reordering changes the numbers.
    std::vector<FunctionSignature> endpoints;
    std::vector<FunctionSignature> assets;

    // Endpoints are numbered first, then asset methods.
    tl::expected<std::pair<std::uint8_t, FunctionSignature>, UlvoError>
    find_endpoint(const std::string& endpoint) const;
};

} // namespace ulvo::codegen
