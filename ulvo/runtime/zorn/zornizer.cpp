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
    return varint_size(header) + head_.size() + content().size();
}

void Zornizer::append_load(Buffer& out) const {
    append_varint(out, (static_cast<uint64_t>(head_.size()) << 4) | 0x0F);
    out.insert(out.end(), head_.begin(), head_.end());
    const auto data = content();
    out.insert(out.end(), data.begin(), data.end());
}

namespace {

// Buffers that ended encoders of this thread gave back, for the children of later ones.
struct SparePool {
    // Few buffers of bounded size, and a bound on all they hold together: the pool should
    // not hold on to much memory. Outputs larger than `small_output` are given away.
    static constexpr std::size_t small_output = std::size_t{1} << 16;
    static constexpr std::size_t keep_capacity = std::size_t{1} << 20;
    static constexpr std::size_t keep_bytes = std::size_t{4} << 20;
    static constexpr std::size_t keep_count = 32;

    Buffer buffers[keep_count];
    std::size_t count = 0;
    std::size_t bytes = 0;

    ~SparePool();
};

// The thread's pool, reached without a guard: null until it is made and once it has ended.
thread_local SparePool* current_pool = nullptr;
thread_local bool pool_ended = false;

SparePool::~SparePool() {
    current_pool = nullptr;
    pool_ended = true;
}

[[gnu::noinline]] SparePool* make_pool() {
    if (pool_ended) {
        return nullptr;
    }
    thread_local SparePool pool;
    current_pool = &pool;
    return &pool;
}

SparePool* spare_pool() {
    SparePool* pool = current_pool;
    return pool != nullptr ? pool : make_pool();
}

void give_back(Buffer& b) {
    if (b.capacity() == 0 || b.capacity() > SparePool::keep_capacity) {
        return;
    }
    SparePool* pool = spare_pool();
    if (pool != nullptr && pool->count < SparePool::keep_count &&
        pool->bytes + b.capacity() <= SparePool::keep_bytes) {
        b.clear();
        pool->bytes += b.capacity();
        pool->buffers[pool->count++] = std::move(b);
    }
}

} // namespace

Zornizer::~Zornizer() {
    // In the reverse of the order child() takes them, so that the next walk of the same shape
    // gets each buffer back in the role it grew for.
    give_back(body_);
    give_back(head_);
}

Zornizer Zornizer::child() {
    Zornizer c(cfg_);
    SparePool* pool = spare_pool();
    // Fresh storage starts with room for a small record, so it does not grow step by step.
    for (auto [b, room] : {std::pair{&c.head_, 32}, std::pair{&c.body_, 256}}) {
        if (pool != nullptr && pool->count != 0) {
            *b = std::move(pool->buffers[--pool->count]);
            pool->bytes -= b->capacity();
        } else {
            b->reserve(room);
        }
    }
    return c;
}

Zornizer Zornizer::for_output(const WireConfig& cfg) {
    Zornizer z = Zornizer(cfg).child();
    z.body_.push_back(0);
    z.lead_ = 1;
    return z;
}

uint8_t* Zornizer::open_element(WireType wire, std::size_t n) {
    append_varint(head_, (offset() << 4) | static_cast<uint64_t>(wire));
    // The spare bytes let a top-level compound take its tag in place (see take). Growth stays
    // geometric: reserving the exact size for every element would copy the body each time.
    const std::size_t at = body_.size();
    const std::size_t needed = at + n + 10;
    if (needed > body_.capacity()) {
        const std::size_t capacity = std::max(needed, 2 * body_.capacity());
        if (lead_ == 0) {
            // Outgrown storage is let go, not pooled: the pool would fill with small buffers
            // and drop the grown ones that the next walk of the same shape needs.
            body_.reserve(capacity);
        } else {
            // An output's body leaves with the output, and the outgrown one takes its place.
            Buffer grown;
            grown.reserve(capacity);
            grown.assign(body_.begin(), body_.end());
            std::swap(grown, body_);
            give_back(grown);
        }
    }
    body_.resize(at + n);
    ++counter_;
    return body_.data() + at;
}

void Zornizer::write_compound(WireType wire, const Zornizer& child) {
    write_load(wire, child.head_, child.content());
}

void Zornizer::write_load(WireType wire, std::span<const uint8_t> head,
                          std::span<const uint8_t> content) {
    // The Load goes straight into the body: the content is copied once.
    const uint64_t header = (static_cast<uint64_t>(head.size()) << 4) | 0x0F;
    uint8_t* out = open_element(wire, varint_size(header) + head.size() + content.size());
    out = put_varint(out, header);
    if (!head.empty()) {
        std::memcpy(out, head.data(), head.size());
    }
    if (!content.empty()) {
        std::memcpy(out + head.size(), content.data(), content.size());
    }
}

namespace detail {

SizeLog& size_log() {
    thread_local SizeLog log;
    return log;
}

void SizeLog::trim() {
    if (packs.capacity() > (std::size_t{1} << 16)) {
        packs = {};
    }
    if (entries.capacity() > (std::size_t{1} << 16)) {
        entries = {};
    }
    for (Arena* a : {&heads, &bodies}) {
        if (a->capacity > (std::size_t{1} << 20)) {
            *a = Arena{};
        }
    }
}

void Arena::grow(std::size_t n) {
    const std::size_t capacity = std::max({size + n, 2 * this->capacity, std::size_t{4096}});
    auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    if (size != 0) {
        std::memcpy(grown.get(), bytes.get(), size);
    }
    bytes = std::move(grown);
    this->capacity = capacity;
}

} // namespace detail

void Zornizer::embed(const Zornizer& inner) {
    if (inner.counter_ == 0) {
        ZornizeNull();
    } else if (inner.counter_ == 1) {
        // A single element has offset 0, so its tag is the one byte of its wire type.
        write(wire_of_tag(inner.head_[0]), inner.content());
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
        const auto data = content();
        Buffer out;
        out.reserve(head_.size() + data.size());
        out.insert(out.end(), head_.begin(), head_.end());
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
    return Packed();
}

Buffer Zornizer::take() && {
    // A large body that does not hold much more room than it uses is given away rather than
    // copied; any other is copied into output of its own size and goes back to the pool.
    const bool give_away = counter_ == 1 && body_.size() > SparePool::small_output &&
                           body_.capacity() / 2 <= body_.size();
    if (give_away && lead_ == 1) {
        // The single element's offset is 0: its tag is one byte, which takes the lead's place.
        body_[0] = head_[0];
        return std::move(body_);
    }
    if (give_away && lead_ == 0 && body_.capacity() - body_.size() >= head_.size()) {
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
