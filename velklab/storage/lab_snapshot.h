#pragma once

// The payload of every stored snapshot: the engine's own state of one environment, as a
// one-element zorn pack.

#include "zorn/codec.h"

namespace velklab {

struct LabSnapshot {
    zorn::Bytes engine_state;

    void write(zorn::ZornWriteBuffer& buf) const { zorn::write_record(buf, engine_state); }
    zorn::Result<void> read_zorn(zorn::ZornBuffer& buf) {
        return zorn::read_record_into(buf, engine_state);
    }

    /// A document with the one entry "engine_state".
    zorn::Document to_document() const {
        zorn::Document d;
        d.set("engine_state", engine_state);
        return d;
    }
    static zorn::Result<LabSnapshot> try_from(const zorn::Document& document) {
        return document.get<zorn::Bytes>("engine_state").map([](zorn::Bytes b) {
            return LabSnapshot{std::move(b)};
        });
    }
    bool operator==(const LabSnapshot&) const = default;
};

} // namespace velklab
