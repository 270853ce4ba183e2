#include "ulvo/execute/records.h"

#include <algorithm>
#include <cstring>

#include "support/hex.h"
#include "ulvo/artifact/artifact050.h"
#include "ulvo/execute/typed_decode.h"

namespace ulvo::execute {

namespace {

void write_u8(zorn::ZornWriteBuffer& buf, std::uint8_t v) {
    zorn::write(buf, v);
}

// The slots of one owner: Null is none, a byte string is refused, else key and value pairs.
zorn::Result<void> read_slots(zorn::ZornBuffer& buf, MemoryDisk::Builder& into) {
    auto peek = buf.read_wiretype(0);
    if (!peek) {
        return zorn::fail(std::move(peek.error()));
    }
    if (peek->wire == zorn::WireType::Null) {
        if (auto t = buf.next_token(); !t) {
            return zorn::fail(std::move(t.error()));
        }
        return {};
    }
    if (peek->wire == zorn::WireType::Word || peek->wire == zorn::WireType::Raw) {
        return zorn::fail(zorn::ZornError::parse_bytes_error());
    }
    if (auto entered = zorn::enter_pack(buf); !entered) {
        return zorn::fail(std::move(entered.error()));
    }
    // Holds a value written as a list of bytes, the one form that gives no view.
    Bytes spill;
    while (!buf.at_head_end()) {
        auto key = zorn::from_zorn<Array32>(buf);
        if (!key) {
            return zorn::fail(std::move(key.error()));
        }
        auto value = zorn::Codec<Bytes>::view_from_zorn(buf, spill);
        if (!value) {
            return zorn::fail(std::move(value.error()));
        }
        into.slot(*key, *value);
    }
    buf.leave_compound();
    return {};
}

// Walks a compound from its data (Load header, tags, element data) where it is laid out as
// the writer lays it: the shortest header and tags, each element's data after the one before,
// the first at the start of the body. Each element goes to `visit(wire, data)`; false where
// the layout departs from that, or `visit` refuses an element.
template <class Visit> bool walk_as_written(zorn::ByteView data, Visit&& visit) {
    auto header = zorn::read_wiretype(data, 0);
    if (!header || header->wire != zorn::WireType::Load ||
        header->offset > data.size() - header->next ||
        header->next !=
            zorn::VarInt::size(header->offset << 4 | zorn::nibble(zorn::WireType::Load))) {
        return false;
    }
    const std::uint8_t* body = data.data() + header->next + header->offset;
    const std::size_t body_len = data.size() - header->next - header->offset;
    std::size_t tags = 0;
    std::size_t at = 0;
    const auto laid_out = [&](std::size_t, zorn::WireType wire, zorn::ByteView element) {
        if (element.data() != body + at) {
            return false;
        }
        tags += zorn::VarInt::size(at << 4 | zorn::nibble(wire));
        at += element.size();
        return visit(wire, element);
    };
    // Every tag is read: the head holds the tags of the elements, each as short as it can be,
    // when its length is the sum of theirs.
    const bool walked = zorn::detail::walk_compound(data, zorn::detail::all_elements, laid_out);
    return walked && tags == header->offset && at == body_len;
}

// An id of 32 bytes as `write` gives it: a word.
bool is_id(zorn::WireType wire, zorn::ByteView data) {
    return wire == zorn::WireType::Word && data.size() == 32;
}

// Whether the id of 32 bytes at `a` sorts before the one at `b`, a word of eight bytes at a
// time, most significant first.
bool id_before(const std::uint8_t* a, const std::uint8_t* b) {
    for (std::size_t i = 0; i < 32; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            return __builtin_bswap64(x) < __builtin_bswap64(y);
        }
    }
    return false;
}

// A tag's varint at `p`, before `end`, as short as it can be; `p` moves past it.
[[gnu::always_inline]] inline bool shortest_tag(const std::uint8_t*& p, const std::uint8_t* end,
                                                std::uint64_t& tag) {
    const std::uint8_t* next = zorn::detail::tag_varint(p, end, tag);
    if (next == nullptr || (next - p > 1 && next[-1] == 0)) {
        return false;
    }
    p = next;
    return true;
}

// The slots of one owner from its compound's data (Load header, tags, element data) where
// they are laid out as `walk_as_written` and the slot reading below take them: shortest
// header and tags, each key a word of 32 bytes after the value before it, each value a word,
// keys strictly ascending. Read straight from the framing, each tag once; false, with the
// slots given back as they were, for anything else, which the walk then reads or refuses.
[[gnu::always_inline]] inline bool read_slots_as_written(zorn::ByteView element,
                                                         const std::uint8_t* base,
                                                         std::size_t pairs,
                                                         std::vector<MemoryDisk::Slot>& slots) {
    constexpr std::uint64_t kWord = zorn::nibble(zorn::WireType::Word);
    const std::uint8_t* const start = element.data();
    const std::uint8_t* const end = start + element.size();
    std::uint64_t header = 0;
    const std::uint8_t* head =
        element.empty() ? nullptr : zorn::detail::tag_varint(start, end, header);
    if (head == nullptr || (header & 0x0f) != zorn::nibble(zorn::WireType::Load) ||
        (header >> 4) > static_cast<std::uint64_t>(end - head) ||
        static_cast<std::size_t>(head - start) != zorn::VarInt::size(header)) {
        return false;
    }
    const std::uint8_t* const head_end = head + (header >> 4);
    const std::uint8_t* const body = head_end;
    const std::uint64_t body_len = static_cast<std::uint64_t>(end - body);
    // Room for the `pairs` slots that the tags make, made at once and filled in place (a
    // slot pushed one at a time is zeroed or copied with a string instruction); what is not
    // filled goes again at the end.
    const std::size_t first = slots.size();
    slots.resize(first + pairs);
    std::size_t filled = first;
    const auto refuse = [&] {
        slots.resize(first);
        return false;
    };
    const std::uint8_t* p = head;
    if (p == head_end) {
        slots.resize(first);
        return body_len == 0;
    }
    std::uint64_t tag = 0;
    if (!shortest_tag(p, head_end, tag) || tag != kWord) {
        return refuse();
    }
    const std::uint8_t* before = nullptr;
    std::uint64_t at = 0;
    // Here `tag` is the key's, a word at `at`, and `p` is past it.
    for (;;) {
        const std::uint8_t* key = body + at;
        if (p == head_end || body_len - at < 32 || (before != nullptr && !id_before(before, key))) {
            return refuse();
        }
        at += 32;
        if (!shortest_tag(p, head_end, tag) || tag != (at << 4 | kWord)) {
            return refuse();
        }
        // The value runs to the next key's start, the last one to the end of the body.
        std::uint64_t stop = body_len;
        const bool last = p == head_end;
        if (!last) {
            if (!shortest_tag(p, head_end, tag) || (tag & 0x0f) != kWord || (tag >> 4) < at ||
                (tag >> 4) > body_len) {
                return refuse();
            }
            stop = tag >> 4;
        }
        if (filled == slots.size()) {
            return refuse();
        }
        MemoryDisk::Slot& slot = slots[filled++];
        std::memcpy(slot.key.data(), key, slot.key.size());
        slot.at = static_cast<std::size_t>(body + at - base);
        slot.size = static_cast<std::size_t>(stop - at);
        before = key;
        at = stop;
        if (last) {
            slots.resize(filled);
            return true;
        }
    }
}

bool key_less(const MemoryDisk::Slot& a, const MemoryDisk::Slot& b) {
    return a.key < b.key;
}

bool owner_less(const MemoryDisk::Owner& a, const MemoryDisk::Owner& b) {
    return a.id < b.id;
}

} // namespace

MemoryDisk MemoryDisk::make(const Array32& owner) {
    MemoryDisk d;
    d.owners_.push_back({owner, 0, 0});
    return d;
}

const MemoryDisk::Owner* MemoryDisk::find(const Array32& owner) const {
    auto it = std::lower_bound(owners_.begin(), owners_.end(), Owner{owner}, owner_less);
    return it != owners_.end() && it->id == owner ? &*it : nullptr;
}

const MemoryDisk::Slot* MemoryDisk::find(const Owner& owner, const Array32& key) const {
    const auto in = slots(owner);
    auto it = std::lower_bound(in.begin(), in.end(), Slot{key}, key_less);
    return it != in.end() && it->key == key ? &*it : nullptr;
}

void MemoryDisk::add(const Array32& owner) {
    encoded_ = false;
    auto it = std::lower_bound(owners_.begin(), owners_.end(), Owner{owner}, owner_less);
    if (it == owners_.end() || it->id != owner) {
        const std::size_t at = it == owners_.end() ? slots_.size() : it->first;
        owners_.insert(it, {owner, at, at});
    }
}

void MemoryDisk::set(const Array32& owner, const Array32& key, zorn::ByteView value) {
    add(owner);
    auto o = std::lower_bound(owners_.begin(), owners_.end(), Owner{owner}, owner_less);
    // The value may be one of this disk's own: copied before the buffer grows.
    const Bytes bytes(value.begin(), value.end());
    const Slot fresh{key, values_.size(), bytes.size()};
    values_.insert(values_.end(), bytes.begin(), bytes.end());
    const auto first = slots_.begin() + static_cast<std::ptrdiff_t>(o->first);
    const auto end = slots_.begin() + static_cast<std::ptrdiff_t>(o->end);
    auto it = std::lower_bound(first, end, fresh, key_less);
    if (it != end && it->key == key) {
        *it = fresh;
        return;
    }
    slots_.insert(it, fresh);
    ++o->end;
    for (auto next = o + 1; next != owners_.end(); ++next) {
        ++next->first;
        ++next->end;
    }
}

void MemoryDisk::Builder::owner(const Array32& id) {
    auto& owners = disk_.owners_;
    if (!owners.empty() && !(owners.back().id < id)) {
        ordered_ = false;
    }
    const std::size_t at = disk_.slots_.size();
    owners.push_back({id, at, at});
}

void MemoryDisk::Builder::slot(const Array32& key, zorn::ByteView value) {
    auto& slots = disk_.slots_;
    Owner& o = disk_.owners_.back();
    if (o.end != o.first && !(slots.back().key < key)) {
        ordered_ = false;
    }
    auto& values = disk_.values_;
    slots.push_back({key, values.size(), value.size()});
    values.insert(values.end(), value.begin(), value.end());
    ++o.end;
}

void MemoryDisk::Builder::reserve(std::size_t encoded) {
    disk_.slots_.reserve(encoded / 32);
    disk_.values_.reserve(encoded);
}

MemoryDisk MemoryDisk::Builder::done() && {
    if (ordered_) {
        return std::move(disk_);
    }
    // Stable sorts keep what came later behind what came earlier: the last of a run of equal
    // owners or keys is the one kept.
    MemoryDisk d;
    d.values_ = std::move(disk_.values_);
    std::vector<Owner> owners = std::move(disk_.owners_);
    std::stable_sort(owners.begin(), owners.end(), owner_less);
    for (std::size_t i = 0; i < owners.size(); ++i) {
        if (i + 1 < owners.size() && owners[i + 1].id == owners[i].id) {
            continue;
        }
        std::vector<Slot> slots(disk_.slots_.begin() + static_cast<std::ptrdiff_t>(owners[i].first),
                                disk_.slots_.begin() + static_cast<std::ptrdiff_t>(owners[i].end));
        std::stable_sort(slots.begin(), slots.end(), key_less);
        const std::size_t first = d.slots_.size();
        for (std::size_t j = 0; j < slots.size(); ++j) {
            if (j + 1 == slots.size() || slots[j + 1].key != slots[j].key) {
                d.slots_.push_back(slots[j]);
            }
        }
        d.owners_.push_back({owners[i].id, first, d.slots_.size()});
    }
    return d;
}

bool MemoryDisk::operator==(const MemoryDisk& other) const {
    // One form per disk: two encodings are the same disk when they are the same bytes.
    if (encoded_ && other.encoded_) {
        return values_ == other.values_;
    }
    if (owners_.size() != other.owners_.size() || slots_.size() != other.slots_.size()) {
        return false;
    }
    for (std::size_t i = 0; i < owners_.size(); ++i) {
        const Owner& a = owners_[i];
        const Owner& b = other.owners_[i];
        if (a.id != b.id || a.end - a.first != b.end - b.first) {
            return false;
        }
        const auto sa = slots(a);
        const auto sb = other.slots(b);
        for (std::size_t j = 0; j < sa.size(); ++j) {
            const zorn::ByteView va = value(sa[j]);
            const zorn::ByteView vb = other.value(sb[j]);
            if (sa[j].key != sb[j].key || !std::equal(va.begin(), va.end(), vb.begin(), vb.end())) {
                return false;
            }
        }
    }
    return true;
}

void MemoryDisk::write(zorn::ZornWriteBuffer& buf) const {
    buf.write_pack();
    if (encoded_) {
        buf.write_body(values_);
        return;
    }
    buf.write_load();
    for (const Owner& owner : owners_) {
        zorn::write(buf, owner.id);
        buf.write_pack();
        buf.write_load();
        for (const Slot& slot : slots(owner)) {
            zorn::write(buf, slot.key);
            zorn::detail::write_word(buf, value(slot));
        }
        buf.repack();
    }
    buf.repack();
}

void MemoryDisk::keep_encoding() {
    if (encoded_) {
        return;
    }
    auto buf = zorn::ZornWriteBuffer::with_capacity(values_.size() + 40 * slots_.size() + 64);
    write(buf);
    // Closed at the root, the compound is the whole body; its tag is the one byte of head.
    MemoryDisk kept;
    if (kept.read_encoding(buf.body_view())) {
        *this = std::move(kept);
    }
}

bool MemoryDisk::read_encoding(zorn::ByteView data) {
    std::vector<Owner> owners;
    std::vector<Slot> slots;
    Array32 owner{};
    // Owners and keys strictly ascending, each owner's slots after its id, each value after
    // its key.
    bool id_next = true;
    const bool read = walk_as_written(data, [&](zorn::WireType wire, zorn::ByteView element) {
        if (id_next) {
            if (!is_id(wire, element) ||
                (!owners.empty() && !id_before(owners.back().id.data(), element.data()))) {
                return false;
            }
            std::memcpy(owner.data(), element.data(), 32);
            id_next = false;
            return true;
        }
        if (wire != zorn::WireType::Pack) {
            return false;
        }
        const std::size_t first = slots.size();
        const std::size_t pairs = zorn::detail::compound_tags(element) / 2;
        slots.reserve(first + pairs);
        if (read_slots_as_written(element, data.data(), pairs, slots)) {
            owners.push_back({owner, first, slots.size()});
            id_next = true;
            return true;
        }
        // The key read last, until its value comes; the one before it.
        const std::uint8_t* key = nullptr;
        const std::uint8_t* before = nullptr;
        const bool slots_read = walk_as_written(element, [&](zorn::WireType w, zorn::ByteView e) {
            if (key == nullptr) {
                if (!is_id(w, e) || (before != nullptr && !id_before(before, e.data()))) {
                    return false;
                }
                key = e.data();
                return true;
            }
            if (w != zorn::WireType::Word) {
                return false;
            }
            Array32 k;
            std::memcpy(k.data(), key, k.size());
            slots.emplace_back(k, static_cast<std::size_t>(e.data() - data.data()), e.size());
            before = key;
            key = nullptr;
            return true;
        });
        owners.push_back({owner, first, slots.size()});
        id_next = true;
        return slots_read && key == nullptr;
    });
    if (!read || !id_next) {
        return false;
    }
    owners_ = std::move(owners);
    slots_ = std::move(slots);
    values_.assign(data.begin(), data.end());
    encoded_ = true;
    return true;
}

zorn::Result<MemoryDisk> MemoryDisk::from_zorn(zorn::ZornBuffer& buf) {
    MemoryDisk kept;
    if (buf.read_element([&](zorn::WireType wire, zorn::ByteView data) {
            return wire == zorn::WireType::Pack && kept.read_encoding(data);
        })) {
        return kept;
    }
    if (auto entered = zorn::enter_pack(buf); !entered) {
        return zorn::fail(std::move(entered.error()));
    }
    Builder b;
    if (auto body = buf.body_slice()) {
        b.reserve(body->size());
    }
    while (!buf.at_head_end()) {
        auto owner = zorn::from_zorn<Array32>(buf);
        if (!owner) {
            return zorn::fail(std::move(owner.error()));
        }
        b.owner(*owner);
        if (auto slots = read_slots(buf, b); !slots) {
            return zorn::fail(std::move(slots.error()));
        }
    }
    buf.leave_compound();
    return std::move(b).done();
}

std::string MemoryDisk::text() const {
    std::string out;
    for (const Owner& owner : owners_) {
        out += "\nLogic: 0x";
        velk::support::append_hex(out, owner.id);
        out += '\n';
        for (const Slot& slot : slots(owner)) {
            const zorn::ByteView v = value(slot);
            out += "       0x";
            velk::support::append_hex(out, slot.key);
            out += ": " + try_dezornize(v) + " (";
            velk::support::append_hex(out, v);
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
    if (logic->form060 && logic->disk.keeps_encoding()) {
        // Every part is held as its bytes: the record is laid out as closing it would lay it
        // out, header and tags in front, and each part copied once.
        using zorn::VarInt;
        using zorn::WireType;
        const zorn::Bytes& form = *logic->form060;
        std::uint8_t tags[3 * 10];
        std::uint8_t* t = VarInt::put(zorn::nibble(WireType::Word), tags);
        t = VarInt::put(std::uint64_t{32} << 4 | zorn::nibble(WireType::Pack), t);
        t = VarInt::put(
            (32 + static_cast<std::uint64_t>(form.size())) << 4 | zorn::nibble(WireType::Pack), t);
        std::uint8_t frame[10 + sizeof tags];
        std::uint8_t* f = VarInt::put(
            static_cast<std::uint64_t>(t - tags) << 4 | zorn::nibble(WireType::Load), frame);
        std::memcpy(f, tags, static_cast<std::size_t>(t - tags));
        f += t - tags;
        buf.write_pack();
        const auto framed = static_cast<std::size_t>(f - frame);
        std::memcpy(buf.extend_body(framed), frame, framed);
        buf.write_body(logic->logic_id);
        buf.write_body(form);
        buf.write_body(logic->disk.encoding());
        return;
    }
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
