// The JSON form of the manifest: the pretty writer, and the reading of a document.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/json_reader.h"
#include "support/json_writer.h"
#include "ulvo/manifest/de/de.h"
#include "ulvo/manifest/json_form.h"
#include "ulvo/manifest/manifest.h"

namespace velk::support {

using namespace ulvo::manifest;

// Element data: an object of the union's keys, a text (a type definition's value), or null.
JsonResult<void> JsonRead<Data>::read(JsonReader& r, Data& out) {
    // Clearing `out` first means a null leaves the default Data, and nothing of an earlier value
    // survives into this one.
    out = Data{};
    // One peeked character picks the branch, and the branch then reads the value itself. A
    // document starting with a digit, say, matches none of them and ends at the `invalid_type`
    // error on the last line.
    const int c = r.peek();
    if (c == -1) {
        return json_fail(r.peek_error("EOF while parsing a value"));
    }
    // The letter n only suggests null: `read_null` still checks the word and its error is passed
    // on.
    if (c == 'n') {
        auto null = r.read_null();
        return null ? JsonResult<void>{} : json_fail(std::move(null.error()));
    }
    if (c == '"') {
        auto text = r.read_string();
        if (!text) {
            return json_fail(std::move(text.error()));
        }
        out = Data::from_str(std::move(*text));
        return {};
    }
    if (c == '{') {
        return read_record(r, Data::json_record(), out);
    }
    // A list is never accepted as data. It is still entered, so an error from `enter` comes first,
    // and the type error then goes through `close_after_error` with the bracket that would end the
    // list.
    if (c == '[') {
        if (auto e = r.enter(); !e) {
            return e;
        }
        r.leave();
        return json_fail(
            r.close_after_error(']', JsonReader::custom("invalid type: sequence, expected data")));
    }
    return json_fail(r.invalid_type("data"));
}

} // namespace velk::support

namespace ulvo::manifest {

using velk::support::JsonWriter;

namespace {

// Writes the array alone, without a key, so that FieldTexts can keep the text and put it under
// "accepts" as well as "returns". An empty list still gives an empty array.
void write_field_list(JsonWriter& w, const std::vector<UlvoTypeField>& fields) {
    w.begin_array();
    for (const auto& f : fields) {
        w.begin_object();
        w.member("slot", std::uint64_t{f.slot});
        w.member("label", f.label);
        w.member("type", f.field_type);
        w.end_object();
    }
    w.end_array();
}

void write_fields(JsonWriter& w, std::string_view key, const std::vector<UlvoTypeField>& fields) {
    w.key(key);
    write_field_list(w, fields);
}

// The texts of field lists by their fields and depth: most routines of a module take and give
// the same fields, and a text is found faster than it is written. One thread's.
class FieldTexts {
public:
    // The key goes straight to `w` and stays out of the kept text. After that the list is either
    // found in its entry or written into it, and both ways end in the same `raw` call.
    void write(JsonWriter& w, std::string_view key, const std::vector<UlvoTypeField>& fields) {
        w.key(key);
        // Depth is part of what identifies an entry because the indentation is baked into the
        // text: the same fields one level deeper need other leading spaces.
        const std::size_t depth = w.depth();
        // By the sizes and the ends of the texts: the entry is compared in full.
        std::uint64_t h = fields.size() * 0x100000001b3ull + depth;
        for (const auto& f : fields) {
            h = (h ^ f.slot) * 0x100000001b3ull;
            h = (h ^ sketch(f.label)) * 0x100000001b3ull;
            h = (h ^ sketch(f.field_type)) * 0x100000001b3ull;
        }
        // The top six bits of the product choose one of 64 entries. Two different lists may land
        // on the same entry; the newer one then replaces the older, which costs a rewrite but
        // never gives a wrong text, as the full comparison below decides.
        Entry& e = entries_[(h * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
        // `made` is needed because an untouched entry has depth 0 and no fields, and would
        // otherwise match an empty list at depth 0 while its text is still blank.
        if (!e.made || e.depth != depth || e.fields != fields) {
            e.text.clear();
            // A second writer starting at the caller's depth gives the lines the indentation they
            // need once they are placed in `w`.
            JsonWriter list(e.text, kJsonIndent, depth);
            write_field_list(list, fields);
            // The fields are copied, so an entry doesn't depend on the routine it was made from
            // and can serve later calls.
            e.fields = fields;
            e.depth = depth;
            e.made = true;
        }
        w.raw(e.text);
    }

private:
    // Packs the length into the low bits, the first byte at bit 32 and the last at bit 40. For
    // "u64" that is 3, 0x75 and 0x34, giving 0x347500000003. Empty text returns early because
    // `front` and `back` need at least one character. Texts alike in length and both ends share a
    // value, which only makes two lists meet in one entry.
    static std::uint64_t sketch(std::string_view text) {
        if (text.empty()) {
            return 0;
        }
        return text.size() | std::uint64_t{static_cast<unsigned char>(text.front())} << 32 |
               std::uint64_t{static_cast<unsigned char>(text.back())} << 40;
    }
    static constexpr unsigned kBits = 6;
    struct Entry {
        bool made = false;
        std::size_t depth = 0;
        std::vector<UlvoTypeField> fields;
        std::string text;
    };
    std::vector<Entry> entries_ = std::vector<Entry>(std::size_t{1} << kBits);
};

void write_strings(JsonWriter& w, std::string_view key, const std::vector<std::string>& items) {
    w.key(key);
    w.begin_array();
    w.strings(items);
    w.end_array();
}

// The code object: its lines when there are any, else its hex text when not empty, else its
// bytes.
template <class Line>
void write_code_of(JsonWriter& w, std::span<const Line> lines, std::string_view hex,
                   std::span<const std::uint8_t> bin) {
    // Exactly one of "asm", "hex" and "bin" is written. When all three inputs are empty the last
    // branch runs, so a routine without code comes out as an empty "bin" array.
    w.key("executes");
    w.begin_object();
    if (!lines.empty()) {
        w.key("asm");
        w.begin_array();
        w.strings(lines);
        w.end_array();
    } else if (!hex.empty()) {
        w.member("hex", hex);
    } else {
        w.key("bin");
        w.begin_array();
        for (auto b : bin) {
            // Widening makes each byte a JSON number: 0x0A is written as 10.
            w.number(std::uint64_t{b});
        }
        w.end_array();
    }
    w.end_object();
}

void write_code(JsonWriter& w, const UlvoInstructions& code) {
    write_code_of(w, std::span<const std::string>(code.asm_), code.hex, code.bin);
}

// A routine's data, its code written by `code`, its field lists by `fields`.
template <class Code, class Fields>
void write_routine(JsonWriter& w, const Routine& e, Code&& code, Fields&& fields) {
    w.begin_object();
    w.member("name", e.name);
    // An empty `class_` marks a free routine, which carries mode and kind; a method carries its
    // class and mutability instead. `kind_text` makes the same test for the frame's "kind", so the
    // two have to change together or the label will not fit the data.
    if (e.class_.empty()) {
        w.member("mode", e.mode);
        w.member("kind", e.kind);
    } else {
        w.member("class", e.class_);
        w.key("mutable");
        w.boolean(e.mutable_);
    }
    // The key is handed to the callback along with the list, which lets `write_data` pass plain
    // `write_fields` and `write_routine_element` pass the cached form without this function
    // knowing which it got.
    fields("accepts", e.accepts);
    fields("returns", e.returns);
    code();
    write_strings(w, "catches", e.catches);
    w.end_object();
}

void write_state(JsonWriter& w, const State& s) {
    w.begin_object();
    w.member("mode", codegen::to_string(s.mode));
    write_fields(w, "fields", s.fields);
    w.end_object();
}

void write_data(JsonWriter& w, const Element& element) {
    // The branch is chosen at compile time for each alternative. Typedef, State and Routine write
    // a complete value and return; the others share the object opened and closed around their
    // members.
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Typedef>) {
                // A type definition is a bare string, not an object, which is the form
                // `JsonRead<Data>` hands to `Data::from_str`.
                w.string(e.value);
                return;
            } else if constexpr (std::is_same_v<T, State>) {
                write_state(w, e);
                return;
            } else if constexpr (std::is_same_v<T, Routine>) {
                write_routine(
                    w, e, [&] { write_code(w, e.executes); },
                    [&](std::string_view key, const std::vector<UlvoTypeField>& fields) {
                        write_fields(w, key, fields);
                    });
                return;
            } else {
                // There is no final else in the chain below: an alternative added to the variant
                // without a branch here would compile and come out as an empty object.
                w.begin_object();
                if constexpr (std::is_same_v<T, Value>) {
                    w.member("type", e.type);
                    w.member("value", e.value);
                } else if constexpr (std::is_same_v<T, Class>) {
                    w.member("name", e.name);
                    write_fields(w, "fields", e.fields);
                    w.key("methods");
                    w.begin_array();
                    for (const auto& m : e.methods) {
                        w.begin_object();
                        w.member("ptr", m.ptr);
                        w.member("code", std::uint64_t{m.code});
                        w.end_object();
                    }
                    w.end_array();
                } else if constexpr (std::is_same_v<T, Event>) {
                    w.member("name", e.name);
                    w.member("topics", std::uint64_t{e.topics});
                    write_fields(w, "fields", e.fields);
                } else if constexpr (std::is_same_v<T, Extern>) {
                    w.member("name", e.name);
                    // An unset part leaves its key out altogether, while an endpoint list that is
                    // set but empty is still written as an empty array.
                    if (e.logic) {
                        w.key("logic");
                        write_state(w, *e.logic);
                    }
                    if (e.actor) {
                        w.key("actor");
                        write_state(w, *e.actor);
                    }
                    if (e.endpoint) {
                        w.key("endpoint");
                        w.begin_array();
                        for (const auto& ep : *e.endpoint) {
                            w.begin_object();
                            w.member("name", ep.name);
                            w.member("mode", ep.mode);
                            write_fields(w, "accepts", ep.accepts);
                            write_fields(w, "returns", ep.returns);
                            w.end_object();
                        }
                        w.end_array();
                    }
                } else if constexpr (std::is_same_v<T, Asset>) {
                    w.member("engine", e.engine);
                }
                w.end_object();
            }
        },
        element.value);
}

tl::expected<Manifest, JsonError> read_document(velk::support::JsonReader& r) {
    DeserializedManifest read;
    // An input error takes precedence over the parse error, since a failed read can show up as
    // broken or shortened JSON.
    if (auto v = velk::support::read_record(r, DeserializedManifest::json_record(), read); !v) {
        if (r.io_error()) {
            return tl::unexpected(*r.io_error());
        }
        return tl::unexpected(std::move(v.error()));
    }
    // Conversion comes before `finish`, so a document that has both an unacceptable manifest and
    // text after its end reports the manifest's error.
    auto manifest = Manifest::try_from(read);
    if (!manifest) {
        return tl::unexpected(velk::support::JsonReader::custom(manifest.error().message()));
    }
    if (auto f = r.finish(); !f) {
        if (r.io_error()) {
            return tl::unexpected(*r.io_error());
        }
        return tl::unexpected(std::move(f.error()));
    }
    if (r.io_error()) {
        return tl::unexpected(*r.io_error());
    }
    return std::move(*manifest);
}

// An element's object around its data, which `data` writes.
template <class Data>
void write_framed(JsonWriter& w, Position ptr, const std::vector<Position>* deps,
                  std::string_view kind, Data&& data) {
    w.begin_object();
    w.member("ptr", ptr);
    // Null means the element type has no dependency list at all; null and empty alike leave "deps"
    // out.
    if (deps && !deps->empty()) {
        w.key("deps");
        w.begin_array();
        for (auto d : *deps) {
            w.number(d);
        }
        w.end_array();
    }
    w.member("kind", kind);
    w.key("data");
    data();
    w.end_object();
}

} // namespace

void write_element(JsonWriter& w, const Element& element, Position ptr) {
    write_framed(w, ptr, element.deps(), kind_text(element), [&] { write_data(w, element); });
}

void write_routine_element(JsonWriter& w, const Routine& routine, Position ptr,
                           const codegen::CompiledFunction& code, velkbrax::BinFormat format) {
    // The routine's code in `format`, as the routine would hold it.
    std::span<const std::string_view> lines;
    // Only the variable for the requested format is filled. The others stay empty, and that is how
    // `write_code_of` finds its branch. Hex text is never empty, as `code_hex` puts "0x" in front,
    // but ASM with no lines falls through to an empty "bin" array.
    std::string hex;
    std::span<const std::uint8_t> bin;
    // Kept per thread so its capacity is reused from routine to routine. The views point into
    // `code`, so they are cleared before each use and not read after the call that made them.
    thread_local std::vector<std::string_view> views;
    switch (format) {
    case velkbrax::BinFormat::ASM:
        views.clear();
        views.reserve(code.asm_.size());
        for (const auto& line : code.asm_) {
            views.emplace_back(line.second);
        }
        lines = views;
        break;
    case velkbrax::BinFormat::HEX:
        hex = code_hex(code.bytecode);
        break;
    case velkbrax::BinFormat::BIN:
        bin = code.bytecode;
        break;
    }
    // One cache per thread needs no lock, and it lives on between calls, which is what lets one
    // routine reuse the lists of another.
    thread_local FieldTexts field_texts;
    write_framed(w, ptr, &routine.deps, kind_text(routine), [&] {
        write_routine(
            w, routine, [&] { write_code_of(w, lines, hex, bin); },
            [&](std::string_view key, const std::vector<UlvoTypeField>& fields) {
                field_texts.write(w, key, fields);
            });
    });
}

void write_document(Version version, ManifestKind kind, std::size_t count,
                    const std::function<void(JsonWriter&, std::size_t)>& element,
                    const velk::support::TextSink& put, const std::function<bool()>& ready,
                    const std::function<void()>& idle) {
    // Pieces of about this size: the text of a large manifest is never held whole.
    constexpr std::size_t kPiece = std::size_t{64} << 10;
    std::string out;
    // The size is checked only after a whole element, so the buffer runs past kPiece. With less
    // than 64 KiB waiting, an element of up to 64 KiB still fits in the 128 KiB reserved without a
    // new allocation.
    out.reserve(2 * kPiece);
    JsonWriter w(out, kJsonIndent);
    w.begin_object();
    w.member("syntax", std::uint64_t{1});
    w.key("engine");
    w.begin_object();
    w.member("kind", "ULVO");
    w.key("flags");
    w.begin_array();
    w.end_array();
    w.member("version", ulvo::to_string(version));
    w.end_object();
    // These two versions have no "kind" member in the document; for the others it stands between
    // "engine" and "elements".
    if (version != Version::V0_3_2 && version != Version::V0_4_0) {
        w.member("kind", manifest::to_string(kind));
    }
    w.key("elements");
    w.begin_array();
    for (std::size_t i = 0; i < count; ++i) {
        // An empty `ready` skips this step. A caller that gives `ready` must give `idle` too,
        // because calling an empty std::function throws.
        if (ready && !ready()) {
            if (!out.empty()) {
                put(out);
                out.clear();
            }
            idle();
        }
        element(w, i);
        if (out.size() >= kPiece) {
            // `w` goes on appending to this same string, so it is emptied in place; the nesting is
            // kept by the writer and carries over from piece to piece.
            put(out);
            out.clear();
        }
    }
    w.end_array();
    w.end_object();
    // The last piece goes out whatever its size, as it holds at least the closing brackets.
    put(out);
}

void Manifest::write_json(const velk::support::TextSink& put) const {
    // An element's "ptr" is its index in `elements`, so reordering the vector changes the
    // positions written.
    write_document(
        version, kind, elements.size(),
        [&](JsonWriter& w, std::size_t i) { write_element(w, elements[i], i); }, put);
}

std::string Manifest::to_json() const {
    // Measured first, so that the text is made in one allocation of its size.
    std::size_t size = 0;
    // Both passes generate the full document; the first only adds up piece lengths and keeps no
    // text.
    write_json([&](std::string_view piece) { size += piece.size(); });
    std::string out;
    out.reserve(size);
    write_json([&](std::string_view piece) { out.append(piece); });
    return out;
}

tl::expected<Manifest, JsonError> Manifest::from_json(std::string_view text) {
    velk::support::JsonReader r(text);
    return read_document(r);
}

tl::expected<Manifest, JsonError> Manifest::from_json_bytes(std::span<const std::uint8_t> bytes) {
    return from_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

tl::expected<Manifest, JsonError> Manifest::from_json_file(std::FILE* file) {
    // The reader lives inside the lambda, so it is gone before the file is closed. The file is
    // closed on success and failure alike, and the caller must not use or close it afterwards.
    auto result = [&] {
        velk::support::JsonReader r(file);
        return read_document(r);
    }();
    std::fclose(file);
    return result;
}

} // namespace ulvo::manifest
