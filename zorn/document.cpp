/*
 * Prints, writes and reads a document's entries while leaving each value in its encoded form.
 * Writing and reading mirror each other, a key followed by its value until the head ends, so a
 * change to one needs the same change in the other.
 */
#include "zorn/document.h"

namespace zorn {

std::string Document::debug_string() const {
    std::string out = "Document({";
    bool first_entry = true;
    for (const auto& [key, value] : entries_) {
        if (!first_entry) {
            out += ", ";
        }
        first_entry = false;
        out += '"';
        // Only quotes and backslashes are escaped, so a key `a"b` prints as `"a\"b"`; control
        // characters pass through unchanged.
        for (char c : key) {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        out += "\": [";
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) {
                out += ", ";
            }
            out += std::to_string(value[i]);
        }
        out += ']';
    }
    out += "})";
    return out;
}

void Document::write(ZornWriteBuffer& buf) const {
    buf.write_doc();
    buf.write_load();
    // The map iterates in ascending byte order of keys, so equal documents write their entries in
    // the same order.
    for (const auto& [key, value] : entries_) {
        buf.write_tag(WireType::Word);
        buf.write_body(as_bytes(key));
        buf.write_tag(WireType::Raw);
        buf.write_body(value);
    }
    buf.repack();
}

Result<Document> Document::from_zorn(ZornBuffer& buf) {
    auto tok = buf.next_token();
    if (!tok) {
        return fail(tok.error());
    }
    if (tok->wire != WireType::Doc) {
        return fail(ZornError::unexpected_wiretype(tok->wire, WireType::Doc));
    }
    if (auto load = expect_load(buf); !load) {
        return fail(load.error());
    }
    Document doc;
    // Entries end with the head: an entry with an empty key and value is still an entry.
    while (!buf.at_head_end()) {
        auto key = Codec<std::string>::from_zorn(buf);
        if (!key) {
            return fail(std::move(key.error()));
        }
        auto value = Codec<Bytes>::from_zorn(buf);
        if (!value) {
            return fail(std::move(value.error()));
        }
        // A repeated key keeps its last value.
        doc.entries_.insert_or_assign(std::move(*key), std::move(*value));
    }
    // Reached only once every entry has been read; a failure above returns with the compound still
    // entered.
    buf.leave_compound();
    return doc;
}

} // namespace zorn
