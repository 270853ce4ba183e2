#pragma once

// The runtime codec's decoder: typed reads for hand-made decoding, and the generic type walk
// (`Dezornize`) that fills any described type (see describe.h).
//
// BasicDezornizer is shared by the current codec and the older one that the 0.3.2 engine
// uses; the policy selects the older codec's differences (see older.h).

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/zorn/describe.h"
#include "ulvo/runtime/zorn/errors.h"
#include "ulvo/runtime/zorn/varint.h"
#include "ulvo/runtime/zorn/wireconfig.h"
#include "ulvo/runtime/zorn/wiretype.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::zorn {

struct CurrentCodec {
    static constexpr bool older = false;
};

struct OlderCodec {
    static constexpr bool older = true;
};

// One element as read: its wire type and a view of its data.
struct Element {
    WireType wire = WireType::Null;
    std::span<const uint8_t> data;
};

// Eight bytes as a little-endian number.
inline uint64_t load_le64(const uint8_t* p) noexcept {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap64(v);
    }
    return v;
}

// The walk over a compound's elements: every element's data runs from its own offset to the
// next element's offset, the last one's to the end of the body.
class PackBuffer {
public:
    // Reads the first tag so that the first element is ready; an empty head leaves the walk
    // exhausted at once.
    tl::expected<void, Error> prime(std::span<const uint8_t> head, std::span<const uint8_t> body) {
        head_ = head;
        hpos_ = 0;
        body_ = body;
        noff_ = 0;
        nw_ = WireType::Null;
        if (auto r = next(); !r) {
            return tl::unexpected(std::move(r.error()));
        }
        return {};
    }

    // As `prime`, false where it fails.
    [[gnu::always_inline]] bool prime_plain(std::span<const uint8_t> head,
                                            std::span<const uint8_t> body) noexcept {
        head_ = head;
        hpos_ = 0;
        body_ = body;
        noff_ = 0;
        nw_ = WireType::Null;
        Element first;
        return next_into(first);
    }

    tl::expected<Element, Error> next() {
        Element e;
        if (next_into(e)) [[likely]] {
            return e;
        }
        return next_slow();
    }

    // As `next`, for the faults and the tags that the inline read leaves.
    [[gnu::noinline]] tl::expected<Element, Error> next_slow() {
        if (hpos_ < head_.size()) {
            auto tag = consume_varint(head_, hpos_);
            if (!tag) {
                return tl::unexpected(VarintError(tag.error()));
            }
            uint64_t off = *tag >> 4;
            auto cur = static_cast<uint64_t>(noff_);
            if (off < cur || off > body_.size()) {
                return tl::unexpected(MalformedTagError("element offset out of bounds"));
            }
            Element e{nw_, body_.subspan(cur, off - cur)};
            noff_ = static_cast<int64_t>(off);
            nw_ = wire_of_tag(*tag);
            return e;
        }
        if (noff_ < 0) {
            return tl::unexpected(Error(ErrorKind::InsufficientWire));
        }
        Element e{nw_, body_.subspan(static_cast<std::size_t>(noff_))};
        noff_ = -1;
        nw_ = WireType::Null;
        return e;
    }

    // The next element as `next` gives it, or false, with nothing moved, where `next` would
    // fail or the walk is exhausted.
    [[gnu::always_inline]] bool next_into(Element& e) noexcept {
        if (hpos_ < head_.size()) {
            std::size_t pos = hpos_;
            uint64_t tag = 0;
            // Tags of up to nine bytes inline, as consume_varint reads them; the tenth byte's
            // rule and the faults take it.
            for (unsigned shift = 0;; shift += 7) {
                if (pos >= head_.size() || shift > 56) [[unlikely]] {
                    pos = hpos_;
                    auto t = consume_varint(head_, pos);
                    if (!t) {
                        return false;
                    }
                    tag = *t;
                    break;
                }
                const uint8_t b = head_[pos++];
                tag |= uint64_t{b & 0x7Fu} << shift;
                if (b < 0x80) {
                    break;
                }
            }
            const uint64_t off = tag >> 4;
            const auto cur = static_cast<uint64_t>(noff_);
            if (off < cur || off > body_.size()) {
                return false;
            }
            e = Element{nw_, body_.subspan(cur, off - cur)};
            hpos_ = pos;
            noff_ = static_cast<int64_t>(off);
            nw_ = wire_of_tag(tag);
            return true;
        }
        if (noff_ < 0) {
            return false;
        }
        e = Element{nw_, body_.subspan(static_cast<std::size_t>(noff_))};
        noff_ = -1;
        nw_ = WireType::Null;
        return true;
    }

    // The data of the next two elements, when both are Words and the first holds exactly
    // `first` bytes; false, with nothing moved, for anything else, which `next` reads.
    [[gnu::always_inline]] bool next_word_pair(std::size_t first, std::span<const uint8_t>& a,
                                               std::span<const uint8_t>& b) noexcept {
        const std::size_t hn = head_.size();
        const uint64_t bn = body_.size();
        std::size_t pos = hpos_;
        uint64_t tag = 0;
        if (nw_ != WireType::Word || !short_tag(pos, tag)) {
            return false;
        }
        const auto start = static_cast<uint64_t>(noff_);
        const uint64_t mid = tag >> 4;
        if (wire_of_tag(tag) != WireType::Word || mid < start || mid > bn || mid - start != first) {
            return false;
        }
        // The value is the last element where no tag follows: the walk is then exhausted.
        const bool last = pos == hn;
        uint64_t end = bn;
        if (!last) {
            if (!short_tag(pos, tag) || (tag >> 4) < mid || (tag >> 4) > bn) {
                return false;
            }
            end = tag >> 4;
        }
        a = body_.subspan(start, first);
        b = body_.subspan(mid, end - mid);
        hpos_ = pos;
        noff_ = last ? -1 : static_cast<int64_t>(end);
        nw_ = last ? WireType::Null : wire_of_tag(tag);
        return true;
    }

    // Appends to `out` the unsigned numbers of at most sizeof(E) bytes that come next, each
    // as `next` and a read of the number would give it, while the tags are one to five bytes
    // and eight bytes of the head remain; stops, with nothing moved, at any other element, the
    // last one among them.
    template <class E> void take_uints(std::vector<E>& out) noexcept {
        // The low n bytes of a word, for n from 0 to 8.
        static constexpr uint64_t low_bytes[9] = {
            0,           0xFF,         0xFFFF,         0xFFFFFF,
            0xFFFFFFFF,  0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF,
            ~uint64_t{0}};
        const uint8_t* const head = head_.data();
        const std::size_t hn = head_.size();
        const uint8_t* const body = body_.data();
        const uint64_t bn = body_.size();
        std::size_t pos = hpos_;
        uint64_t cur = static_cast<uint64_t>(noff_);
        WireType wire = nw_;
        // Numbers gather in a small run of their own and join `out` a run at a time.
        constexpr std::size_t run_size = 64;
        E run[run_size];
        std::size_t k = 0;
        while (pos + 8 <= hn && wire == WireType::PosInt) {
            // The tag's bytes from one load, by its length; the lengths of neighbouring tags
            // are mostly alike, so the branches predict well.
            const uint64_t w = load_le64(head + pos);
            uint64_t tag = (w & 0x7F) | ((w >> 1) & 0x3F80);
            std::size_t len;
            if ((w & 0x80) == 0) {
                tag = w & 0x7F;
                len = 1;
            } else if ((w & 0x8000) == 0) {
                len = 2;
            } else if ((w & 0x800000) == 0) {
                tag |= (w >> 2) & 0x1FC000;
                len = 3;
            } else if ((w & 0x80000000) == 0) {
                tag |= ((w >> 2) & 0x1FC000) | ((w >> 3) & 0xFE00000);
                len = 4;
            } else if ((w & 0x8000000000) == 0) {
                tag |= ((w >> 2) & 0x1FC000) | ((w >> 3) & 0xFE00000) | ((w >> 4) & 0x7F0000000);
                len = 5;
            } else {
                break;
            }
            const uint64_t off = tag >> 4;
            const uint64_t n = off - cur;
            if (off < cur || n > sizeof(E) || off > bn) {
                break;
            }
            uint64_t v;
            if (off >= 8) [[likely]] {
                // The eight bytes that end with the number's data.
                std::memcpy(&v, body + off - 8, 8);
                if constexpr (std::endian::native == std::endian::little) {
                    v = __builtin_bswap64(v);
                }
                v &= low_bytes[n];
            } else {
                v = 0;
                for (uint64_t i = cur; i < off; ++i) {
                    v = (v << 8) | body[i];
                }
            }
            run[k++] = static_cast<E>(v);
            if (k == run_size) [[unlikely]] {
                out.insert(out.end(), run, run + k);
                k = 0;
            }
            pos += len;
            cur = off;
            wire = wire_of_tag(tag);
        }
        out.insert(out.end(), run, run + k);
        hpos_ = pos;
        noff_ = static_cast<int64_t>(cur);
        nw_ = wire;
    }

    bool exhausted() const noexcept { return noff_ < 0; }
    WireType next_wire() const noexcept { return nw_; }

    // The data bytes of the elements still to come.
    std::size_t remaining_data() const noexcept {
        return noff_ < 0 ? 0 : body_.size() - static_cast<std::size_t>(noff_);
    }

    // Elements still to come: the pending one plus one per tag left in the head.
    std::size_t remaining() const noexcept {
        if (noff_ < 0) {
            return 0;
        }
        std::size_t n = 1;
        for (std::size_t i = hpos_; i < head_.size(); ++i) {
            n += head_[i] < 0x80;
        }
        return n;
    }

private:
    // A tag of up to nine bytes of the head at `pos`, which moves past it, as consume_varint
    // reads it; false for any other (the tenth byte's rule and the faults are `next`'s).
    [[gnu::always_inline]] bool short_tag(std::size_t& pos, uint64_t& tag) const noexcept {
        const uint8_t* h = head_.data();
        const std::size_t n = head_.size();
        // Tags of up to four bytes without the loop, where four bytes remain.
        if (n - pos >= 4) [[likely]] {
            const uint64_t b0 = h[pos];
            if (b0 < 0x80) {
                tag = b0;
                pos += 1;
                return true;
            }
            const uint64_t b1 = h[pos + 1];
            if (b1 < 0x80) {
                tag = (b0 & 0x7F) | b1 << 7;
                pos += 2;
                return true;
            }
            const uint64_t b2 = h[pos + 2];
            if (b2 < 0x80) {
                tag = (b0 & 0x7F) | (b1 & 0x7F) << 7 | b2 << 14;
                pos += 3;
                return true;
            }
            const uint64_t b3 = h[pos + 3];
            if (b3 < 0x80) {
                tag = (b0 & 0x7F) | (b1 & 0x7F) << 7 | (b2 & 0x7F) << 14 | b3 << 21;
                pos += 4;
                return true;
            }
        }
        uint64_t v = 0;
        for (std::size_t p = pos, shift = 0; p < n && shift <= 56; shift += 7) {
            const uint8_t b = h[p++];
            v |= uint64_t{b & 0x7Fu} << shift;
            if (b < 0x80) {
                tag = v;
                pos = p;
                return true;
            }
        }
        return false;
    }

    std::span<const uint8_t> head_;
    std::size_t hpos_ = 0;
    std::span<const uint8_t> body_;
    int64_t noff_ = -1;
    WireType nw_ = WireType::Null;
};

namespace detail {
template <class P> struct TypeWalk;
}

template <class P>
concept Current = !P::older;

template <class Policy> class BasicDezornizer {
public:
    // Over the single element of `bytes`. The current codec reads from a copy of its own;
    // the older one reads the caller's bytes, which must outlive the decoder and every
    // decoder made from it.
    // `borrow` reads the caller's bytes in place, for a caller that keeps them until it is
    // done with the decoder and everything made from it.
    static tl::expected<BasicDezornizer, Error>
    make(std::span<const uint8_t> bytes, const WireConfig& cfg, bool borrow = Policy::older) {
        BasicDezornizer d;
        d.cfg_ = cfg;
        std::span<const uint8_t> in = bytes;
        if (!borrow) {
            d.keep_ = std::make_shared<const Buffer>(bytes.begin(), bytes.end());
            in = *d.keep_;
        }
        auto e = single_element(in);
        if (!e) {
            return tl::unexpected(std::move(e.error()));
        }
        d.data_ = *e;
        return d;
    }

    const WireConfig& config() const noexcept { return cfg_; }
    int64_t depth() const noexcept { return depth_; }

    bool Done() const noexcept { return packed_ ? pack_.exhausted() : done_; }
    // Of a decoder over a Pack or a Doc, the data bytes of the elements still to come: a bound
    // on what they hold, for reserving room.
    std::size_t RemainingData() const noexcept { return packed_ ? pack_.remaining_data() : 0; }

    // Whether the next element is Null (or of a reserved type), without reading it.
    bool IsNull() const noexcept requires Current<Policy> {
        if (packed_) {
            return !pack_.exhausted() && zorn::IsNull(pack_.next_wire());
        }
        return zorn::IsNull(data_.wire);
    }

    // A decoder over the elements of the next element, a Pack or a Doc.
    tl::expected<BasicDezornizer, Error> DezornizePacked() {
        auto e = read();
        if (!e) {
            return tl::unexpected(std::move(e.error()));
        }
        if (IsCompound(e->wire)) {
            return open(*e, cfg_);
        }
        if constexpr (Policy::older) {
            if (e->wire == WireType::Null) {
                return tl::unexpected(Error(ErrorKind::NullPack));
            }
            return wire_error<BasicDezornizer>(e->wire,
                                               {WireType::Null, WireType::Pack, WireType::Doc});
        } else {
            return wire_error<BasicDezornizer>(e->wire, {WireType::Pack, WireType::Doc});
        }
    }

    tl::expected<BasicDezornizer, Error> Unpacked() requires Current<Policy> {
        return DezornizePacked();
    }

    tl::expected<bool, Error> DezornizeBool() requires Current<Policy> {
        return typed<bool>([](const Element& e) { return read_bool(e); });
    }
    tl::expected<uint64_t, Error> DezornizeUint64() requires Current<Policy> {
        return typed<uint64_t>([](const Element& e) { return read_uint<64>(e); });
    }
    tl::expected<uint8_t, Error> DezornizeUint8() requires Current<Policy> {
        return typed<uint8_t>([](const Element& e) { return read_uint<8>(e); });
    }
    tl::expected<int64_t, Error> DezornizeInt64() requires Current<Policy> {
        return typed<int64_t>([](const Element& e) { return read_int<64>(e); });
    }
    tl::expected<int8_t, Error> DezornizeInt8() requires Current<Policy> {
        return typed<int8_t>([](const Element& e) { return read_int<8>(e); });
    }
    tl::expected<uint64_t, Error> DezornizeUint() {
        return typed<uint64_t>([](const Element& e) { return read_uint<64>(e); });
    }
    tl::expected<int64_t, Error> DezornizeInt() {
        return typed<int64_t>([](const Element& e) { return read_int<64>(e); });
    }
    // Text is taken as it is, without an encoding check.
    tl::expected<std::string, Error> DezornizeString() {
        return typed<std::string>([](const Element& e) { return read_string(e); });
    }

    // As DezornizeBytes, a view of the bytes in the input, or in `scratch` where they had to be
    // gathered; it holds as long as both do.
    tl::expected<std::optional<std::span<const uint8_t>>, Error>
    DezornizeBytesView(Buffer& scratch) {
        return read_bytes(scratch);
    }

    // A record of two byte strings read from its framing alone: the next two elements, when
    // both are Words and the first holds exactly `first` bytes, as views of the input. False,
    // with nothing read, for anything else; the typed reads then read it, or refuse it, as
    // they always do.
    [[gnu::always_inline]] bool
    NextWordPair(std::size_t first, std::span<const uint8_t>& a,
                 std::span<const uint8_t>& b) noexcept requires Current<Policy> {
        return packed_ && pack_.next_word_pair(first, a, b);
    }

    // Null gives an absent byte string.
    tl::expected<std::optional<Buffer>, Error> DezornizeBytes() {
        Buffer scratch;
        auto v = read_bytes(scratch);
        if (!v) {
            return tl::unexpected(std::move(v.error()));
        }
        if (!*v) {
            return std::optional<Buffer>();
        }
        if (is_scratch(**v, scratch)) {
            return std::optional<Buffer>(std::move(scratch));
        }
        return std::optional<Buffer>(Buffer((*v)->begin(), (*v)->end()));
    }

    // At most 32 bytes, at the start of the array; the rest stays zero.
    tl::expected<std::array<uint8_t, 32>, Error> DezornizeBytes32() requires Current<Policy> {
        Buffer scratch;
        auto v = read_bytes(scratch);
        if (!v) {
            return tl::unexpected(std::move(v.error()));
        }
        std::array<uint8_t, 32> out{};
        if (*v) {
            if ((*v)->size() > out.size()) {
                return tl::unexpected(IncompatibleValueError("excess data for 32-byte array"));
            }
            if ((*v)->size() == out.size()) [[likely]] {
                std::memcpy(out.data(), (*v)->data(), out.size()); // a fixed-size copy, inlined
            } else {
                std::copy((*v)->begin(), (*v)->end(), out.begin());
            }
        }
        return out;
    }

    // Null gives an absent big integer.
    template <BigIntType B> tl::expected<std::optional<B>, Error> DezornizeBigInt() {
        auto e = read();
        if (!e) {
            return tl::unexpected(std::move(e.error()));
        }
        auto v = read_bigint<B>(*e);
        if (!v) {
            if (v.error().is(ErrorKind::NilValue)) {
                return std::optional<B>();
            }
            return tl::unexpected(std::move(v.error()));
        }
        return std::optional<B>(std::move(*v));
    }

    // Null gives an absent document.
    tl::expected<std::optional<Document>, Error> DezornizeDocument() {
        auto e = read();
        if (!e) {
            return tl::unexpected(std::move(e.error()));
        }
        return read_document(*e);
    }

    // The next element as a standalone encoding of its own.
    tl::expected<Any, Error> DezornizeAny() {
        auto e = read();
        if (!e) {
            return tl::unexpected(std::move(e.error()));
        }
        return any_of(*e);
    }

    // The data of a Raw element; Null is refused.
    tl::expected<Raw, Error> DezornizeRaw() {
        auto e = read();
        if (!e) {
            return tl::unexpected(std::move(e.error()));
        }
        if (e->wire != WireType::Raw) {
            return wire_error<Raw>(e->wire, {WireType::Raw});
        }
        return Raw(e->data);
    }

    // Fills `*target` from the next element by the type walk. A Null element at this level
    // leaves the target unchanged; the target is written only once the whole value is read.
    template <class T> tl::expected<void, Error> Dezornize(T* target);

private:
    friend struct detail::TypeWalk<Policy>;

    static tl::expected<Element, Error> single_element(std::span<const uint8_t> in) {
        std::size_t pos = 0;
        auto tag = consume_varint(in, pos);
        if (!tag) {
            return tl::unexpected(VarintError(tag.error()));
        }
        return Element{wire_of_tag(*tag), in.subspan(pos)};
    }

    BasicDezornizer single(const Element& e, const WireConfig& cfg, int64_t depth) const {
        BasicDezornizer d;
        d.data_ = e;
        d.cfg_ = cfg;
        d.depth_ = depth;
        d.keep_ = keep_;
        return d;
    }

    tl::expected<Element, Error> read() {
        if (packed_) {
            return pack_.next();
        }
        if (done_) {
            return tl::unexpected(Error(ErrorKind::InsufficientWire));
        }
        done_ = true;
        return data_;
    }

    // Enters a compound one level deeper, refusing it past the nesting limit before any of
    // it is read.
    tl::expected<BasicDezornizer, Error> open(const Element& e, const WireConfig& cfg) const {
        BasicDezornizer d;
        if (auto r = open_into(e, cfg, d); !r) {
            return tl::unexpected(std::move(r.error()));
        }
        return d;
    }

    // As `open`, into a decoder of the caller's: the walk keeps its frames in place.
    tl::expected<void, Error> open_into(const Element& e, const WireConfig& cfg,
                                        BasicDezornizer& d) const {
        int64_t depth = depth_ + 1;
        if (cfg_.maxDepth > 0 && depth > cfg_.maxDepth) {
            return tl::unexpected(Error(ErrorKind::MaxDepthExceeded));
        }
        if (!IsCompound(e.wire)) {
            return tl::unexpected(PlainError("load convert fail: not a compound wire"));
        }
        std::size_t pos = 0;
        auto load = consume_varint(e.data, pos);
        if (!load) {
            return tl::unexpected(WrapError("load convert fail: ", VarintError(load.error())));
        }
        if (wire_of_tag(*load) != WireType::Load) {
            return tl::unexpected(PlainError("load convert fail: missing load tag"));
        }
        uint64_t head_len = *load >> 4;
        if (e.data.size() - pos < head_len) {
            return tl::unexpected(
                PlainError("load convert fail: missing head: insufficient data in reader"));
        }
        d.packed_ = true;
        d.cfg_ = cfg;
        d.depth_ = depth;
        d.keep_ = keep_;
        auto head = e.data.subspan(pos, static_cast<std::size_t>(head_len));
        auto body = e.data.subspan(pos + static_cast<std::size_t>(head_len));
        return d.pack_.prime(head, body);
    }

    // Primes `pack` over the compound `e`, an element of a decoder at `depth` under this
    // one's configuration, as `open` would; false where `open` would refuse it or its first
    // tag, so that `open` can say why.
    [[gnu::always_inline]] bool open_plain(const Element& e, PackBuffer& pack,
                                           int64_t depth) const {
        if (cfg_.maxDepth > 0 && depth + 1 > cfg_.maxDepth) {
            return false;
        }
        std::size_t pos = 0;
        auto load = consume_varint(e.data, pos);
        if (!load || wire_of_tag(*load) != WireType::Load) {
            return false;
        }
        const uint64_t head_len = *load >> 4;
        if (e.data.size() - pos < head_len) {
            return false;
        }
        const auto head = static_cast<std::size_t>(head_len);
        return pack.prime_plain(e.data.subspan(pos, head), e.data.subspan(pos + head));
    }

    // Error paths stay out of line: their temporaries would otherwise enlarge the frames
    // that the walk stacks once per nesting level.
    template <class T>
    [[gnu::noinline, gnu::cold]] static tl::expected<T, Error>
    wire_error(WireType found, std::initializer_list<WireType> expected) {
        return tl::unexpected(IncompatibleWireError(IncompatibleWireType(found, expected)));
    }

    static Error nil() { return Error(ErrorKind::NilValue); }

    // A typed read: one element by `rule`, Null giving the zero result.
    template <class T, class Rule> tl::expected<T, Error> typed(Rule rule) {
        auto e = read();
        if (!e) {
            return tl::unexpected(std::move(e.error()));
        }
        auto v = rule(*e);
        if (!v) {
            if (v.error().kind() == ErrorKind::NilValue) {
                return T{};
            }
            return tl::unexpected(std::move(v.error()));
        }
        return static_cast<T>(std::move(*v));
    }

    static tl::expected<bool, Error> read_bool(const Element& e) {
        switch (e.wire) {
        case WireType::True:
            return true;
        case WireType::False:
            return false;
        case WireType::Null:
            return tl::unexpected(nil());
        default:
            return wire_error<bool>(e.wire, {WireType::Null, WireType::True, WireType::False});
        }
    }

    static std::string excess_text(unsigned bits) {
        return "excess data for " + std::to_string(bits) + "-bit integer";
    }

    static uint32_t load_be32(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return std::endian::native == std::endian::little ? __builtin_bswap32(v) : v;
    }

    // The big-endian number of at most 8 bytes, without a loop: two loads that may overlap,
    // since an overlapping byte lands on the same bits from both.
    [[gnu::always_inline]] static uint64_t big_endian(std::span<const uint8_t> data) {
        const uint8_t* p = data.data();
        const std::size_t n = data.size();
        if (n >= 4) {
            return (uint64_t{load_be32(p)} << (8 * (n - 4))) | load_be32(p + n - 4);
        }
        if (n == 0) {
            return 0;
        }
        return (uint64_t{p[0]} << (8 * (n - 1))) | (uint64_t{p[n / 2]} << (8 * (n - 1 - n / 2))) |
               p[n - 1];
    }

    // The byte count is tested before the wire type.
    template <unsigned N> static tl::expected<uint64_t, Error> read_uint(const Element& e) {
        if (e.data.size() > N / 8) {
            return tl::unexpected(IncompatibleValueError(excess_text(N)));
        }
        if (e.wire == WireType::PosInt) {
            return big_endian(e.data);
        }
        if (e.wire == WireType::Null) {
            return tl::unexpected(nil());
        }
        return wire_error<uint64_t>(e.wire, {WireType::Null, WireType::PosInt});
    }

    // Values outside the width are refused rather than cut to its low bits. A negative
    // magnitude may reach 2^63, so the most negative 64-bit value that the writer gives reads
    // back; any larger magnitude does not fit.
    template <unsigned N> static tl::expected<int64_t, Error> read_int(const Element& e) {
        if (e.data.size() > N / 8) {
            return tl::unexpected(IncompatibleValueError(excess_text(N)));
        }
        if (e.wire == WireType::PosInt || e.wire == WireType::NegInt) {
            const bool negative = e.wire == WireType::NegInt;
            uint64_t m = big_endian(e.data);
            if (m > (negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1)) {
                return tl::unexpected(IncompatibleValueError("overflow for signed integer"));
            }
            // Negated in unsigned arithmetic: 2^63 becomes the most negative value.
            auto v = static_cast<int64_t>(negative ? uint64_t{0} - m : m);
            if constexpr (N < 64) {
                constexpr int64_t lo = -(int64_t{1} << (N - 1));
                constexpr int64_t hi = (int64_t{1} << (N - 1)) - 1;
                if (v < lo || v > hi) {
                    return tl::unexpected(IncompatibleValueError("overflow for signed integer"));
                }
            }
            return v;
        }
        if (e.wire == WireType::Null) {
            return tl::unexpected(nil());
        }
        return wire_error<int64_t>(e.wire, {WireType::Null, WireType::PosInt, WireType::NegInt});
    }

    template <class F> static tl::expected<F, Error> read_float(const Element& e) {
        if (e.wire == WireType::Float) {
            if (e.data.size() != sizeof(F)) {
                return tl::unexpected(
                    IncompatibleWireError(sizeof(F) == 4 ? "malformed data for 32-bit float"
                                                         : "malformed data for 64-bit float"));
            }
            using Bits = std::conditional_t<sizeof(F) == 4, uint32_t, uint64_t>;
            F v = std::bit_cast<F>(static_cast<Bits>(big_endian(e.data)));
            if (std::isnan(v)) {
                return tl::unexpected(IncompatibleValueError("float is not a number"));
            }
            return v;
        }
        if (e.wire == WireType::Null) {
            return tl::unexpected(nil());
        }
        return wire_error<F>(e.wire, {WireType::Null, WireType::Float});
    }

    static tl::expected<std::string, Error> read_string(const Element& e) {
        if (e.wire == WireType::Word) {
            return std::string(reinterpret_cast<const char*>(e.data.data()), e.data.size());
        }
        if (e.wire == WireType::Null) {
            return tl::unexpected(nil());
        }
        return wire_error<std::string>(e.wire, {WireType::Null, WireType::Word});
    }

    template <class B> static tl::expected<B, Error> read_bigint(const Element& e) {
        if (e.wire == WireType::PosInt || e.wire == WireType::NegInt) {
            return BigIntTraits<B>::from_magnitude(e.wire == WireType::NegInt, e.data);
        }
        if (e.wire == WireType::Null) {
            return tl::unexpected(nil());
        }
        return wire_error<B>(e.wire, {WireType::Null, WireType::PosInt, WireType::NegInt});
    }

    static bool is_scratch(std::span<const uint8_t> v, const Buffer& scratch) {
        return !scratch.empty() && v.data() == scratch.data();
    }

    // The next byte string: a view of a Word's data, or the bytes of a Pack of one-byte
    // elements collected in `scratch`; empty when the element is Null. A Null inside such a
    // Pack is an error, not an absent byte string.
    tl::expected<std::optional<std::span<const uint8_t>>, Error> read_bytes(Buffer& scratch) {
        using Result = std::optional<std::span<const uint8_t>>;
        auto e = read();
        if (!e) {
            return tl::unexpected(std::move(e.error()));
        }
        if (word_bytes(*e)) [[likely]] {
            return Result(e->data);
        }
        return bytes_of(&*e, scratch);
    }

    // Whether `e` is a byte string that read_bytes gives as its data.
    bool word_bytes(const Element& e) const noexcept {
        return e.wire == WireType::Word && (!Policy::older || !cfg_.packBytes);
    }

    // read_bytes of an element read.
    [[gnu::noinline]] tl::expected<std::optional<std::span<const uint8_t>>, Error>
    bytes_of(const Element* e, Buffer& scratch) {
        using Result = std::optional<std::span<const uint8_t>>;
        bool word_ok = true;
        bool pack_ok = true;
        if constexpr (Policy::older) {
            word_ok = !cfg_.packBytes;
            pack_ok = cfg_.packBytes;
        }
        if (e->wire == WireType::Word && word_ok) {
            return Result(e->data);
        }
        if (e->wire == WireType::Pack && pack_ok) {
            auto pack = open(*e, cfg_);
            if (!pack) {
                return tl::unexpected(std::move(pack.error()));
            }
            scratch.clear();
            scratch.reserve(pack->pack_.remaining());
            while (!pack->Done()) {
                auto el = pack->read();
                if (!el) {
                    return tl::unexpected(std::move(el.error()));
                }
                auto b = read_uint<8>(*el);
                if (!b) {
                    return tl::unexpected(element_error(std::move(b.error())));
                }
                scratch.push_back(static_cast<uint8_t>(*b));
            }
            return Result(std::span<const uint8_t>(scratch));
        }
        if (e->wire == WireType::Null) {
            return Result();
        }
        if constexpr (Policy::older) {
            if (cfg_.packBytes) {
                return wire_error<Result>(e->wire, {WireType::Null, WireType::Pack});
            }
            return wire_error<Result>(e->wire, {WireType::Null, WireType::Word});
        } else {
            if (cfg_.packBytes) {
                return wire_error<Result>(e->wire,
                                          {WireType::Null, WireType::Word, WireType::Pack});
            }
            return wire_error<Result>(e->wire, {WireType::Null, WireType::Word});
        }
    }

    tl::expected<std::optional<Document>, Error> read_document(const Element& e) const {
        if (e.wire == WireType::Null) {
            return std::optional<Document>();
        }
        if (e.wire != WireType::Doc) {
            return wire_error<std::optional<Document>>(e.wire, {WireType::Null, WireType::Doc});
        }
        WireConfig cfg = cfg_;
        if constexpr (Policy::older) {
            cfg = WireConfig{};
            cfg.maxDepth = cfg_.maxDepth;
        }
        auto pairs = open(e, cfg);
        if (!pairs) {
            return tl::unexpected(std::move(pairs.error()));
        }
        Document doc;
        while (!pairs->Done()) {
            auto key = pairs->DezornizeString();
            if (!key) {
                return tl::unexpected(std::move(key.error()));
            }
            auto value = pairs->DezornizeRaw();
            if (!value) {
                return tl::unexpected(std::move(value.error()));
            }
            doc.SetRaw(std::move(*key), std::move(*value));
        }
        return std::optional<Document>(std::move(doc));
    }

    static Any any_of(const Element& e) {
        Buffer out;
        if (e.wire == WireType::Null) {
            out.push_back(0x00);
            return Any(std::move(out));
        }
        out.reserve(1 + e.data.size());
        out.push_back(static_cast<uint8_t>(e.wire));
        out.insert(out.end(), e.data.begin(), e.data.end());
        return Any(std::move(out));
    }

    // A Null inside a list, array, map or byte pack is malformed input; only a Null at the
    // top level means "leave the target unchanged".
    [[gnu::noinline, gnu::cold]] static Error element_error(Error e) {
        if (e.is(ErrorKind::NilValue)) {
            return IncompatibleWireError("nil value");
        }
        return e;
    }

    bool done_ = false;
    bool packed_ = false;
    Element data_;
    PackBuffer pack_;
    WireConfig cfg_;
    int64_t depth_ = 0;
    std::shared_ptr<const Buffer> keep_;
};

using Dezornizer = BasicDezornizer<CurrentCodec>;

inline tl::expected<Dezornizer, Error> NewDezornizer(std::span<const uint8_t> bytes,
                                                     std::initializer_list<Option> options = {}) {
    return Dezornizer::make(bytes, make_config(options));
}

// --- the type walk ---------------------------------------------------------------------

template <class T, class D>
concept Dezornizable = requires(T& v, D& d) {
    { v.Dezornize(d) } -> std::same_as<tl::expected<void, Error>>;
};

namespace detail {

// Each read fills `out`, a fresh zero value, and tells whether it produced a value; no
// value leaves the slot as it was.
template <class P> struct TypeWalk {
    using D = BasicDezornizer<P>;
    using Result = tl::expected<bool, Error>;

    static Result fail(Error e) { return tl::unexpected(std::move(e)); }

    // The next element of `d` read into `out`.
    template <class T> static Result value(D& d, T& out) {
        auto e = d.read();
        if (!e) {
            return fail(std::move(e.error()));
        }
        return element(d, *e, out);
    }

    // The next element of `d` when it can be had without a fault, else the read that
    // reports the fault; either way as `value`.
    template <class T> static Result next_value(D& d, T& out) {
        Element e;
        if (d.packed_ && d.pack_.next_into(e)) [[likely]] {
            return element(d, e, out);
        }
        return value(d, out);
    }

    // An element read from `d` into `out`: compounds inside it open from `d`.
    template <class T> static Result element(D& d, const Element& e, T& out) {
        constexpr Kind kind = kind_of<T>();
        if constexpr (Dezornizable<T, D>) {
            return hook(d, e, out);
        } else if constexpr (std::is_same_v<T, bool>) {
            return scalar(e, out, [](const Element& el) { return D::read_bool(el); });
        } else if constexpr (std::is_enum_v<T>) {
            std::underlying_type_t<T> u{};
            auto r = element(d, e, u);
            if (r && *r) {
                out = static_cast<T>(u);
            }
            return r;
        } else if constexpr (kind >= Kind::Int8 && kind <= Kind::Uint64) {
            if (auto r = plain(e, out); !r) {
                return fail(std::move(r.error()));
            }
            return true;
        } else if constexpr (kind == Kind::Float32 || kind == Kind::Float64) {
            return scalar(e, out, [](const Element& el) { return D::template read_float<T>(el); });
        } else if constexpr (kind == Kind::Text) {
            if (e.wire == WireType::Word) {
                out.assign(reinterpret_cast<const char*>(e.data.data()), e.data.size());
                return true;
            }
            if (e.wire == WireType::Null) {
                return fail(D::nil());
            }
            return D::template wire_error<bool>(e.wire, {WireType::Null, WireType::Word});
        } else if constexpr (kind == Kind::Array) {
            return array(d, e, out);
        } else if constexpr (std::is_same_v<T, Document>) {
            auto doc = d.read_document(e);
            if (!doc) {
                return fail(std::move(doc.error()));
            }
            if (!*doc) {
                return false;
            }
            out = std::move(**doc);
            return true;
        } else if constexpr (is_map_v<T>) {
            return map(d, e, out);
        } else if constexpr (kind == Kind::Reference) {
            using R = typename reference_traits<T>::referred;
            R tmp{};
            auto r = element(d, e, tmp);
            if (!r) {
                if (r.error().is(ErrorKind::NilValue)) {
                    return false;
                }
                return r;
            }
            if (*r) {
                reference_traits<T>::set(out, std::move(tmp));
            }
            return r;
        } else if constexpr (std::is_same_v<T, Any>) {
            out = D::any_of(e);
            return true;
        } else if constexpr (std::is_same_v<T, Raw>) {
            if (e.wire != WireType::Raw) {
                return D::template wire_error<bool>(e.wire, {WireType::Raw});
            }
            out = Raw(e.data);
            return true;
        } else if constexpr (kind == Kind::List) {
            return list(d, e, out);
        } else if constexpr (BigIntType<T>) {
            if (e.wire == WireType::Null) {
                return false;
            }
            auto v = D::template read_bigint<T>(e);
            if (!v) {
                return fail(std::move(v.error()));
            }
            out = std::move(*v);
            return true;
        } else if constexpr (Described<T>) {
            return record_element(d, e, out);
        } else {
            static_assert(kind != Kind::Invalid, "type has no zorn description");
            return fail(unsupported_type<T>());
        }
    }

    // Integers and texts: read from one element without a decoder of their own.
    template <class T> static constexpr bool plain_kind() {
        constexpr Kind kind = kind_of<T>();
        return !Dezornizable<T, D> && !std::is_enum_v<T> &&
               ((kind >= Kind::Int8 && kind <= Kind::Int64) ||
                (kind >= Kind::Uint8 && kind <= Kind::Uint64) || kind == Kind::Text);
    }

    // A plain value from its element, as `value` reads it.
    template <class T>
    [[gnu::always_inline]] static tl::expected<void, Error> plain(const Element& e, T& out) {
        constexpr Kind kind = kind_of<T>();
        if constexpr (kind == Kind::Text) {
            if (e.wire == WireType::Word) [[likely]] {
                out.assign(reinterpret_cast<const char*>(e.data.data()), e.data.size());
                return {};
            }
        } else if constexpr (kind >= Kind::Uint8 && kind <= Kind::Uint64) {
            // Numbers that fit, as the reads of plain_slow give them.
            if (e.wire == WireType::PosInt && e.data.size() <= sizeof(T)) [[likely]] {
                out = static_cast<T>(D::big_endian(e.data));
                return {};
            }
        } else {
            if (e.data.size() < sizeof(T)) [[likely]] {
                if (e.wire == WireType::PosInt) {
                    out = static_cast<T>(D::big_endian(e.data));
                    return {};
                }
                if (e.wire == WireType::NegInt && !e.data.empty()) {
                    out = static_cast<T>(-static_cast<int64_t>(D::big_endian(e.data)));
                    return {};
                }
            }
        }
        return plain_slow(e, out);
    }

    template <class T>
    [[gnu::noinline]] static tl::expected<void, Error> plain_slow(const Element& e, T& out) {
        constexpr Kind kind = kind_of<T>();
        if constexpr (kind == Kind::Text) {
            if (e.wire == WireType::Word) {
                out.assign(reinterpret_cast<const char*>(e.data.data()), e.data.size());
                return {};
            }
            if (e.wire == WireType::Null) {
                return tl::unexpected(D::nil());
            }
            return D::template wire_error<void>(e.wire, {WireType::Null, WireType::Word});
        } else {
            auto v = [&] {
                if constexpr (kind >= Kind::Int8 && kind <= Kind::Int64) {
                    return D::template read_int<8 * sizeof(T)>(e);
                } else {
                    return D::template read_uint<8 * sizeof(T)>(e);
                }
            }();
            if (!v) [[unlikely]] {
                return tl::unexpected(std::move(v.error()));
            }
            out = static_cast<T>(*v);
            return {};
        }
    }

    // What a quick read gives: it is refused (the full read then reads the element again and
    // reports why), or the element holds no value, or it gave one.
    enum class Quick : uint8_t { Refused, None, Value };

    template <class T> struct is_optional : std::false_type {};
    template <class R> struct is_optional<std::optional<R>> : std::true_type {};

    // Types that a quick read takes: plain values, byte strings and byte arrays, optional
    // values, and lists, maps and records of them. Where it gives a value or none, the full
    // read gives the same; nesting deeper than the bound takes the full read.
    template <class T, unsigned Depth = 0> static constexpr bool quick_kind() {
        if constexpr (Depth > 12 || Dezornizable<T, D> || BigIntType<T>) {
            return false;
        } else if constexpr (plain_kind<T>() || std::is_same_v<T, Buffer>) {
            return true;
        } else if constexpr (is_array_v<T>) {
            return std::is_same_v<typename array_traits<T>::element, uint8_t>;
        } else if constexpr (is_optional<T>::value) {
            return quick_kind<typename T::value_type, Depth + 1>();
        } else if constexpr (is_list_v<T>) {
            using E = typename list_traits<T>::element;
            return !is_uint8_kind_v<E> && quick_kind<E, Depth + 1>();
        } else if constexpr (is_map_v<T>) {
            return quick_kind<typename T::key_type, Depth + 1>() &&
                   quick_kind<typename T::mapped_type, Depth + 1>();
        } else if constexpr (Described<T>) {
            return std::apply(
                [](const auto&... f) {
                    return (
                        (!f.written() || quick_kind<typename std::remove_cvref_t<decltype(f)>::type,
                                                    Depth + 1>()) &&
                        ...);
                },
                record_desc<T>.fields);
        } else {
            return false;
        }
    }

    // The quick read of `e`, an element of a decoder at `depth` under `d`'s configuration,
    // into `out`: straight from the element and the packs inside it, without decoders of
    // their own or errors. A refused read may have written part of `out`.
    template <class T>
    [[gnu::always_inline]] static Quick quick(const D& d, int64_t depth, const Element& e, T& out) {
        if constexpr (plain_kind<T>()) {
            return plain(e, out) ? Quick::Value : Quick::Refused;
        } else if constexpr (std::is_same_v<T, Buffer>) {
            if (!d.word_bytes(e)) {
                return Quick::Refused;
            }
            out.assign(e.data.begin(), e.data.end());
            return Quick::Value;
        } else if constexpr (is_array_v<T>) {
            if (!d.word_bytes(e) || (!e.data.empty() && e.data.size() != out.size())) {
                return Quick::Refused;
            }
            if (e.data.empty()) {
                return Quick::None;
            }
            std::memcpy(out.data(), e.data.data(), out.size());
            return Quick::Value;
        } else if constexpr (is_optional<T>::value) {
            if (e.wire == WireType::Null) {
                return Quick::None;
            }
            typename T::value_type value{};
            const Quick q = quick(d, depth, e, value);
            if (q == Quick::Value) {
                out.emplace(std::move(value));
            }
            return q;
        } else if constexpr (is_list_v<T>) {
            return quick_list(d, depth, e, out);
        } else if constexpr (is_map_v<T>) {
            return quick_map(d, depth, e, out);
        } else {
            return quick_record(d, depth, e, out);
        }
    }

    // Opens the pack of a list, map or record for the quick read: none for a Null, refused for
    // anything but a plain pack.
    static Quick quick_open(const D& d, int64_t depth, const Element& e, PackBuffer& items) {
        if (e.wire == WireType::Null) {
            return Quick::None;
        }
        if (e.wire != WireType::Pack || !d.open_plain(e, items, depth)) {
            return Quick::Refused;
        }
        return Quick::Value;
    }

    // Room for the elements of a list about to be read from `items`.
    template <class T> static void reserve_list(T& out, const PackBuffer& items) {
        using E = typename list_traits<T>::element;
        if constexpr (std::is_arithmetic_v<E> || std::is_enum_v<E>) {
            out.reserve(items.remaining()); // at most 8 bytes per input byte
        } else {
            // One element per tag; the cap keeps a corrupt head from reserving much.
            out.reserve(std::min(items.remaining(), (std::size_t{1} << 26) / sizeof(E)));
        }
    }

    template <class T>
    static Quick quick_list(const D& d, int64_t depth, const Element& e, T& out) {
        using E = typename list_traits<T>::element;
        PackBuffer items;
        if (const Quick opened = quick_open(d, depth, e, items); opened != Quick::Value) {
            return opened;
        }
        out.clear();
        reserve_list(out, items);
        if constexpr (kind_of<E>() >= Kind::Uint8 && kind_of<E>() <= Kind::Uint64) {
            items.take_uints(out);
        }
        Element el;
        while (items.next_into(el)) {
            if constexpr (kind_of<E>() >= Kind::Uint8 && kind_of<E>() <= Kind::Uint64) {
                // Unsigned numbers that fit, as read_uint gives them, without its result type.
                if (el.wire == WireType::PosInt && el.data.size() <= sizeof(E)) [[likely]] {
                    out.push_back(static_cast<E>(D::big_endian(el.data)));
                    continue;
                }
            }
            if constexpr (kind_of<E>() == Kind::Text) {
                if (el.wire == WireType::Word) [[likely]] {
                    out.emplace_back(reinterpret_cast<const char*>(el.data.data()), el.data.size());
                    continue;
                }
            }
            if (quick(d, depth + 1, el, out.emplace_back()) == Quick::Refused) {
                return Quick::Refused;
            }
        }
        return items.exhausted() ? Quick::Value : Quick::Refused;
    }

    template <class T> static Quick quick_map(const D& d, int64_t depth, const Element& e, T& out) {
        PackBuffer items;
        if (const Quick opened = quick_open(d, depth, e, items); opened != Quick::Value) {
            return opened;
        }
        out.clear();
        Element el;
        while (items.next_into(el)) {
            typename T::key_type key{};
            if (quick(d, depth + 1, el, key) == Quick::Refused || !items.next_into(el)) {
                return Quick::Refused;
            }
            typename T::mapped_type value{};
            if (quick(d, depth + 1, el, value) == Quick::Refused) {
                return Quick::Refused;
            }
            // Written in key order: the end is where each key belongs.
            out.insert_or_assign(out.end(), std::move(key), std::move(value));
        }
        return items.exhausted() ? Quick::Value : Quick::Refused;
    }

    // Elements after the last field are not read, as in the full read.
    template <class T>
    static Quick quick_record(const D& d, int64_t depth, const Element& e, T& out) {
        PackBuffer items;
        if (const Quick opened = quick_open(d, depth, e, items); opened != Quick::Value) {
            return opened;
        }
        Element el;
        const bool read = each_written_field<T>([&](const auto& f) __attribute__((always_inline)) {
            return items.next_into(el) &&
                   quick(d, depth + 1, el, out.*(f.member)) != Quick::Refused;
        });
        return read ? Quick::Value : Quick::Refused;
    }

    template <class T, class Rule> static Result scalar(const Element& e, T& out, Rule rule) {
        auto v = rule(e);
        if (!v) {
            return fail(std::move(v.error()));
        }
        out = static_cast<T>(*v);
        return true;
    }

    // The element is handed over before any test for Null; the type may ask IsNull itself.
    template <class T> static Result hook(D& d, const Element& e, T& out) {
        WireConfig cfg = d.cfg_;
        if constexpr (P::older) {
            cfg = WireConfig{};
            cfg.maxDepth = d.cfg_.maxDepth;
        }
        D inner = d.single(e, cfg, d.depth_);
        if (auto r = out.Dezornize(inner); !r) {
            return fail(std::move(r.error()));
        }
        return true;
    }

    template <class T> static Result array(D& d, const Element& e, T& out) {
        using E = typename array_traits<T>::element;
        if constexpr (is_uint8_kind_v<E>) {
            if (d.word_bytes(e)) [[likely]] {
                if (e.data.empty()) {
                    return false;
                }
                if (e.data.size() != out.size()) {
                    return fail(IncompatibleWireError("mismatched data length for byte array"));
                }
                if constexpr (std::is_same_v<E, uint8_t>) {
                    std::memcpy(out.data(), e.data.data(), out.size());
                } else {
                    for (std::size_t i = 0; i < out.size(); ++i) {
                        out[i] = static_cast<E>(e.data[i]);
                    }
                }
                return true;
            }
            Buffer scratch;
            auto v = d.bytes_of(&e, scratch);
            if (!v) {
                return fail(std::move(v.error()));
            }
            if (!*v || (*v)->empty()) {
                return false;
            }
            if ((*v)->size() != out.size()) {
                return fail(IncompatibleWireError("mismatched data length for byte array"));
            }
            for (std::size_t i = 0; i < out.size(); ++i) {
                out[i] = static_cast<E>((**v)[i]);
            }
            return true;
        } else {
            if (e.wire == WireType::Null) {
                return true; // a zero array
            }
            if (e.wire != WireType::Pack) {
                return D::template wire_error<bool>(e.wire, {WireType::Null, WireType::Pack});
            }
            D frame;
            if (auto r = d.open_into(e, d.cfg_, frame); !r) {
                return fail(std::move(r.error()));
            }
            D* const items = &frame;
            for (auto& slot : out) {
                if (auto r = next_value(*items, slot); !r) {
                    return fail(D::element_error(std::move(r.error())));
                }
            }
            return true;
        }
    }

    template <class T> static Result list(D& d, const Element& e, T& out) {
        using E = typename list_traits<T>::element;
        if constexpr (is_uint8_kind_v<E>) {
            if constexpr (std::is_same_v<T, Buffer>) {
                if (d.word_bytes(e)) [[likely]] {
                    out.assign(e.data.begin(), e.data.end());
                    return true;
                }
            }
            Buffer scratch;
            auto v = d.bytes_of(&e, scratch);
            if (!v) {
                return fail(std::move(v.error()));
            }
            if (!*v) {
                return false;
            }
            if constexpr (std::is_same_v<T, Buffer>) {
                if (D::is_scratch(**v, scratch)) {
                    out = std::move(scratch);
                } else {
                    out.assign((*v)->begin(), (*v)->end());
                }
            } else {
                if ((*v)->empty()) {
                    return false; // a named byte type gets an absent list for no bytes
                }
                out.resize((*v)->size());
                for (std::size_t i = 0; i < out.size(); ++i) {
                    out[i] = static_cast<E>((**v)[i]);
                }
            }
            return true;
        } else {
            if (e.wire == WireType::Null) {
                return false;
            }
            if (e.wire != WireType::Pack) {
                return D::template wire_error<bool>(e.wire, {WireType::Null, WireType::Pack});
            }
            if constexpr (quick_kind<E>()) {
                if (quick_list(d, d.depth_, e, out) == Quick::Value) [[likely]] {
                    return true;
                }
            }
            D frame;
            if (auto r = d.open_into(e, d.cfg_, frame); !r) {
                return fail(std::move(r.error()));
            }
            D* const items = &frame;
            // A record's field may start out filled by its initialiser; the list read
            // replaces it.
            out.clear();
            reserve_list(out, items->pack_);
            // Each element read in its place; a failed read fails the whole list.
            Element el;
            while (items->pack_.next_into(el)) {
                if constexpr (std::is_same_v<E, bool>) {
                    E item{};
                    if (auto r = element(*items, el, item); !r) {
                        return fail(D::element_error(std::move(r.error())));
                    }
                    out.push_back(item);
                } else if (auto r = element(*items, el, out.emplace_back()); !r) {
                    return fail(D::element_error(std::move(r.error())));
                }
            }
            // What the steps above refuse, the general read reports.
            while (!items->Done()) {
                if constexpr (std::is_same_v<E, bool>) {
                    E item{};
                    if (auto r = value(*items, item); !r) {
                        return fail(D::element_error(std::move(r.error())));
                    }
                    out.push_back(item);
                } else if (auto r = value(*items, out.emplace_back()); !r) {
                    // Read in its place: a failed read fails the whole list.
                    return fail(D::element_error(std::move(r.error())));
                }
            }
            return true;
        }
    }

    template <class T> static Result map(D& d, const Element& e, T& out) {
        using K = typename T::key_type;
        using V = typename T::mapped_type;
        if (e.wire == WireType::Null) {
            return false;
        }
        if (e.wire == WireType::Pack) {
            if constexpr (quick_kind<K>() && quick_kind<V>()) {
                if (quick_map(d, d.depth_, e, out) == Quick::Value) [[likely]] {
                    return true;
                }
            }
            D frame;
            if (auto r = d.open_into(e, d.cfg_, frame); !r) {
                return fail(std::move(r.error()));
            }
            D* const items = &frame;
            out.clear(); // as for lists: the map read replaces what an initialiser put there
            while (!items->Done()) {
                K key{};
                if (auto r = next_value(*items, key); !r) {
                    return fail(D::element_error(std::move(r.error())));
                }
                V val{};
                if (auto r = next_value(*items, val); !r) {
                    return fail(D::element_error(std::move(r.error())));
                }
                // Written in key order: the end is where each key belongs.
                out.insert_or_assign(out.end(), std::move(key), std::move(val));
            }
            return true;
        }
        if constexpr (std::is_same_v<K, std::string>) {
            if (e.wire == WireType::Doc && d.cfg_.docStrMaps) {
                return map_doc(d, e, out);
            }
        }
        return D::template wire_error<bool>(e.wire, {WireType::Null, WireType::Pack});
    }

    // Kept out of map() so that the recursive frames of the pack walk stay small.
    template <class T> [[gnu::noinline]] static Result map_doc(D& d, const Element& e, T& out) {
        using V = typename T::mapped_type;
        auto doc = d.read_document(e);
        if (!doc) {
            return fail(std::move(doc.error()));
        }
        out.clear();
        for (const auto& [key, raw] : (*doc)->entries()) {
            auto stored = D::single_element(raw.bytes());
            if (!stored) {
                return fail(std::move(stored.error()));
            }
            D inner = d.single(*stored, d.cfg_, d.depth_ + 1);
            V val{};
            auto r = value(inner, val);
            if (!r) {
                if (!r.error().is(ErrorKind::NilValue)) {
                    return r;
                }
                out.insert_or_assign(key, V{});
            } else if (*r) {
                out.insert_or_assign(key, std::move(val));
            }
        }
        return true;
    }

    template <class T, class F> static Error field_error(const F& f, Error cause) {
        std::string label = std::string(record_of<T>().name) + "." + std::string(f.name) + " <" +
                            type_name<typename F::type>() + ">";
        if constexpr (P::older) {
            // The older codec keeps only the text of the cause.
            return IncompatibleWireError("struct field [" + label + "]: " + cause.text());
        } else {
            return StructFieldError(std::move(label), std::move(cause));
        }
    }

    // A record from its element, read from `d`.
    template <class T> static Result record_element(D& d, const Element& element, T& out) {
        const Element* e = &element;
        if (e->wire == WireType::Null) {
            return false;
        }
        if (e->wire == WireType::Pack) {
            if constexpr (quick_kind<T>()) {
                if (quick_record(d, d.depth_, *e, out) == Quick::Value) [[likely]] {
                    return true;
                }
            }
            D frame;
            if (auto r = d.open_into(*e, d.cfg_, frame); !r) {
                return fail(std::move(r.error()));
            }
            D* const items = &frame;
            std::optional<Error> failure;
            each_written_field<T>(
                [&](const auto& f) { return read_field<T>(*items, out, f, failure); });
            if (failure) {
                return fail(std::move(*failure));
            }
            return true;
        }
        if (e->wire == WireType::Doc && d.cfg_.docStructs) {
            return record_doc(d, *e, out);
        }
        return D::template wire_error<bool>(e->wire, {WireType::Null, WireType::Pack});
    }

    // Kept out of record() so that the recursive frames of the pack walk stay small.
    template <class T> [[gnu::noinline]] static Result record_doc(D& d, const Element& e, T& out) {
        auto doc = d.read_document(e);
        if (!doc) {
            return fail(std::move(doc.error()));
        }
        std::optional<Error> failure;
        each_written_field<T>(
            [&](const auto& f) { return read_doc_field<T>(d, **doc, out, f, failure); });
        if (failure) {
            return fail(std::move(*failure));
        }
        return true;
    }

    template <class T, class F>
    static bool read_field(D& items, T& out, const F& f, std::optional<Error>& failure) {
        if (auto v = next_value(items, out.*(f.member)); !v) {
            failure.emplace(field_error<T>(f, std::move(v.error())));
            return false;
        }
        return true;
    }

    template <class T, class F>
    static bool read_doc_field(D& d, const Document& doc, T& out, const F& f,
                               std::optional<Error>& failure) {
        const Raw* raw = doc.GetRaw(f.doc_key());
        if (raw == nullptr) {
            return true; // a missing key leaves the field zero
        }
        auto stored = D::single_element(raw->bytes());
        if (!stored) {
            failure.emplace(std::move(stored.error()));
            return false;
        }
        D inner = d.single(*stored, d.cfg_, d.depth_ + 1);
        if (auto v = value(inner, out.*(f.member)); !v) {
            if (v.error().is(ErrorKind::NilValue)) {
                out.*(f.member) = typename F::type{};
                return true;
            }
            failure.emplace(field_error<T>(f, std::move(v.error())));
            return false;
        }
        return true;
    }
};

} // namespace detail

template <class Policy>
template <class T>
tl::expected<void, Error> BasicDezornizer<Policy>::Dezornize(T* target) {
    if (target == nullptr) {
        return tl::unexpected(Error(ErrorKind::ObjectNotSettable));
    }
    T tmp{};
    auto r = detail::TypeWalk<Policy>::value(*this, tmp);
    if (!r) {
        if (r.error().is(ErrorKind::NilValue)) {
            return {};
        }
        return tl::unexpected(std::move(r.error()));
    }
    if (*r) {
        *target = std::move(tmp);
    }
    return {};
}

// Reads one encoded value into `*target`.
template <class T>
tl::expected<void, Error> Dezornize(T* target, std::span<const uint8_t> bytes,
                                    std::initializer_list<Option> options = {}) {
    // The bytes outlive this call and every value read is a copy, so no copy of the input
    // is needed.
    auto d = Dezornizer::make(bytes, make_config(options), true);
    if (!d) {
        return tl::unexpected(std::move(d.error()));
    }
    return d->Dezornize(target);
}

} // namespace ulvo::runtime::zorn
