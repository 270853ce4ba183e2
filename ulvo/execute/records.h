#pragma once

// The records a runtime call hands to the runtime library: storage disks, logics and actors
// with their disks, extern logics and the access policies, each with its zorn form.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/artifact/artifact.h"
#include "zorn/codec.h"

namespace ulvo::execute {

using zorn::Array32;
using zorn::Bytes;

// Owner id to its slots, slot key to the stored value's bytes; both ascending. Kept flat:
// the owners and their slots in sorted vectors, the values' bytes in one buffer, so that
// reading, copying and freeing a disk cost about its bytes.
class MemoryDisk {
public:
    struct Slot {
        Array32 key{};
        std::size_t at = 0; // the value's bytes in the buffer
        std::size_t size = 0;
    };
    struct Owner {
        Array32 id{};
        std::size_t first = 0; // its slots, [first, end) of all the slots
        std::size_t end = 0;
    };
    class Builder;

    // A disk holding the one owner without slots.
    static MemoryDisk make(const Array32& owner);

    const std::vector<Owner>& owners() const { return owners_; }
    std::span<const Slot> slots(const Owner& owner) const {
        return {slots_.data() + owner.first, owner.end - owner.first};
    }
    zorn::ByteView value(const Slot& slot) const { return {values_.data() + slot.at, slot.size}; }
    // None where the disk has no such owner, or the owner no such slot.
    const Owner* find(const Array32& owner) const;
    const Slot* find(const Owner& owner, const Array32& key) const;

    // Adds the owner without slots where the disk has none.
    void add(const Array32& owner);
    // Adds the slot or replaces its value, and the owner where the disk has none.
    void set(const Array32& owner, const Array32& key, zorn::ByteView value);

    // A disk that keeps its encoding writes it as it is.
    void write(zorn::ZornWriteBuffer& buf) const;
    // Holds the disk as its encoding from here on, its values read in place, for the writes
    // that follow, until the disk changes.
    void keep_encoding();
    bool keeps_encoding() const { return encoded_; }
    // The encoding `write` writes after the Pack tag, in a disk that keeps it.
    zorn::ByteView encoding() const {
        return encoded_ ? zorn::ByteView(values_) : zorn::ByteView();
    }
    // Keys may come in any order; a repeated key or owner keeps the later entry. A disk in the
    // form `write` gives keeps the bytes read as its encoding.
    static zorn::Result<MemoryDisk> from_zorn(zorn::ZornBuffer& buf);
    // For logs: per owner "\nLogic: 0x{owner}\n", then per slot
    // "       0x{key}: {value as guessed} ({value hex})\n".
    std::string text() const;

    // The same owners, keys and values.
    bool operator==(const MemoryDisk& other) const;

private:
    // Takes the bytes of a compound after its tag as the disk's encoding, its owners and slots
    // indexed where they lie, when they are in the form `write` gives; false, the disk left
    // as it was, where they are not.
    bool read_encoding(zorn::ByteView data);

    std::vector<Owner> owners_;
    std::vector<Slot> slots_;
    // The values' bytes; in a disk that keeps its encoding, that encoding: the compound's
    // bytes as `write` gives them after its tag.
    Bytes values_;
    bool encoded_ = false;
};

// Makes a disk from owners and their slots in one pass; those that come out of order are
// sorted at the end, a repeated owner or key keeping the later entry.
class MemoryDisk::Builder {
public:
    // Starts the slots of the next owner.
    void owner(const Array32& id);
    // A slot of the owner started last.
    void slot(const Array32& key, zorn::ByteView value);
    // Room for the slots of an encoding of the size: its values take at most its bytes, and
    // each slot at least the 32 of its key.
    void reserve(std::size_t encoded);
    MemoryDisk done() &&;

private:
    MemoryDisk disk_;
    bool ordered_ = true;
};

struct LogicWithDisk {
    LogicWithDisk() = default;
    LogicWithDisk(std::shared_ptr<const artifact::Artifact> a, const Array32& id, MemoryDisk d,
                  std::shared_ptr<const Bytes> form = nullptr)
        : artifact(std::move(a)), logic_id(id), disk(std::move(d)), form060(std::move(form)) {}

    // Shared with the environment that keeps it: a call reads it and never changes it.
    std::shared_ptr<const artifact::Artifact> artifact;
    Array32 logic_id{};
    MemoryDisk disk;
    // The artifact's 0.6.0 form as `artifact_form060` makes it, kept beside the artifact;
    // none: made from the artifact when written.
    std::shared_ptr<const Bytes> form060;
};

// The zorn encoding of the 0.6.0 form of the artifact without the tag in front of it, as a
// logic record carries it.
Bytes artifact_form060(const artifact::Artifact& artifact);

// A logic in the form the 050-form entry points read: the artifact in its 0.6.0 form.
struct LogicWithDisk060 {
    const LogicWithDisk* logic = nullptr;

    void write(zorn::ZornWriteBuffer& buf) const;
};

struct ActorWithDisk {
    Array32 actor_id{};
    artifact::AccessLevel access_level = artifact::AccessLevel::Write;
    MemoryDisk disk;

    void write(zorn::ZornWriteBuffer& buf) const;
};

struct ExternLogic {
    std::string name;
    Bytes disk; // the disk's zorn form, carried opaque

    void write(zorn::ZornWriteBuffer& buf) const;
};

// Storage of an account, the only resource; changing it, the only action.
enum class ResourceType : std::uint8_t { Storage = 1 };
enum class AccessAction : std::uint8_t { Change = 1 };
// "invalid resource type {}" / "invalid access action {}" for any byte but 1.
tl::expected<ResourceType, std::string> resource_type_try_from(std::uint8_t b);
tl::expected<AccessAction, std::string> access_action_try_from(std::uint8_t b);

struct CallerConstraint {
    bool any = true; // else only the ids of the set
    std::vector<Array32> set;

    void write(zorn::ZornWriteBuffer& buf) const;
};

struct AccessPolicy {
    ResourceType resource_type = ResourceType::Storage;
    Array32 resource_id{};
    AccessAction action_type = AccessAction::Change;
    CallerConstraint caller_constraint;
    CallerConstraint origin_constraint;

    void write(zorn::ZornWriteBuffer& buf) const;
};

// (owner, resource key) to policy.
struct AccessControl {
    std::map<std::pair<Array32, Array32>, AccessPolicy> policies;

    void write(zorn::ZornWriteBuffer& buf) const;
};

} // namespace ulvo::execute
