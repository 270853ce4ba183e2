#pragma once

// What the two zorn codec benchmarks share: the sample values, the allocation counter and a
// plain C++ tag-varint codec doing the same work on the same values, as a baseline.
//
// The baseline writes the layout of the common tag-varint codecs: a list of integers as one
// length-delimited run of varints, a map as entries of a key and a varint value, a record as
// tagged fields, nested records length-prefixed. It encodes into a byte vector that keeps its
// capacity and decodes into fresh containers, as the zorn benchmarks do.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

namespace zorn_bench {

/// Operator new calls since the program started (bench/alloc_count.cpp).
std::uint64_t allocations();

/// Reports allocations per iteration of the loop that `start` was taken before.
inline void report_allocations(benchmark::State& state, std::uint64_t start) {
    state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(allocations() - start) /
                                                     static_cast<double>(state.iterations()));
}

/// Sets the byte throughput and the allocation count of a finished loop.
inline void finish(benchmark::State& state, std::size_t bytes_per_op, std::uint64_t allocs_start) {
    report_allocations(state, allocs_start);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes_per_op));
}

inline std::vector<std::uint64_t> u64_list(std::size_t n) {
    std::vector<std::uint64_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = i * 2654435761ull;
    }
    return out;
}

/// Keys of the text map: distinct, of varied lengths, not in order.
inline std::string map_key(std::size_t i) {
    return "key-" + std::to_string(i * 7919 % 100003);
}

constexpr std::size_t map_size = 10000;
constexpr std::size_t record_count = 10000;

/// The fields of the small records of the record list.
struct SmallFields {
    std::uint64_t id;
    std::string name;
    std::int64_t delta;
};

inline SmallFields small_fields(std::size_t i) {
    return {i * 104729, "acct-" + std::to_string(i % 977),
            static_cast<std::int64_t>(i % 3 == 0 ? -static_cast<std::int64_t>(i) : i * 31)};
}

// --- the baseline ------------------------------------------------------------------------

namespace baseline {

using Bytes = std::vector<std::uint8_t>;

inline std::size_t varint_size(std::uint64_t v) {
    std::size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

inline void put_varint(Bytes& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

inline std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
inline std::int64_t unzigzag(std::uint64_t v) {
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

inline void put_bytes(Bytes& out, std::uint8_t tag, std::string_view bytes) {
    out.push_back(tag);
    put_varint(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

/// A bounded reader; every fault ends the read with `ok` false.
struct Reader {
    const std::uint8_t* p;
    const std::uint8_t* end;
    bool ok = true;

    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (unsigned shift = 0; shift < 64; shift += 7) {
            if (p == end) {
                ok = false;
                return 0;
            }
            const std::uint8_t b = *p++;
            v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if (b < 0x80) {
                return v;
            }
        }
        ok = false;
        return 0;
    }
    std::string_view bytes() {
        const std::uint64_t n = varint();
        if (!ok || n > static_cast<std::uint64_t>(end - p)) {
            ok = false;
            return {};
        }
        std::string_view s(reinterpret_cast<const char*>(p), n);
        p += n;
        return s;
    }
    std::uint8_t tag() {
        if (p == end) {
            ok = false;
            return 0;
        }
        return *p++;
    }
    Reader sub() {
        const std::string_view s = bytes();
        return Reader{reinterpret_cast<const std::uint8_t*>(s.data()),
                      reinterpret_cast<const std::uint8_t*>(s.data()) + s.size(), ok};
    }
    bool done() const { return p == end; }
};

inline void encode_list(Bytes& out, const std::vector<std::uint64_t>& list) {
    std::size_t len = 0;
    for (std::uint64_t v : list) {
        len += varint_size(v);
    }
    out.push_back(0x0A);
    put_varint(out, len);
    for (std::uint64_t v : list) {
        put_varint(out, v);
    }
}

inline std::optional<std::vector<std::uint64_t>> decode_list(const Bytes& in) {
    Reader r{in.data(), in.data() + in.size()};
    if (r.tag() != 0x0A) {
        return std::nullopt;
    }
    Reader items = r.sub();
    std::vector<std::uint64_t> out;
    while (items.ok && !items.done()) {
        out.push_back(items.varint());
    }
    if (!items.ok) {
        return std::nullopt;
    }
    return out;
}

/// Entries in the map's iteration order, each a key and a varint value.
template <class Map> void encode_map(Bytes& out, const Map& map) {
    for (const auto& [key, value] : map) {
        out.push_back(0x0A);
        put_varint(out, 2 + varint_size(key.size()) + key.size() + varint_size(value));
        put_bytes(out, 0x0A, key);
        out.push_back(0x10);
        put_varint(out, value);
    }
}

template <class Map> std::optional<Map> decode_map(const Bytes& in) {
    Reader r{in.data(), in.data() + in.size()};
    Map out;
    while (r.ok && !r.done()) {
        if (r.tag() != 0x0A) {
            return std::nullopt;
        }
        Reader entry = r.sub();
        if (entry.tag() != 0x0A) {
            return std::nullopt;
        }
        std::string key(entry.bytes());
        if (entry.tag() != 0x10) {
            return std::nullopt;
        }
        const std::uint64_t value = entry.varint();
        if (!entry.ok) {
            return std::nullopt;
        }
        out.insert_or_assign(std::move(key), value);
    }
    if (!r.ok) {
        return std::nullopt;
    }
    return out;
}

inline std::size_t small_size(const SmallFields& s) {
    return 1 + varint_size(s.id) + 1 + varint_size(s.name.size()) + s.name.size() + 1 +
           varint_size(zigzag(s.delta));
}

inline void encode_smalls(Bytes& out, const std::vector<SmallFields>& list) {
    for (const auto& s : list) {
        out.push_back(0x0A);
        put_varint(out, small_size(s));
        out.push_back(0x08);
        put_varint(out, s.id);
        put_bytes(out, 0x12, s.name);
        out.push_back(0x18);
        put_varint(out, zigzag(s.delta));
    }
}

inline std::optional<std::vector<SmallFields>> decode_smalls(const Bytes& in) {
    Reader r{in.data(), in.data() + in.size()};
    std::vector<SmallFields> out;
    while (r.ok && !r.done()) {
        if (r.tag() != 0x0A) {
            return std::nullopt;
        }
        Reader m = r.sub();
        SmallFields s{};
        while (m.ok && !m.done()) {
            switch (m.tag()) {
            case 0x08:
                s.id = m.varint();
                break;
            case 0x12:
                s.name = std::string(m.bytes());
                break;
            case 0x18:
                s.delta = unzigzag(m.varint());
                break;
            default:
                return std::nullopt;
            }
        }
        if (!m.ok) {
            return std::nullopt;
        }
        out.push_back(std::move(s));
    }
    if (!r.ok) {
        return std::nullopt;
    }
    return out;
}

/// The fields of the record of a few hundred bytes.
struct InteractionFields {
    std::uint64_t nonce = 0;
    std::string sender;
    std::string target;
    std::string routine;
    std::vector<std::string> args;
    std::optional<std::string> calldata;
    std::map<std::string, std::string> extras;
    std::int64_t fuel = 0;
};

inline void encode_interaction(Bytes& out, const InteractionFields& x) {
    out.push_back(0x08);
    put_varint(out, x.nonce);
    put_bytes(out, 0x12, x.sender);
    put_bytes(out, 0x1A, x.target);
    put_bytes(out, 0x22, x.routine);
    for (const auto& a : x.args) {
        put_bytes(out, 0x2A, a);
    }
    if (x.calldata) {
        put_bytes(out, 0x32, *x.calldata);
    }
    for (const auto& [k, v] : x.extras) {
        out.push_back(0x3A);
        put_varint(out, 2 + varint_size(k.size()) + k.size() + varint_size(v.size()) + v.size());
        put_bytes(out, 0x0A, k);
        put_bytes(out, 0x12, v);
    }
    out.push_back(0x40);
    put_varint(out, zigzag(x.fuel));
}

inline std::optional<InteractionFields> decode_interaction(const Bytes& in) {
    Reader r{in.data(), in.data() + in.size()};
    InteractionFields x;
    while (r.ok && !r.done()) {
        switch (r.tag()) {
        case 0x08:
            x.nonce = r.varint();
            break;
        case 0x12:
            x.sender = std::string(r.bytes());
            break;
        case 0x1A:
            x.target = std::string(r.bytes());
            break;
        case 0x22:
            x.routine = std::string(r.bytes());
            break;
        case 0x2A:
            x.args.emplace_back(r.bytes());
            break;
        case 0x32:
            x.calldata = std::string(r.bytes());
            break;
        case 0x3A: {
            Reader e = r.sub();
            std::string k, v;
            while (e.ok && !e.done()) {
                const std::uint8_t t = e.tag();
                if (t == 0x0A) {
                    k = std::string(e.bytes());
                } else if (t == 0x12) {
                    v = std::string(e.bytes());
                } else {
                    return std::nullopt;
                }
            }
            x.extras.insert_or_assign(std::move(k), std::move(v));
            break;
        }
        case 0x40:
            x.fuel = unzigzag(r.varint());
            break;
        default:
            return std::nullopt;
        }
    }
    if (!r.ok) {
        return std::nullopt;
    }
    return x;
}

inline InteractionFields sample_interaction() {
    InteractionFields x;
    x.nonce = 123456;
    x.sender.assign(32, '\x11');
    x.target.assign(32, '\x22');
    x.routine = "transfer_with_memo";
    x.args = {"alice", "bob", "1000000", "memo: rent for june"};
    x.calldata = std::string(96, '\x5a');
    x.extras = {{"asset", std::string(32, '\x33')}, {"tag", std::string("\x01\x02\x03", 3)}};
    x.fuel = -1;
    return x;
}

} // namespace baseline

/// The sample record of a few hundred bytes in a codec's own record type, which has the
/// fields of `baseline::InteractionFields` with byte strings and 32-byte arrays for its bytes.
template <class T> T interaction_as() {
    const auto f = baseline::sample_interaction();
    auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    T x;
    x.nonce = f.nonce;
    std::copy(f.sender.begin(), f.sender.end(), x.sender.begin());
    std::copy(f.target.begin(), f.target.end(), x.target.begin());
    x.routine = f.routine;
    x.args = f.args;
    x.calldata = bytes(*f.calldata);
    for (const auto& [k, v] : f.extras) {
        x.extras.emplace(k, bytes(v));
    }
    x.fuel = f.fuel;
    return x;
}

/// The small records of the record list in a codec's record type of fields id, name, delta.
template <class T> std::vector<T> smalls_as() {
    std::vector<T> out;
    for (std::size_t i = 0; i < record_count; ++i) {
        auto f = small_fields(i);
        out.push_back({f.id, std::move(f.name), f.delta});
    }
    return out;
}

/// The text map in a map type of text to unsigned integer.
template <class Map> Map text_map_as() {
    Map out;
    for (std::size_t i = 0; i < map_size; ++i) {
        out.emplace(map_key(i), i);
    }
    return out;
}

/// The baseline's encode of one value into a vector that keeps its capacity.
template <class T, class Encode>
void run_baseline_encode(benchmark::State& state, const T& value, Encode encode) {
    baseline::Bytes out;
    encode(out, value);
    const std::size_t size = out.size();
    const std::uint64_t start = allocations();
    for (auto _ : state) {
        out.clear();
        encode(out, value);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state, size, start);
}

/// The baseline's decode of one value's bytes into a fresh value.
template <class T, class Encode, class Decode>
void run_baseline_decode(benchmark::State& state, const T& value, Encode encode, Decode decode) {
    baseline::Bytes in;
    encode(in, value);
    const std::uint64_t start = allocations();
    for (auto _ : state) {
        auto back = decode(in);
        if (!back) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(&*back);
    }
    finish(state, in.size(), start);
}

/// The baseline benchmarks, one set per program so each program compares on its own.
inline void register_baseline() {
    using namespace baseline;
    static const auto list4 = u64_list(10000);
    static const auto list6 = u64_list(1000000);
    static const auto map = text_map_as<std::map<std::string, std::uint64_t>>();
    static const auto smalls = smalls_as<SmallFields>();
    static const auto record = sample_interaction();
    using List = std::vector<std::uint64_t>;
    using Map = std::map<std::string, std::uint64_t>;
    auto list_enc = [](Bytes& o, const List& v) { encode_list(o, v); };
    auto map_enc = [](Bytes& o, const Map& m) { encode_map(o, m); };
    auto map_dec = [](const Bytes& b) { return decode_map<Map>(b); };
    auto small_enc = [](Bytes& o, const std::vector<SmallFields>& v) { encode_smalls(o, v); };
    auto rec_enc = [](Bytes& o, const InteractionFields& x) { encode_interaction(o, x); };
    benchmark::RegisterBenchmark("Baseline/EncodeU64List/10000", [=](benchmark::State& s) {
        run_baseline_encode(s, list4, list_enc);
    });
    benchmark::RegisterBenchmark("Baseline/DecodeU64List/10000", [=](benchmark::State& s) {
        run_baseline_decode(s, list4, list_enc, decode_list);
    });
    benchmark::RegisterBenchmark("Baseline/EncodeU64List/1000000", [=](benchmark::State& s) {
        run_baseline_encode(s, list6, list_enc);
    });
    benchmark::RegisterBenchmark("Baseline/DecodeU64List/1000000", [=](benchmark::State& s) {
        run_baseline_decode(s, list6, list_enc, decode_list);
    });
    benchmark::RegisterBenchmark("Baseline/EncodeTextMap", [=](benchmark::State& s) {
        run_baseline_encode(s, map, map_enc);
    });
    benchmark::RegisterBenchmark("Baseline/DecodeTextMap", [=](benchmark::State& s) {
        run_baseline_decode(s, map, map_enc, map_dec);
    });
    benchmark::RegisterBenchmark("Baseline/EncodeRecordList", [=](benchmark::State& s) {
        run_baseline_encode(s, smalls, small_enc);
    });
    benchmark::RegisterBenchmark("Baseline/DecodeRecordList", [=](benchmark::State& s) {
        run_baseline_decode(s, smalls, small_enc, decode_smalls);
    });
    benchmark::RegisterBenchmark("Baseline/EncodeRecord", [=](benchmark::State& s) {
        run_baseline_encode(s, record, rec_enc);
    });
    benchmark::RegisterBenchmark("Baseline/DecodeRecord", [=](benchmark::State& s) {
        run_baseline_decode(s, record, rec_enc, decode_interaction);
    });
}

} // namespace zorn_bench
