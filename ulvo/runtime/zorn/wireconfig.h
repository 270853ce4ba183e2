#pragma once

#include <cstdint>
#include <initializer_list>

namespace ulvo::runtime::zorn {

// Settings shared by an encoder or decoder and every child it makes for a nested compound.
struct WireConfig {
    bool packBytes = false;   // byte strings as a Pack of one-byte PosInts instead of a Word
    bool docStructs = false;  // records as documents keyed by field name
    bool docStrMaps = false;  // text-keyed maps as documents
    int32_t maxDepth = 10000; // decoder nesting limit; 0 or below means none
};

// One change to a WireConfig; constructors apply their options in order.
class Option {
public:
    void apply(WireConfig& cfg) const {
        switch (field_) {
        case Field::PackBytes:
            cfg.packBytes = value_.packBytes;
            break;
        case Field::DocStructs:
            cfg.docStructs = value_.docStructs;
            break;
        case Field::DocStrMaps:
            cfg.docStrMaps = value_.docStrMaps;
            break;
        case Field::MaxDepth:
            cfg.maxDepth = value_.maxDepth;
            break;
        case Field::All:
            cfg = value_;
            break;
        }
    }

    friend Option WithPackBytes(bool on);
    friend Option WithDocStructs(bool on);
    friend Option WithDocStrMaps(bool on);
    friend Option WithMaxDepth(int32_t depth);
    friend Option inheritCfg(const WireConfig& parent);

private:
    enum class Field : uint8_t { PackBytes, DocStructs, DocStrMaps, MaxDepth, All };
    Option(Field field, WireConfig value) : field_(field), value_(value) {}
    Field field_;
    WireConfig value_;
};

inline Option WithPackBytes(bool on = true) {
    WireConfig c;
    c.packBytes = on;
    return Option(Option::Field::PackBytes, c);
}

inline Option WithDocStructs(bool on = true) {
    WireConfig c;
    c.docStructs = on;
    return Option(Option::Field::DocStructs, c);
}

inline Option WithDocStrMaps(bool on = true) {
    WireConfig c;
    c.docStrMaps = on;
    return Option(Option::Field::DocStrMaps, c);
}

inline Option WithMaxDepth(int32_t depth) {
    WireConfig c;
    c.maxDepth = depth;
    return Option(Option::Field::MaxDepth, c);
}

// Copies all of a parent's settings; given to every child encoder.
inline Option inheritCfg(const WireConfig& parent) {
    return Option(Option::Field::All, parent);
}

inline WireConfig make_config(std::initializer_list<Option> options) {
    WireConfig cfg;
    for (const Option& o : options) {
        o.apply(cfg);
    }
    return cfg;
}

} // namespace ulvo::runtime::zorn
