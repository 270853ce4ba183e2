#include "ulvo/runtime/zorn/zornizer.h"

#include <algorithm>
#include <cstring>

namespace ulvo::runtime::zorn {

void Zornizer::ZornizeRaw(const Raw& v) {
    static constexpr uint8_t null_value[] = {0x00};
    write(WireType::Raw, v.absent() ? std::span<const uint8_t>(null_value) : v.bytes());
}

void Zornizer::ZornizeBytes(std::span<const uint8_t> v) {
    if (!cfg_.packBytes) {
        write(WireType::Word, v);
        return;
    }
    Zornizer child = this->child();
    for (uint8_t b : v) {
        child.write(WireType::PosInt, {&b, 1}); // one data byte each, zero included
    }
    write_compound(WireType::Pack, child);
}

void Zornizer::ZornizeFloat32(float v) {
    auto bits = std::bit_cast<uint32_t>(v);
    uint8_t tmp[4];
    for (unsigned i = 0; i < 4; ++i) {
        tmp[i] = static_cast<uint8_t>(bits >> (8 * (3 - i)));
    }
    write(WireType::Float, tmp);
}

void Zornizer::ZornizeFloat64(double v) {
    auto bits = std::bit_cast<uint64_t>(v);
    uint8_t tmp[8];
    for (unsigned i = 0; i < 8; ++i) {
        tmp[i] = static_cast<uint8_t>(bits >> (8 * (7 - i)));
    }
    write(WireType::Float, tmp);
}

void Zornizer::ZornizeBigIntMagnitude(bool negative, std::span<const uint8_t> magnitude) {
    std::size_t skip = 0;
    while (skip < magnitude.size() && magnitude[skip] == 0) {
        ++skip;
    }
    magnitude = magnitude.subspan(skip);
    write(negative && !magnitude.empty() ? WireType::NegInt : WireType::PosInt, magnitude);
}

tl::expected<void, Error> Zornizer::ZornizeAny(const Any& v) {
    if (v.absent()) {
        ZornizeNull();
        return {};
    }
    std::span<const uint8_t> bytes = v.bytes();
    std::size_t pos = 0;
    auto tag = consume_varint(bytes, pos);
    if (!tag) {
        return tl::unexpected(VarintError(tag.error()));
    }
    write(wire_of_tag(*tag), bytes.subspan(pos));
    return {};
}

void Zornizer::ZornizePacked(const Zornizer* other) {
    if (other == nullptr) {
        ZornizeNull();
        return;
    }
    write_compound(WireType::Pack, *other);
}

void Zornizer::ZornizeDocument(const Document* doc) {
    if (doc == nullptr) {
        ZornizeNull();
        return;
    }
    Zornizer child = this->child();
    for (const auto& [key, value] : doc->entries()) {
        child.ZornizeString(key);
        child.ZornizeRaw(value);
    }
    write_compound(WireType::Doc, child);
}

std::size_t Zornizer::load_size() const {
    uint64_t header = (static_cast<uint64_t>(head_.size()) << 4) | 0x0F;
    return varint_size(header) + head_.size() + body_.size();
}

void Zornizer::append_load(Buffer& out) const {
    append_varint(out, (static_cast<uint64_t>(head_.size()) << 4) | 0x0F);
    out.insert(out.end(), head_.begin(), head_.end());
    out.insert(out.end(), body_.begin(), body_.end());
}

namespace {

// Buffers that ended encoders of this thread gave back, for the children of later ones.
struct SparePool {
    // Small buffers only, and few: the pool should not hold on to much memory.
    static constexpr std::size_t keep_capacity = std::size_t{1} << 16;
    static constexpr std::size_t keep_count = 32;

    std::vector<Buffer> buffers;
    bool alive = true;

    SparePool() { buffers.reserve(keep_count); }
    ~SparePool() { alive = false; }
};

SparePool& spare_pool() {
    thread_local SparePool pool;
    return pool;
}

void give_back(Buffer& b) {
    SparePool& pool = spare_pool();
    if (pool.alive && b.capacity() != 0 && b.capacity() <= SparePool::keep_capacity &&
        pool.buffers.size() < SparePool::keep_count) {
        b.clear();
        pool.buffers.push_back(std::move(b));
    }
}

} // namespace

Zornizer::~Zornizer() {
    give_back(head_);
    give_back(body_);
}

Zornizer Zornizer::child() {
    Zornizer c(cfg_);
    auto& spare = spare_pool().buffers;
    // Fresh storage starts with room for a small record, so it does not grow step by step.
    for (auto [b, room] : {std::pair{&c.head_, 32}, std::pair{&c.body_, 256}}) {
        if (spare.empty()) {
            b->reserve(room);
        } else {
            *b = std::move(spare.back());
            spare.pop_back();
        }
    }
    return c;
}

uint8_t* Zornizer::open_element(WireType wire, std::size_t n) {
    append_varint(head_, (static_cast<uint64_t>(body_.size()) << 4) | static_cast<uint64_t>(wire));
    // The spare bytes let a top-level compound take its tag in place (see take). Growth stays
    // geometric: reserving the exact size for every element would copy the body each time.
    const std::size_t at = body_.size();
    const std::size_t needed = at + n + 10;
    if (needed > body_.capacity()) {
        // The outgrown storage goes back to the pool, so growing bodies do not drain it.
        Buffer grown;
        grown.reserve(std::max(needed, 2 * body_.capacity()));
        grown.assign(body_.begin(), body_.end());
        std::swap(grown, body_);
        give_back(grown);
    }
    body_.resize(at + n);
    ++counter_;
    return body_.data() + at;
}

void Zornizer::write_compound(WireType wire, const Zornizer& child) {
    // The Load goes straight into the body: the child's content is copied once.
    uint8_t* out = open_element(wire, child.load_size());
    out = put_varint(out, (static_cast<uint64_t>(child.head_.size()) << 4) | 0x0F);
    if (!child.head_.empty()) {
        std::memcpy(out, child.head_.data(), child.head_.size());
    }
    if (!child.body_.empty()) {
        std::memcpy(out + child.head_.size(), child.body_.data(), child.body_.size());
    }
}

void Zornizer::embed(const Zornizer& inner) {
    if (inner.counter_ == 0) {
        ZornizeNull();
    } else if (inner.counter_ == 1) {
        // A single element has offset 0, so its tag is the one byte of its wire type.
        write(wire_of_tag(inner.head_[0]), inner.body_);
    } else {
        write_compound(WireType::Pack, inner);
    }
}

Buffer Zornizer::Packed() const {
    Buffer out;
    out.reserve(1 + load_size());
    out.push_back(static_cast<uint8_t>(WireType::Pack));
    append_load(out);
    return out;
}

Buffer Zornizer::Bytes() const {
    if (counter_ == 0) {
        return Buffer{0x00};
    }
    if (counter_ == 1) {
        Buffer out;
        out.reserve(head_.size() + body_.size());
        out.insert(out.end(), head_.begin(), head_.end());
        out.insert(out.end(), body_.begin(), body_.end());
        return out;
    }
    return Packed();
}

Buffer Zornizer::take() && {
    // A body too large for the spare pool is given away rather than copied; a small one is
    // copied into output of its own size and goes back to the pool.
    if (counter_ == 1 && body_.capacity() > SparePool::keep_capacity &&
        body_.capacity() - body_.size() >= head_.size()) {
        Buffer out = std::move(body_);
        out.insert(out.begin(), head_.begin(), head_.end());
        return out;
    }
    return Bytes();
}

Buffer Document::Bytes() const {
    Zornizer z;
    z.ZornizeDocument(this);
    return z.Bytes();
}

} // namespace ulvo::runtime::zorn
