#pragma once

// The zorn writers of the manifest records: each record is one pack of its fields in order.
// The readers live with the reader records (ulvo/manifest/de/de.h).

#include "ulvo/manifest/manifest.h"
#include "zorn/codec.h"

namespace zorn {

template <> struct Codec<ulvo::manifest::UlvoTypeField> {
    static void write(ZornWriteBuffer& buf, const ulvo::manifest::UlvoTypeField& f) {
        write_record(buf, f.slot, f.label, f.field_type);
    }
};

template <> struct Codec<ulvo::manifest::UlvoMethod> {
    static void write(ZornWriteBuffer& buf, const ulvo::manifest::UlvoMethod& m) {
        write_record(buf, m.ptr, m.code);
    }
};

template <> struct Codec<ulvo::manifest::ExternalEndpointData> {
    static void write(ZornWriteBuffer& buf, const ulvo::manifest::ExternalEndpointData& e) {
        write_record(buf, e.name, e.mode, e.accepts, e.returns);
    }
};

template <> struct Codec<ulvo::manifest::State> {
    static void write(ZornWriteBuffer& buf, const ulvo::manifest::State& s) {
        write_record(buf, std::string(ulvo::codegen::to_string(s.mode)), s.fields);
    }
};

template <> struct Codec<ulvo::manifest::UlvoInstructions> {
    static void write(ZornWriteBuffer& buf, const ulvo::manifest::UlvoInstructions& c) {
        write_record(buf, c.bin, c.hex, c.asm_);
    }
};

template <> struct Codec<ulvo::manifest::Engine> {
    static void write(ZornWriteBuffer& buf, const ulvo::manifest::Engine& e) {
        write_record(buf, e.kind, e.flags, e.version);
    }
    static Result<ulvo::manifest::Engine> from_zorn(ZornBuffer& buf) {
        return read_record<std::string, std::vector<std::string>, std::optional<std::string>>(buf)
            .map([](auto&& t) {
                return ulvo::manifest::Engine{std::move(std::get<0>(t)), std::move(std::get<1>(t)),
                                              std::move(std::get<2>(t))};
            });
    }
};

template <> struct Codec<ulvo::manifest::Routine> {
    // A routine with a class is a method record: class and mutable instead of mode and kind.
    static void write(ZornWriteBuffer& buf, const ulvo::manifest::Routine& x) {
        if (x.class_.empty()) {
            write_record(buf, x.name, x.mode, x.kind, x.accepts, x.returns, x.executes, x.catches);
        } else {
            write_record(buf, x.name, x.class_, x.mutable_, x.accepts, x.returns, x.executes,
                         x.catches);
        }
    }
};

template <> struct Codec<ulvo::manifest::Value> {
    static void write(ZornWriteBuffer& buf, const ulvo::manifest::Value& x) {
        write_record(buf, x.type, x.value);
    }
};

/// A type definition's data is its text alone, one Word.
template <> struct Codec<ulvo::manifest::Typedef> {
    static void write(ZornWriteBuffer& buf, const ulvo::manifest::Typedef& x) {
        Codec<std::string>::write(buf, x.value);
    }
};

template <> struct Codec<ulvo::manifest::Class> {
    static void write(ZornWriteBuffer& buf, const ulvo::manifest::Class& x) {
        write_record(buf, x.name, x.fields, x.methods);
    }
};

template <> struct Codec<ulvo::manifest::Event> {
    static void write(ZornWriteBuffer& buf, const ulvo::manifest::Event& x) {
        write_record(buf, x.name, x.topics, x.fields);
    }
};

template <> struct Codec<ulvo::manifest::Extern> {
    static void write(ZornWriteBuffer& buf, const ulvo::manifest::Extern& x) {
        write_record(buf, x.name, x.logic, x.actor, x.endpoint);
    }
};

template <> struct Codec<ulvo::manifest::Asset> {
    static void write(ZornWriteBuffer& buf, const ulvo::manifest::Asset& x) {
        write_record(buf, x.engine);
    }
};

/// An element: ptr, deps, kind text, then the data value of its variant.
template <> struct Codec<ulvo::manifest::ManifestElement> {
    static void write(ZornWriteBuffer& buf, const ulvo::manifest::ManifestElement& e);
};
} // namespace zorn
