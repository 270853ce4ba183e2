// The YAML form of the manifest: a fixed outline written through libyaml's emitter.

#include <yaml.h>

#include "ulvo/manifest/de/yaml_error.h"
#include "ulvo/manifest/de/yaml_scalar.h"
#include "ulvo/manifest/manifest.h"

namespace ulvo::manifest {

namespace {

// Writes a manifest as one YAML document by sending libyaml events in a fixed order.
// write_manifest_yaml opens the stream and the top map, then the write_ helpers add keys and
// values through the one Emitter, which appends the finished text to the caller's string. The
// events carry the nesting, so each begin needs its end and each key one value. The first error is
// kept and later events are dropped, which lets the helpers run unchecked until
// write_manifest_yaml asks for it once at the end.
class Emitter {
public:
    explicit Emitter(std::string& out) : out_(out) {
        yaml_emitter_initialize(&e_);
        // libyaml keeps this pointer and hands it back to write_handler, so an Emitter must stay
        // at its address; copying it would leave the handler with the wrong object.
        yaml_emitter_set_output(&e_, &Emitter::write_handler, this);
        yaml_emitter_set_unicode(&e_, 1);
        // A negative width means no limit, so long texts are not folded over several lines.
        yaml_emitter_set_width(&e_, -1);
        yaml_emitter_set_indent(&e_, 2);
        yaml_emitter_set_break(&e_, YAML_LN_BREAK);
    }
    ~Emitter() { yaml_emitter_delete(&e_); }
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    void stream_start() {
        yaml_event_t ev;
        yaml_stream_start_event_initialize(&ev, YAML_UTF8_ENCODING);
        emit(ev);
        yaml_document_start_event_initialize(&ev, nullptr, nullptr, nullptr, 1);
        emit(ev);
    }
    // libyaml buffers its output, and the string is complete only after these closing events have
    // flushed it.
    void stream_end() {
        yaml_event_t ev;
        yaml_document_end_event_initialize(&ev, 1);
        emit(ev);
        yaml_stream_end_event_initialize(&ev);
        emit(ev);
    }
    void begin_map() {
        yaml_event_t ev;
        yaml_mapping_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
        emit(ev);
    }
    void end_map() {
        yaml_event_t ev;
        yaml_mapping_end_event_initialize(&ev);
        emit(ev);
    }
    void begin_seq() {
        yaml_event_t ev;
        yaml_sequence_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
        emit(ev);
    }
    void end_seq() {
        yaml_event_t ev;
        yaml_sequence_end_event_initialize(&ev);
        emit(ev);
    }
    /// A text, quoted when a reader would take it for anything but a text.
    void text(std::string_view t) {
        yaml_scalar_style_t style = YAML_PLAIN_SCALAR_STYLE;
        // Texts with line breaks ask for the literal block form. The style is a request: libyaml
        // picks a quoted form itself where the asked one cannot hold the text.
        if (t.find('\n') != std::string_view::npos || t.find('\r') != std::string_view::npos) {
            style = YAML_LITERAL_SCALAR_STYLE;
        } else if (needs_quotes(t)) {
            style = YAML_SINGLE_QUOTED_SCALAR_STYLE;
        }
        scalar(t, style);
    }
    /// A number, boolean or null word, written plain.
    void plain(std::string_view t) { scalar(t, YAML_PLAIN_SCALAR_STYLE); }
    // Digits are filled in from the end of the buffer: 405 stores '5', '0', '4' and reads as
    // "405". The largest 64-bit value has 20 digits and fits in 24, and the do loop gives 0 its
    // one digit.
    void number(std::uint64_t n) {
        char buf[24];
        auto* end = buf + sizeof buf;
        auto* p = end;
        do {
            *--p = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        plain(std::string_view(p, static_cast<std::size_t>(end - p)));
    }
    void key(std::string_view k) { text(k); }

    const std::optional<std::string>& error() const { return error_; }

private:
    static bool needs_quotes(std::string_view t) {
        if (classify_plain(t).kind != PlainScalar::Kind::Text) {
            return true;
        }
        // Leading-zero digit strings read as text but look like numbers.
        return leading_zero_digits(t);
    }

    // libyaml copies the text into the event, so t needs to live only for this call. An empty view
    // may hold a null pointer, hence the ""; the two 1s let both plain and quoted forms go without
    // a tag.
    void scalar(std::string_view t, yaml_scalar_style_t style) {
        yaml_event_t ev;
        yaml_scalar_event_initialize(
            &ev, nullptr, nullptr,
            reinterpret_cast<yaml_char_t*>(const_cast<char*>(t.empty() ? "" : t.data())),
            static_cast<int>(t.size()), 1, 1, style);
        emit(ev);
    }

    void emit(yaml_event_t& ev) {
        // yaml_emitter_emit takes over the event even when it fails; an event held back after an
        // error has to be deleted here or it would leak.
        if (error_) {
            yaml_event_delete(&ev);
            return;
        }
        if (!yaml_emitter_emit(&e_, &ev)) {
            error_ = e_.problem != nullptr ? e_.problem : "YAML emitter error";
        }
    }

    static int write_handler(void* data, unsigned char* buffer, size_t size) {
        auto* self = static_cast<Emitter*>(data);
        self->out_.append(reinterpret_cast<const char*>(buffer), size);
        return 1;
    }

    yaml_emitter_t e_;
    std::string& out_;
    std::optional<std::string> error_;
};

// An empty list still gets its key and is written as []. The type goes under "type" here, while
// the zorn documents call it "field_type".
void write_type_fields(Emitter& y, std::string_view key, const std::vector<UlvoTypeField>& fields) {
    y.key(key);
    y.begin_seq();
    for (const auto& f : fields) {
        y.begin_map();
        y.key("slot");
        y.number(f.slot);
        y.key("label");
        y.text(f.label);
        y.key("type");
        y.text(f.field_type);
        y.end_map();
    }
    y.end_seq();
}

void write_texts(Emitter& y, std::string_view key, const std::vector<std::string>& items) {
    y.key(key);
    y.begin_seq();
    for (const auto& s : items) {
        y.text(s);
    }
    y.end_seq();
}

void write_numbers(Emitter& y, std::string_view key, const auto& items) {
    y.key(key);
    y.begin_seq();
    // number takes 64 bits, so a byte comes out as a number and not as a character: 10 is written
    // 10.
    for (auto n : items) {
        y.number(n);
    }
    y.end_seq();
}

// Exactly one form is written, asm before hex before bin. Code with no form at all becomes an
// empty bin list, so "executes" is never an empty map.
void write_code(Emitter& y, const UlvoInstructions& code) {
    y.key("executes");
    y.begin_map();
    if (!code.asm_.empty()) {
        write_texts(y, "asm", code.asm_);
    } else if (!code.hex.empty()) {
        y.key("hex");
        y.text(code.hex);
    } else {
        write_numbers(y, "bin", code.bin);
    }
    y.end_map();
}

void write_state(Emitter& y, const State& s) {
    y.begin_map();
    y.key("mode");
    y.text(codegen::to_string(s.mode));
    write_type_fields(y, "fields", s.fields);
    y.end_map();
}

// The caller has opened the map; this adds keys to it. An empty class_ marks a free routine with
// mode and kind, otherwise it is a method with class and mutable.
void write_routine(Emitter& y, const Routine& r) {
    y.key("name");
    y.text(r.name);
    if (r.class_.empty()) {
        y.key("mode");
        y.text(r.mode);
        y.key("kind");
        y.text(r.kind);
    } else {
        y.key("class");
        y.text(r.class_);
        y.key("mutable");
        y.plain(r.mutable_ ? "true" : "false");
    }
    write_type_fields(y, "accepts", r.accepts);
    write_type_fields(y, "returns", r.returns);
    write_code(y, r.executes);
    write_texts(y, "catches", r.catches);
}

// Parts that are not set leave out their key, while a set but empty endpoint list is written as
// [].
void write_extern(Emitter& y, const Extern& e) {
    y.key("name");
    y.text(e.name);
    if (e.logic) {
        y.key("logic");
        write_state(y, *e.logic);
    }
    if (e.actor) {
        y.key("actor");
        write_state(y, *e.actor);
    }
    if (e.endpoint) {
        y.key("endpoint");
        y.begin_seq();
        for (const auto& ep : *e.endpoint) {
            y.begin_map();
            y.key("name");
            y.text(ep.name);
            y.key("mode");
            y.text(ep.mode);
            write_type_fields(y, "accepts", ep.accepts);
            write_type_fields(y, "returns", ep.returns);
            y.end_map();
        }
        y.end_seq();
    }
}

void write_data(Emitter& y, const Element& element) {
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Typedef>) {
                y.text(e.value);
            } else if constexpr (std::is_same_v<T, State>) {
                write_state(y, e);
            } else {
                // A typedef is a bare text and write_state opens its own map; the other kinds
                // share this one. A new type in the variant without a branch below would compile
                // and come out as an empty map.
                y.begin_map();
                if constexpr (std::is_same_v<T, Routine>) {
                    write_routine(y, e);
                } else if constexpr (std::is_same_v<T, Value>) {
                    y.key("type");
                    y.text(e.type);
                    y.key("value");
                    y.text(e.value);
                } else if constexpr (std::is_same_v<T, Class>) {
                    y.key("name");
                    y.text(e.name);
                    write_type_fields(y, "fields", e.fields);
                    y.key("methods");
                    y.begin_seq();
                    for (const auto& m : e.methods) {
                        y.begin_map();
                        y.key("ptr");
                        y.number(m.ptr);
                        y.key("code");
                        y.number(m.code);
                        y.end_map();
                    }
                    y.end_seq();
                } else if constexpr (std::is_same_v<T, Event>) {
                    y.key("name");
                    y.text(e.name);
                    y.key("topics");
                    y.number(e.topics);
                    write_type_fields(y, "fields", e.fields);
                } else if constexpr (std::is_same_v<T, Extern>) {
                    write_extern(y, e);
                } else if constexpr (std::is_same_v<T, Asset>) {
                    y.key("engine");
                    y.text(e.engine);
                }
                y.end_map();
            }
        },
        element.value);
}

} // namespace

YamlResult<std::string> write_manifest_yaml(const Manifest& m) {
    std::string out;
    out.reserve(128);
    {
        Emitter y(out);
        y.stream_start();
        y.begin_map();
        y.key("syntax");
        y.number(1);
        y.key("engine");
        y.begin_map();
        y.key("kind");
        y.text("ULVO");
        y.key("flags");
        y.begin_seq();
        y.end_seq();
        y.key("version");
        y.text(ulvo::to_string(m.version));
        y.end_map();
        // The two versions named here are written without a manifest kind, as in the older zorn
        // layout.
        if (m.version != Version::V0_3_2 && m.version != Version::V0_4_0) {
            y.key("kind");
            y.text(manifest::to_string(m.kind));
        }
        y.key("elements");
        y.begin_seq();
        for (std::size_t i = 0; i < m.elements.size(); ++i) {
            const auto& element = m.elements[i];
            y.begin_map();
            y.key("ptr");
            // An element's ptr is its position in the list, so reordering the elements changes it.
            y.number(i);
            if (const auto* deps = element.deps(); deps && !deps->empty()) {
                write_numbers(y, "deps", *deps);
            }
            y.key("kind");
            y.text(kind_text(element));
            y.key("data");
            write_data(y, element);
            y.end_map();
        }
        y.end_seq();
        y.end_map();
        y.stream_end();
        if (y.error()) {
            return tl::unexpected(YamlReadError::message(*y.error()));
        }
    }
    // A block scalar kept open to the end makes the emitter close the document with "...".
    if (out.size() >= 4 && out.compare(out.size() - 4, 4, "...\n") == 0) {
        out.resize(out.size() - 4);
    }
    return out;
}

YamlResult<std::string> Manifest::to_yaml() const {
    auto text = write_manifest_yaml(*this);
    if (!text) {
        return text;
    }
    // Quoting works on finished lines, so it comes after the emitter. format_pieces does the same
    // to the text of write_manifest_yaml, but in pieces.
    return quote_yaml_hex(*text);
}

} // namespace ulvo::manifest
