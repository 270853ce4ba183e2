// The zorn form of the manifest: packs of fields in order, two manifest layouts by version.

#include <fmt/format.h>

#include <spdlog/logger.h>

#include "support/log/log.h"
#include "ulvo/manifest/de/de.h"
#include "ulvo/manifest/manifest.h"
#include "ulvo/manifest/zornize.h"
#include "zorn/codec.h"

namespace ulvo::manifest {

namespace {

using zorn::ZornBuffer;
using zorn::ZornError;
using zorn::ZornWriteBuffer;

// Reads the members of one pack in order; the first error sticks.
class PackReader {
public:
    explicit PackReader(ZornBuffer& buf) : buf_(buf) {
        if (auto e = zorn::enter_pack(buf); !e) {
            error_ = std::move(e.error());
        }
    }
    template <class T> PackReader& operator()(T& out) {
        if (!error_) {
            auto v = zorn::Codec<T>::from_zorn(buf_);
            if (v) {
                out = std::move(*v);
            } else {
                error_ = std::move(v.error());
            }
        }
        return *this;
    }
    // An unsigned member of the model's 8 bits, read as up to 16.
    PackReader& byte(std::uint8_t& out) {
        std::uint16_t wide = 0;
        (*this)(wide);
        if (!error_ && wide > 0xff) {
            error_ = ZornError::integer_overflow();
        }
        out = static_cast<std::uint8_t>(wide);
        return *this;
    }
    PackReader& fail(ZornError e) {
        if (!error_) {
            error_ = std::move(e);
        }
        return *this;
    }
    bool ok() const { return !error_; }
    zorn::Result<void> done() {
        if (error_) {
            return zorn::fail(std::move(*error_));
        }
        buf_.leave_compound();
        return {};
    }

private:
    ZornBuffer& buf_;
    std::optional<ZornError> error_;
};

template <class T> zorn::Result<T> finish(PackReader& p, T&& value) {
    if (auto d = p.done(); !d) {
        return zorn::fail(std::move(d.error()));
    }
    return std::forward<T>(value);
}

struct TypeFieldReader {
    UlvoTypeField value;
    static zorn::Result<TypeFieldReader> from_zorn(ZornBuffer& buf) {
        TypeFieldReader out;
        PackReader p(buf);
        p.byte(out.value.slot)(out.value.label)(out.value.field_type);
        return finish(p, std::move(out));
    }
};

zorn::Result<std::vector<UlvoTypeField>> read_fields(ZornBuffer& buf) {
    auto list = zorn::Codec<std::vector<TypeFieldReader>>::from_zorn(buf);
    if (!list) {
        return zorn::fail(std::move(list.error()));
    }
    std::vector<UlvoTypeField> out;
    out.reserve(list->size());
    for (auto& f : *list) {
        out.push_back(std::move(f.value));
    }
    return out;
}

struct Fields {
    std::vector<UlvoTypeField> value;
    static zorn::Result<Fields> from_zorn(ZornBuffer& buf) {
        return read_fields(buf).map([](auto&& v) { return Fields{std::move(v)}; });
    }
};

struct MethodReader {
    UlvoMethod value;
    static zorn::Result<MethodReader> from_zorn(ZornBuffer& buf) {
        MethodReader out;
        PackReader p(buf);
        p(out.value.ptr).byte(out.value.code);
        return finish(p, std::move(out));
    }
};

struct EndpointReader {
    ExternalEndpointData value;
    static zorn::Result<EndpointReader> from_zorn(ZornBuffer& buf) {
        EndpointReader out;
        Fields accepts, returns;
        PackReader p(buf);
        p(out.value.name)(out.value.mode)(accepts)(returns);
        out.value.accepts = std::move(accepts.value);
        out.value.returns = std::move(returns.value);
        return finish(p, std::move(out));
    }
};

struct StateReader {
    std::string mode;
    std::vector<UlvoTypeField> fields;
    static zorn::Result<StateReader> from_zorn(ZornBuffer& buf) {
        StateReader out;
        Fields fields;
        PackReader p(buf);
        p(out.mode)(fields);
        out.fields = std::move(fields.value);
        return finish(p, std::move(out));
    }
};

// A code record: empty forms read as absent, all three empty as an empty asm list.
zorn::Result<DeserializedExecutes> read_code(ZornBuffer& buf) {
    zorn::Bytes bin;
    std::string hex;
    std::vector<std::string> asm_;
    PackReader p(buf);
    p(bin)(hex)(asm_);
    if (auto d = p.done(); !d) {
        return zorn::fail(std::move(d.error()));
    }
    DeserializedExecutes out;
    if (!bin.empty()) {
        out.bin = std::move(bin);
    }
    if (!hex.empty()) {
        out.hex = std::move(hex);
    }
    if (!asm_.empty() || (!out.bin && !out.hex)) {
        out.asm_ = std::move(asm_);
    }
    return out;
}

struct CodeReader {
    DeserializedExecutes value;
    static zorn::Result<CodeReader> from_zorn(ZornBuffer& buf) {
        return read_code(buf).map([](auto&& v) { return CodeReader{std::move(v)}; });
    }
};

zorn::Result<Data> read_data(ZornBuffer& buf, std::string_view kind) {
    Data d;
    if (kind == "state") {
        auto s = StateReader::from_zorn(buf);
        if (!s) {
            return zorn::fail(std::move(s.error()));
        }
        auto mode = codegen::state_mode_try_from(s->mode);
        if (!mode) {
            return zorn::fail(ZornError::parse_string_error());
        }
        d.mode = std::string(codegen::to_string(*mode));
        d.fields = std::move(s->fields);
        return d;
    }
    const bool routine = kind == "routine" || kind == "callable";
    if (routine || kind == "method") {
        std::string name, second, third;
        bool mutable_ = false;
        Fields accepts, returns;
        CodeReader code;
        std::vector<std::string> catches;
        PackReader p(buf);
        p(name)(second);
        if (routine) {
            p(third);
        } else {
            p(mutable_);
        }
        p(accepts)(returns)(code)(catches);
        if (auto done = p.done(); !done) {
            return zorn::fail(std::move(done.error()));
        }
        d.name = std::move(name);
        if (routine) {
            d.mode = std::move(second);
            d.kind = std::move(third);
        } else {
            d.class_ = std::move(second);
            d.mutable_ = mutable_;
        }
        d.accepts = std::move(accepts.value);
        d.returns = std::move(returns.value);
        d.executes = std::move(code.value);
        d.catches = std::move(catches);
        return d;
    }
    if (kind == "constant" || kind == "literal") {
        std::string type, value;
        PackReader p(buf);
        p(type)(value);
        if (auto done = p.done(); !done) {
            return zorn::fail(std::move(done.error()));
        }
        d.type = std::move(type);
        d.value = std::move(value);
        return d;
    }
    if (kind == "typedef") {
        auto text = zorn::Codec<std::string>::from_zorn(buf);
        if (!text) {
            return zorn::fail(std::move(text.error()));
        }
        d.value = std::move(*text);
        return d;
    }
    if (kind == "class") {
        std::string name;
        Fields fields;
        std::vector<MethodReader> methods;
        PackReader p(buf);
        p(name)(fields)(methods);
        if (auto done = p.done(); !done) {
            return zorn::fail(std::move(done.error()));
        }
        d.name = std::move(name);
        d.fields = std::move(fields.value);
        d.methods.emplace();
        for (auto& m : methods) {
            d.methods->push_back(m.value);
        }
        return d;
    }
    if (kind == "event") {
        std::string name;
        std::uint8_t topics = 0;
        Fields fields;
        PackReader p(buf);
        p(name).byte(topics)(fields);
        if (auto done = p.done(); !done) {
            return zorn::fail(std::move(done.error()));
        }
        d.name = std::move(name);
        d.topics = topics;
        d.fields = std::move(fields.value);
        return d;
    }
    if (kind == "extern" || kind == "interface") {
        std::string name;
        std::optional<StateReader> logic, actor;
        std::optional<std::vector<EndpointReader>> endpoints;
        PackReader p(buf);
        p(name)(logic)(actor)(endpoints);
        if (auto done = p.done(); !done) {
            return zorn::fail(std::move(done.error()));
        }
        d.name = std::move(name);
        for (auto [from, to] : {std::pair{&logic, &d.logic}, std::pair{&actor, &d.actor}}) {
            if (*from) {
                *to = StateData{std::move((*from)->mode), std::move((*from)->fields)};
            }
        }
        if (endpoints) {
            d.endpoint.emplace();
            for (auto& e : *endpoints) {
                d.endpoint->push_back(std::move(e.value));
            }
        }
        return d;
    }
    if (kind == "asset") {
        std::string engine;
        PackReader p(buf);
        p(engine);
        if (auto done = p.done(); !done) {
            return zorn::fail(std::move(done.error()));
        }
        d.engine = std::move(engine);
        return d;
    }
    return zorn::fail(ZornError::parse_string_error());
}

} // namespace

zorn::Result<DeserializedManifestElement> DeserializedManifestElement::from_zorn(ZornBuffer& buf) {
    DeserializedManifestElement out;
    PackReader p(buf);
    p(out.ptr)(out.deps)(out.kind);
    if (!p.ok()) {
        return finish(p, std::move(out));
    }
    auto data = read_data(buf, out.kind);
    if (!data) {
        p.fail(std::move(data.error()));
    } else {
        out.data = std::move(*data);
    }
    return finish(p, std::move(out));
}

zorn::Result<DeserializedManifest> DeserializedManifest::from_zorn(ZornBuffer& buf) {
    DeserializedManifest out;
    PackReader p(buf);
    p(out.syntax)(out.engine);
    if (p.ok() && out.engine.version) {
        auto v = version_try_from(*out.engine.version);
        if (v && static_cast<std::uint8_t>(*v) >= 2) {
            std::string kind;
            p(kind);
            out.kind = std::move(kind);
        }
    }
    p(out.elements);
    return finish(p, std::move(out));
}

void Manifest::write(ZornWriteBuffer& buf) const {
    const bool newer = static_cast<std::uint8_t>(version) >= 2;
    auto elements = manifest_elements();
    if (!newer) {
        for (auto& e : elements) {
            if (e.kind == "literal") {
                e.kind = "constant";
            } else if (e.kind == "callable") {
                e.kind = "routine";
            } else if (e.kind == "interface") {
                e.kind = "extern";
            }
        }
    }
    buf.write_pack();
    buf.write_load();
    zorn::write(buf, std::uint16_t{1});
    zorn::write(buf, Engine::of(version));
    if (newer) {
        zorn::write(buf, std::string(manifest::to_string(kind)));
    }
    buf.write_pack();
    buf.write_load();
    for (const auto& e : elements) {
        zorn::write(buf, e);
    }
    buf.repack();
    buf.repack();
}

zorn::Bytes Manifest::zornize() const {
    auto buf = ZornWriteBuffer::with_capacity(256);
    write(buf);
    return std::move(buf).output();
}

zorn::Result<Manifest> Manifest::from_zorn(ZornBuffer& buf) {
    auto read = DeserializedManifest::from_zorn(buf);
    if (!read) {
        return zorn::fail(std::move(read.error()));
    }
    auto manifest = try_from(*read);
    if (!manifest) {
        auto text = manifest.error().message();
        velk::log::logger("ulvo_manifest::manifest::de")->error("{}", text);
        return zorn::fail(ZornError::text_error(std::move(text)));
    }
    return std::move(*manifest);
}

zorn::Result<Manifest> Manifest::dezornize(zorn::ByteView bytes) {
    auto buf = ZornBuffer::try_from(bytes);
    if (!buf) {
        return zorn::fail(std::move(buf.error()));
    }
    return from_zorn(*buf);
}

} // namespace ulvo::manifest

namespace zorn {

void Codec<ulvo::manifest::ManifestElement>::write(ZornWriteBuffer& buf,
                                                   const ulvo::manifest::ManifestElement& e) {
    using namespace ulvo::manifest;
    buf.write_pack();
    buf.write_load();
    zorn::write(buf, e.ptr);
    zorn::write(buf, e.deps);
    zorn::write(buf, e.kind);
    std::visit([&](const auto& x) { zorn::write(buf, x); }, e.data.value);
    buf.repack();
}

} // namespace zorn
