#include "ulvo/execute/records.h"

#include "support/hex.h"
#include "ulvo/artifact/artifact050.h"
#include "ulvo/execute/typed_decode.h"

namespace ulvo::execute {

namespace {

void write_u8(zorn::ZornWriteBuffer& buf, std::uint8_t v) {
    zorn::write(buf, v);
}

// The slots of one owner: Null is none, a byte string is refused, else key and value pairs.
zorn::Result<std::map<Array32, Bytes>> read_slots(zorn::ZornBuffer& buf) {
    std::map<Array32, Bytes> slots;
    auto peek = buf.read_wiretype(0);
    if (!peek) {
        return zorn::fail(std::move(peek.error()));
    }
    if (peek->wire == zorn::WireType::Null) {
        if (auto t = buf.next_token(); !t) {
            return zorn::fail(std::move(t.error()));
        }
        return slots;
    }
    if (peek->wire == zorn::WireType::Word || peek->wire == zorn::WireType::Raw) {
        return zorn::fail(zorn::ZornError::parse_bytes_error());
    }
    if (auto entered = zorn::enter_pack(buf); !entered) {
        return zorn::fail(std::move(entered.error()));
    }
    while (!buf.at_head_end()) {
        auto key = zorn::from_zorn<Array32>(buf);
        if (!key) {
            return zorn::fail(std::move(key.error()));
        }
        auto value = zorn::from_zorn<Bytes>(buf);
        if (!value) {
            return zorn::fail(std::move(value.error()));
        }
        // Keys arrive ascending from the runtime: the end is then the place of each.
        slots.insert_or_assign(slots.end(), *key, std::move(*value));
    }
    buf.leave_compound();
    return slots;
}

} // namespace

MemoryDisk MemoryDisk::make(const Array32& owner) {
    MemoryDisk d;
    d.data[owner];
    return d;
}

void MemoryDisk::write(zorn::ZornWriteBuffer& buf) const {
    buf.write_pack();
    buf.write_load();
    for (const auto& [owner, slots] : data) {
        zorn::write(buf, owner);
        buf.write_pack();
        buf.write_load();
        for (const auto& [key, value] : slots) {
            zorn::write(buf, key);
            zorn::write(buf, value);
        }
        buf.repack();
    }
    buf.repack();
}

zorn::Result<MemoryDisk> MemoryDisk::from_zorn(zorn::ZornBuffer& buf) {
    if (auto entered = zorn::enter_pack(buf); !entered) {
        return zorn::fail(std::move(entered.error()));
    }
    MemoryDisk d;
    while (!buf.at_head_end()) {
        auto owner = zorn::from_zorn<Array32>(buf);
        if (!owner) {
            return zorn::fail(std::move(owner.error()));
        }
        auto slots = read_slots(buf);
        if (!slots) {
            return zorn::fail(std::move(slots.error()));
        }
        d.data.insert_or_assign(d.data.end(), *owner, std::move(*slots));
    }
    buf.leave_compound();
    return d;
}

std::string MemoryDisk::text() const {
    std::string out;
    for (const auto& [owner, slots] : data) {
        out += "\nLogic: 0x";
        velk::support::append_hex(out, owner);
        out += '\n';
        for (const auto& [key, value] : slots) {
            out += "       0x";
            velk::support::append_hex(out, key);
            out += ": " + try_dezornize(value) + " (";
            velk::support::append_hex(out, value);
            out += ")\n";
        }
    }
    return out;
}

Bytes artifact_form060(const artifact::Artifact& artifact) {
    Bytes z = artifact::Artifact060::from(artifact).zornize();
    // A record alone at the root has the one tag byte of offset 0 in front of it.
    z.erase(z.begin());
    return z;
}

void LogicWithDisk060::write(zorn::ZornWriteBuffer& buf) const {
    buf.write_pack();
    buf.write_load();
    zorn::write(buf, logic->logic_id);
    buf.write_pack();
    if (logic->form060) {
        buf.write_body(*logic->form060);
    } else {
        buf.write_body(artifact_form060(*logic->artifact));
    }
    logic->disk.write(buf);
    buf.repack();
}

void ActorWithDisk::write(zorn::ZornWriteBuffer& buf) const {
    buf.write_pack();
    buf.write_load();
    zorn::write(buf, actor_id);
    zorn::write(buf, static_cast<std::uint64_t>(access_level));
    disk.write(buf);
    buf.repack();
}

void ExternLogic::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, name, disk);
}

tl::expected<ResourceType, std::string> resource_type_try_from(std::uint8_t b) {
    if (b != 1) {
        return tl::unexpected("invalid resource type " + std::to_string(b));
    }
    return ResourceType::Storage;
}

tl::expected<AccessAction, std::string> access_action_try_from(std::uint8_t b) {
    if (b != 1) {
        return tl::unexpected("invalid access action " + std::to_string(b));
    }
    return AccessAction::Change;
}

void CallerConstraint::write(zorn::ZornWriteBuffer& buf) const {
    buf.write_pack();
    buf.write_load();
    write_u8(buf, any ? 0 : 1);
    buf.write_pack();
    buf.write_load();
    if (!any) {
        for (const Array32& id : set) {
            zorn::write(buf, id);
        }
    }
    buf.repack();
    buf.repack();
}

void AccessPolicy::write(zorn::ZornWriteBuffer& buf) const {
    buf.write_pack();
    buf.write_load();
    write_u8(buf, static_cast<std::uint8_t>(resource_type));
    zorn::write(buf, resource_id);
    write_u8(buf, static_cast<std::uint8_t>(action_type));
    caller_constraint.write(buf);
    origin_constraint.write(buf);
    buf.repack();
}

void AccessControl::write(zorn::ZornWriteBuffer& buf) const {
    // The map is ordered by (owner, key): owners come grouped and ascending, keys within them.
    buf.write_pack();
    buf.write_load();
    const Array32* open = nullptr;
    for (const auto& [at, policy] : policies) {
        if (open == nullptr || *open != at.first) {
            if (open != nullptr) {
                buf.repack();
            }
            open = &at.first;
            zorn::write(buf, at.first);
            buf.write_pack();
            buf.write_load();
        }
        zorn::write(buf, at.second);
        policy.write(buf);
    }
    if (open != nullptr) {
        buf.repack();
    }
    buf.repack();
}

} // namespace ulvo::execute
