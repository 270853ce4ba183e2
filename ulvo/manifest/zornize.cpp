// The zorn form of the manifest: packs of fields in order, two manifest layouts by version.

#include <fmt/format.h>

#include <spdlog/logger.h>

#include "support/log/log.h"
#include "ulvo/manifest/de/de.h"
#include "ulvo/manifest/manifest.h"
#include "ulvo/manifest/zorn_document.h"
#include "ulvo/manifest/zornize.h"
#include "zorn/codec.h"

namespace ulvo::manifest {

namespace {

using zorn::ZornBuffer;
using zorn::ZornError;
using zorn::ZornWriteBuffer;

// Reads the members of one pack in order; the first error sticks. The keyed reads are those
// of the document form (DocReader), where the key finds the member.
class PackReader {
public:
    // The pack is entered on construction, before any member is read. If that fails the error is
    // kept, every later read does nothing, and done() reports it.
    explicit PackReader(ZornBuffer& buf) : buf_(buf) {
        if (auto e = zorn::enter_pack(buf); !e) {
            error_ = std::move(e.error());
        }
    }
    // The key is ignored: in a pack the order of the calls finds the member. This overload lets
    // one members function serve both PackReader and DocReader.
    template <class T> PackReader& operator()(std::string_view, T& out) { return (*this)(out); }
    PackReader& byte(std::string_view, std::uint8_t& out) { return byte(out); }
    // After an error the read is skipped and out keeps the value it had, so callers can chain
    // reads and check once with done().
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
        // 255 passes and 300 is an integer overflow. out is assigned even then, with a cut-down
        // value, so it counts only once done() succeeds.
        std::uint16_t wide = 0;
        (*this)(wide);
        if (!error_ && wide > 0xff) {
            error_ = ZornError::integer_overflow();
        }
        out = static_cast<std::uint8_t>(wide);
        return *this;
    }
    // Lets an error found outside the reader, such as one from read_data, take the same way out;
    // an earlier error wins.
    PackReader& fail(ZornError e) {
        if (!error_) {
            error_ = std::move(e);
        }
        return *this;
    }
    bool ok() const { return !error_; }
    // Closes the pack, so it must come after the last member. After an error the buffer is left
    // inside the pack, and since the error is moved out, this is to be called once.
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

// Reads the members of one document by key, each value with the reader of its pack form.
class DocReader {
public:
    explicit DocReader(const zorn::Document& doc) : doc_(doc) {}
    // The key alone finds the member, so the order of calls matters only for which error comes
    // first.
    template <class T> DocReader& operator()(std::string_view key, T& out) {
        if (!error_) {
            auto v = doc_.get<T>(key);
            if (v) {
                out = std::move(*v);
            } else {
                error_ = std::move(v.error());
            }
        }
        return *this;
    }
    DocReader& byte(std::string_view key, std::uint8_t& out) {
        std::uint16_t wide = 0;
        (*this)(key, wide);
        if (!error_ && wide > 0xff) {
            error_ = ZornError::integer_overflow();
        }
        out = static_cast<std::uint8_t>(wide);
        return *this;
    }
    zorn::Result<void> done() {
        if (error_) {
            return zorn::fail(std::move(*error_));
        }
        return {};
    }

private:
    const zorn::Document& doc_;
    std::optional<ZornError> error_;
};

// The caller's std::move is only a cast; value is moved from after done() has closed the pack
// without error. T has to be deduced from an rvalue, or the result would be of a reference type.
template <class T> zorn::Result<T> finish(PackReader& p, T&& value) {
    if (auto d = p.done(); !d) {
        return zorn::fail(std::move(d.error()));
    }
    return std::forward<T>(value);
}

// A record read from a pack by its members function.
template <class T, void (*Members)(PackReader&, T&)> struct Packed {
    T value;
    // This static from_zorn is what the codec calls, so lists and optionals of such records can be
    // read as single members.
    static zorn::Result<Packed> from_zorn(ZornBuffer& buf) {
        Packed out;
        PackReader p(buf);
        Members(p, out.value);
        return finish(p, std::move(out));
    }
};

// The members of each record, read from a pack (PackReader) or a document (DocReader).
template <class Source> void type_field_members(Source& p, UlvoTypeField& out) {
    // The chain is the pack order: slot, label, field_type. Each call returns the source, and
    // changing the order would break the pack reader while the document reader would not notice.
    p.byte("slot", out.slot)("label", out.label)("field_type", out.field_type);
}

using TypeFieldReader = Packed<UlvoTypeField, type_field_members<PackReader>>;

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

// A type of its own for a list of fields, so that a reader given a Fields member goes through
// read_fields.
struct Fields {
    std::vector<UlvoTypeField> value;
    static zorn::Result<Fields> from_zorn(ZornBuffer& buf) {
        return read_fields(buf).map([](auto&& v) { return Fields{std::move(v)}; });
    }
};

template <class Source> void method_members(Source& p, UlvoMethod& out) {
    p("ptr", out.ptr).byte("code", out.code);
}

using MethodReader = Packed<UlvoMethod, method_members<PackReader>>;

template <class Source> void endpoint_members(Source& p, ExternalEndpointData& out) {
    Fields accepts, returns;
    p("name", out.name)("mode", out.mode)("accepts", accepts)("returns", returns);
    out.accepts = std::move(accepts.value);
    out.returns = std::move(returns.value);
}

using EndpointReader = Packed<ExternalEndpointData, endpoint_members<PackReader>>;

template <class Source> void state_members(Source& p, std::string& mode, Fields& fields) {
    p("mode", mode)("fields", fields);
}

// The mode stays the text that was read; unlike the mode of a state element in record_data, it is
// not checked here.
struct StateReader {
    std::string mode;
    std::vector<UlvoTypeField> fields;
    static zorn::Result<StateReader> from_zorn(ZornBuffer& buf) {
        StateReader out;
        Fields fields;
        PackReader p(buf);
        state_members(p, out.mode, fields);
        out.fields = std::move(fields.value);
        return finish(p, std::move(out));
    }
};

template <class Source>
void code_members(Source& p, zorn::Bytes& bin, std::string& hex, std::vector<std::string>& asm_) {
    p("bin", bin)("hex", hex)("asm", asm_);
}

// A code record: empty forms read as absent, all three empty as an empty asm list.
zorn::Result<DeserializedExecutes> read_code(ZornBuffer& buf) {
    zorn::Bytes bin;
    std::string hex;
    std::vector<std::string> asm_;
    PackReader p(buf);
    code_members(p, bin, hex, asm_);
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
    // The test looks at out after bin and hex are placed: hex alone leaves asm_ unset, while three
    // empty forms set it to an empty list, so the result has at least one form.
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

// Must agree with the branches of record_data, which takes whatever it does not know for an asset.
// A kind listed here without its own branch would be read as a lone engine text. "typedef" is left
// out because its data is a bare text, not a record.
bool is_record_kind(std::string_view kind) {
    for (std::string_view k : {"state", "routine", "callable", "method", "constant", "literal",
                               "class", "event", "extern", "interface", "asset"}) {
        if (kind == k) {
            return true;
        }
    }
    return false;
}

// The data of an element whose kind has a record (`is_record_kind`), from its members.
template <class Source> zorn::Result<Data> record_data(Source& p, std::string_view kind) {
    // Each branch reads into locals, calls done(), and only then sets the members of its kind; the
    // rest of d stays untouched.
    Data d;
    if (kind == "state") {
        std::string mode;
        Fields fields;
        state_members(p, mode, fields);
        if (auto done = p.done(); !done) {
            return zorn::fail(std::move(done.error()));
        }
        // The mode is parsed and turned back into text, so d.mode holds a name that codegen knows;
        // an unknown one is refused.
        auto parsed = codegen::state_mode_try_from(mode);
        if (!parsed) {
            return zorn::fail(ZornError::parse_string_error());
        }
        d.mode = std::string(codegen::to_string(*parsed));
        d.fields = std::move(fields.value);
        return d;
    }
    // Both texts are taken whatever the manifest's version: zorn_elements writes "routine" for the
    // older layout and leaves "callable" for the newer.
    const bool routine = kind == "routine" || kind == "callable";
    if (routine || kind == "method") {
        // second and third depend on the kind: they are mode and kind for a routine; for a method
        // second is the class, and the boolean mutable_ takes the third place.
        std::string name, second, third;
        bool mutable_ = false;
        Fields accepts, returns;
        CodeReader code;
        std::vector<std::string> catches;
        if (routine) {
            p("name", name)("mode", second)("kind", third);
        } else {
            p("name", name)("class", second)("mutable", mutable_);
        }
        p("accepts", accepts)("returns", returns)("executes", code)("catches", catches);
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
        p("field_type", type)("value", value);
        if (auto done = p.done(); !done) {
            return zorn::fail(std::move(done.error()));
        }
        d.type = std::move(type);
        d.value = std::move(value);
        return d;
    }
    if (kind == "class") {
        std::string name;
        Fields fields;
        std::vector<MethodReader> methods;
        p("name", name)("fields", fields)("methods", methods);
        if (auto done = p.done(); !done) {
            return zorn::fail(std::move(done.error()));
        }
        d.name = std::move(name);
        d.fields = std::move(fields.value);
        // Set before the loop, so a class without methods gets an empty list and not a missing
        // one.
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
        p("name", name).byte("topics", topics)("fields", fields);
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
        p("name", name)("logic", logic)("actor", actor)("endpoint", endpoints);
        if (auto done = p.done(); !done) {
            return zorn::fail(std::move(done.error()));
        }
        d.name = std::move(name);
        // logic and actor get the same treatment through pairs of source and target pointers; a
        // part that was read as empty leaves its target unset.
        for (auto [from, to] : {std::pair{&logic, &d.logic}, std::pair{&actor, &d.actor}}) {
            if (*from) {
                *to = StateData{std::move((*from)->mode), std::move((*from)->fields)};
            }
        }
        // No list and an empty list stay distinct: only the first leaves d.endpoint unset.
        if (endpoints) {
            d.endpoint.emplace();
            for (auto& e : *endpoints) {
                d.endpoint->push_back(std::move(e.value));
            }
        }
        return d;
    }
    // "asset"
    std::string engine;
    p("engine", engine);
    if (auto done = p.done(); !done) {
        return zorn::fail(std::move(done.error()));
    }
    d.engine = std::move(engine);
    return d;
}

zorn::Result<Data> read_data(ZornBuffer& buf, std::string_view kind) {
    // A typedef is read straight from the buffer with no pack around it, so no PackReader may be
    // opened for it.
    if (kind == "typedef") {
        auto text = zorn::Codec<std::string>::from_zorn(buf);
        if (!text) {
            return zorn::fail(std::move(text.error()));
        }
        Data d;
        d.value = std::move(*text);
        return d;
    }
    if (!is_record_kind(kind)) {
        return zorn::fail(ZornError::parse_string_error());
    }
    PackReader p(buf);
    return record_data(p, kind);
}

} // namespace

zorn::Result<DeserializedManifestElement> DeserializedManifestElement::from_zorn(ZornBuffer& buf) {
    DeserializedManifestElement out;
    PackReader p(buf);
    p(out.ptr)(out.deps)(out.kind);
    // The kind decides how data is read, so a failed read must stop here; finish then returns that
    // error.
    if (!p.ok()) {
        return finish(p, std::move(out));
    }
    // read_data goes on from where p stopped, since both use the same buffer, and any pack it
    // opens is closed before finish closes this one.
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
    // The engine's version tells whether a kind comes before the elements. With no version, or one
    // that version_try_from refuses, the older layout is assumed and the elements are read next.
    // The limit of 2 must stay the same as in newer_layout, which the writer uses.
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

namespace {

// The newer layout, with a manifest kind, from engine 0.5.0 on.
bool newer_layout(Version version) {
    // Rests on the numeric order of Version, so a version added later needs a higher number than
    // those of the older layout.
    return static_cast<std::uint8_t>(version) >= 2;
}

// The element records as the manifest's layout writes them: the older one has its own texts
// for constants, free routines and externs.
std::vector<ManifestElement> zorn_elements(const Manifest& m) {
    // Renaming touches this copy only; the manifest keeps its own texts. The readers accept both
    // sets, so a "callable" written as "routine" is read back with the same members.
    auto elements = m.manifest_elements();
    if (!newer_layout(m.version)) {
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
    return elements;
}

} // namespace

// The order must match DeserializedManifest::from_zorn: syntax, engine, kind for the newer layout,
// then elements.
void Manifest::write(ZornWriteBuffer& buf) const {
    const bool newer = newer_layout(version);
    const auto elements = zorn_elements(*this);
    buf.write_pack();
    buf.write_load();
    zorn::write(buf, std::uint16_t{1});
    zorn::write(buf, Engine::of(version));
    if (newer) {
        zorn::write(buf, std::string(manifest::to_string(kind)));
    }
    // The elements form a pack of their own inside the manifest's pack. The first repack below
    // closes this list, the second the manifest, so each write_pack has its match.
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

namespace {

// Ends the recursion below. It must stand before the template: the last call passes just a
// zorn::Document, and lookup by that argument would not search this namespace.
void set_entries(zorn::Document&) {}

// Stores each (key, member) pair of the list under its key.
template <class V, class... Rest>
void set_entries(zorn::Document& doc, const char* key, const V& value, const Rest&... rest) {
    // Takes one pair and passes on the rest: ("ptr", 3, "code", 7) sets ptr, then code, then
    // reaches the empty overload. A key without a value does not compile.
    doc.set(key, value);
    set_entries(doc, rest...);
}

template <class... Entries> zorn::Document document_of(const Entries&... entries) {
    zorn::Document doc;
    set_entries(doc, entries...);
    return doc;
}

} // namespace

// The keys in these functions must be the ones the readers ask for; engine_from_document looks up
// the same three.
zorn::Document to_document(const Engine& engine) {
    return document_of("kind", engine.kind, "flags", engine.flags, "version", engine.version);
}
zorn::Document to_document(const State& state) {
    return document_of("mode", std::string(codegen::to_string(state.mode)), "fields", state.fields);
}
zorn::Document to_document(const Event& event) {
    return document_of("name", event.name, "topics", event.topics, "fields", event.fields);
}
zorn::Document to_document(const Asset& asset) {
    return document_of("engine", asset.engine);
}
zorn::Document to_document(const UlvoTypeField& field) {
    return document_of("slot", field.slot, "label", field.label, "field_type", field.field_type);
}
// Empty forms are stored too, since code_members asks for all three keys.
zorn::Document to_document(const UlvoInstructions& code) {
    return document_of("bin", code.bin, "hex", code.hex, "asm", code.asm_);
}

// An empty class_ gives the keys read for a routine, otherwise those of a method; record_data has
// to be given the matching kind.
zorn::Document to_document(const Routine& routine) {
    zorn::Document doc;
    doc.set("name", routine.name);
    if (routine.class_.empty()) {
        doc.set("mode", routine.mode);
        doc.set("kind", routine.kind);
    } else {
        doc.set("class", routine.class_);
        doc.set("mutable", routine.mutable_);
    }
    doc.set("accepts", routine.accepts);
    doc.set("returns", routine.returns);
    doc.set("executes", routine.executes);
    doc.set("catches", routine.catches);
    return doc;
}

zorn::Document to_document(const Class& class_) {
    return document_of("name", class_.name, "fields", class_.fields, "methods", class_.methods);
}
zorn::Document to_document(const UlvoMethod& method) {
    return document_of("ptr", method.ptr, "code", method.code);
}
zorn::Document to_document(const Value& constant) {
    return document_of("field_type", constant.type, "value", constant.value);
}
zorn::Document to_document(const Extern& extern_) {
    return document_of("name", extern_.name, "logic", extern_.logic, "actor", extern_.actor,
                       "endpoint", extern_.endpoint);
}
zorn::Document to_document(const ExternalEndpointData& endpoint) {
    return document_of("name", endpoint.name, "mode", endpoint.mode, "accepts", endpoint.accepts,
                       "returns", endpoint.returns);
}

zorn::Document to_document(const ManifestElement& element) {
    zorn::Document doc;
    doc.set("ptr", element.ptr);
    doc.set("deps", element.deps);
    doc.set("kind", element.kind);
    // The visit stores the record under its own type, without a mark of which one it is; the kind
    // entry tells a reader that.
    std::visit([&](const auto& data) { doc.set("data", data); }, element.data.value);
    return doc;
}

// Follows the layout of Manifest::write, so the kind key and the element texts depend on the
// version in the same way.
zorn::Document to_document(const Manifest& manifest) {
    zorn::Document doc;
    doc.set("syntax", std::uint16_t{1});
    doc.set("engine", Engine::of(manifest.version));
    if (newer_layout(manifest.version)) {
        doc.set("kind", std::string(manifest::to_string(manifest.kind)));
    }
    doc.set("elements", zorn_elements(manifest));
    return doc;
}

namespace {

// Does for documents what Packed does for packs: members fills a fresh record, which is returned
// only if every read succeeded.
template <class T, class Members>
zorn::Result<T> from_document(const zorn::Document& doc, Members members) {
    T out;
    DocReader p(doc);
    members(p, out);
    if (auto done = p.done(); !done) {
        return zorn::fail(std::move(done.error()));
    }
    return out;
}

} // namespace

zorn::Result<Engine> engine_from_document(const zorn::Document& doc) {
    return from_document<Engine>(doc, [](DocReader& p, Engine& e) {
        p("kind", e.kind)("flags", e.flags)("version", e.version);
    });
}

zorn::Result<UlvoTypeField> type_field_from_document(const zorn::Document& doc) {
    return from_document<UlvoTypeField>(doc, type_field_members<DocReader>);
}

zorn::Result<UlvoMethod> method_field_from_document(const zorn::Document& doc) {
    return from_document<UlvoMethod>(doc, method_members<DocReader>);
}

zorn::Result<ExternalEndpointData> endpoint_from_document(const zorn::Document& doc) {
    return from_document<ExternalEndpointData>(doc, endpoint_members<DocReader>);
}

// Fills bin, hex and asm_ as stored; the step of read_code that drops empty forms is not applied,
// and the instructions member is not touched.
zorn::Result<UlvoInstructions> code_from_document(const zorn::Document& doc) {
    return from_document<UlvoInstructions>(
        doc, [](DocReader& p, UlvoInstructions& c) { code_members(p, c.bin, c.hex, c.asm_); });
}

zorn::Result<Data> data_from_document(const zorn::Document& doc, std::string_view kind) {
    // A typedef's data is a bare text, which has no document form.
    if (!is_record_kind(kind)) {
        return zorn::fail(ZornError::parse_string_error());
    }
    // From here a document goes the same way as a pack: record_data runs the same reads, only by
    // key.
    DocReader p(doc);
    return record_data(p, kind);
}

} // namespace ulvo::manifest

namespace zorn {

// ptr, deps, kind, data is the order DeserializedManifestElement::from_zorn reads. The kind must
// come before the data, which carries no mark of its type, since the reader picks the record's
// shape by it.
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
