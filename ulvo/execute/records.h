#pragma once

// The records a runtime call hands to the runtime library: storage disks, logics and actors
// with their disks, extern logics and the access policies, each with its zorn form.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/artifact/artifact.h"
#include "zorn/codec.h"

namespace ulvo::execute {

using zorn::Array32;
using zorn::Bytes;

// Owner id to its slots, slot key to the stored value's bytes; both ascending.
struct MemoryDisk {
    std::map<Array32, std::map<Array32, Bytes>> data;

    // A disk holding the one owner without slots.
    static MemoryDisk make(const Array32& owner);

    void write(zorn::ZornWriteBuffer& buf) const;
    // Keys may come in any order; a repeated key or owner keeps the later entry.
    static zorn::Result<MemoryDisk> from_zorn(zorn::ZornBuffer& buf);
    // For logs: per owner "\nLogic: 0x{owner}\n", then per slot
    // "       0x{key}: {value as guessed} ({value hex})\n".
    std::string text() const;

    bool operator==(const MemoryDisk&) const = default;
};

struct LogicWithDisk {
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
