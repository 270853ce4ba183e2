// The manifest's text forms and the conversion of routine code between its formats.

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "support/hex.h"
#include "support/unicode.h"
#include "ulvo/instruction/conversions.h"
#include "ulvo/manifest/manifest.h"

namespace ulvo::manifest {

namespace {

// Turns a manifest into JSON, YAML or zorn hex text, reads it back from zorn hex, and rewrites the
// code of its routines as bytes, hex or asm lines. format_pieces picks a writer by format and
// returns a callable that passes the text to a sink piece by piece; convert_format runs the same
// callable and joins the pieces. The YAML path puts quotes around hex words once the text is
// finished, working on whole lines. convert_ulvo_instruct changes the manifest in place and stops
// at the first routine that fails.
std::vector<std::uint8_t> instruction_bytes(const std::vector<codegen::Instruction>& list) {
    std::vector<std::uint8_t> out;
    for (const auto& i : list) {
        out.push_back(i.op);
        out.insert(out.end(), i.args.begin(), i.args.end());
    }
    return out;
}

// The digits after a routine's hex prefix, decoded.
tl::expected<std::vector<std::uint8_t>, UlvoError> hex_code(const std::string& hex) {
    if (!has_hex_prefix(hex)) {
        return tl::unexpected(UlvoError::ManifestError("hex instructions must begin with 0x"));
    }
    auto bytes = velk::support::from_hex(std::string_view(hex).substr(2));
    if (!bytes) {
        return tl::unexpected(UlvoError::ManifestError(bytes.error().to_string()));
    }
    return std::move(*bytes);
}

} // namespace

tl::expected<std::string, zorn::ZornError> Manifest::to_zorn() const {
    return velk::support::to_hex(zornize());
}

zorn::Result<Manifest> Manifest::from_zorn(std::string_view hex_text) {
    std::string text;
    text.reserve(hex_text.size());
    // Each "0x" pair is dropped wherever it stands, not just at the front: "0x0a0x0b" becomes
    // "0a0b". The test of i + 1 keeps a final '0' from reading past the end.
    for (std::size_t i = 0; i < hex_text.size(); ++i) {
        if (hex_text[i] == '0' && i + 1 < hex_text.size() && hex_text[i + 1] == 'x') {
            ++i;
            continue;
        }
        text += hex_text[i];
    }
    // What is left holds no "0x", so the decoder's optional prefix never applies.
    auto bytes = velk::support::from_hex(velk::support::trim_white_space(text));
    if (!bytes) {
        return zorn::fail(zorn::ZornError::text_error(bytes.error().to_string()));
    }
    return dezornize(*bytes);
}

namespace {

// About the size of the pieces the text forms are written in.
constexpr std::size_t kPiece = std::size_t{64} << 10;

// The quoting of `quote_yaml_hex` goes line by line: it is taken a run of whole lines at a
// time.
void put_quoted_yaml(std::string_view yaml, const velk::support::TextSink& put) {
    while (!yaml.empty()) {
        std::size_t end = yaml.size();
        // A piece ends with the first newline at or after kPiece, so a line is never cut in two
        // and quote_yaml_hex sees each one whole. With no such newline the rest goes out as one
        // piece, however long.
        if (end > kPiece) {
            const std::size_t nl = yaml.find('\n', kPiece);
            end = nl == std::string_view::npos ? yaml.size() : nl + 1;
        }
        put(quote_yaml_hex(yaml.substr(0, end)));
        yaml.remove_prefix(end);
    }
}

void put_hex(std::span<const std::uint8_t> bytes, const velk::support::TextSink& put) {
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        put(velk::support::to_hex(bytes.subspan(at, std::min(kPiece, bytes.size() - at))));
    }
}

} // namespace

tl::expected<velk::support::TextPieces, UlvoError>
Manifest::format_pieces(velkbrax::ManifestFormat format) const {
    using velk::support::TextPieces;
    using velk::support::TextSink;
    switch (format) {
    case velkbrax::ManifestFormat::JSON:
        // This callable keeps a pointer to the manifest and writes only when it is called, so the
        // manifest must outlive it and stay unchanged until then. The YAML and zorn ones own their
        // finished data.
        return TextPieces([this](const TextSink& put) { write_json(put); });
    case velkbrax::ManifestFormat::YAML: {
        // The text is built here, before any piece is put, so a failure comes back as an error
        // instead of half a document.
        auto text = write_manifest_yaml(*this);
        if (!text) {
            return tl::unexpected(UlvoError::ManifestError(text.error().to_string()));
        }
        return TextPieces(
            [yaml = std::move(*text)](const TextSink& put) { put_quoted_yaml(yaml, put); });
    }
    default:
        break;
    }
    return TextPieces([bytes = zornize()](const TextSink& put) { put_hex(bytes, put); });
}

tl::expected<std::string, UlvoError>
Manifest::convert_format(velkbrax::ManifestFormat format) const {
    return format_pieces(format).map([](const velk::support::TextPieces& pieces) {
        std::string out;
        pieces([&](std::string_view piece) { out += piece; });
        return out;
    });
}

// A conversion replaces the whole code record, so the form it came from is dropped. Code without a
// form to convert stays as it is, and elements other than routines are skipped. On an error the
// routines before the failing one keep their new form.
tl::expected<void, UlvoError> Manifest::convert_ulvo_instruct(velkbrax::BinFormat format) {
    for (auto& e : elements) {
        auto* r = std::get_if<Routine>(&e.value);
        if (!r) {
            continue;
        }
        auto& code = r->executes;
        switch (format) {
        case velkbrax::BinFormat::BIN:
            // Three characters are the prefix and at least one digit; a bare "0x" carries no code
            // and falls through to the asm test.
            if (code.hex.size() >= 3) {
                auto bytes = hex_code(code.hex);
                if (!bytes) {
                    return tl::unexpected(std::move(bytes.error()));
                }
                code = UlvoInstructions{std::move(*bytes), {}, {}, {}};
            } else if (!code.asm_.empty()) {
                code = UlvoInstructions{instruction_bytes(code.instructions), {}, {}, {}};
            }
            break;
        case velkbrax::BinFormat::HEX:
            if (!code.asm_.empty()) {
                code = UlvoInstructions{{}, code_hex(instruction_bytes(code.instructions)), {}, {}};
            } else if (!code.bin.empty()) {
                code = UlvoInstructions{{}, code_hex(code.bin), {}, {}};
            }
            break;
        case velkbrax::BinFormat::ASM: {
            // Bytes are taken as they are when present; hex is decoded into them first, and code
            // with neither form is left alone.
            if (code.bin.empty()) {
                if (code.hex.empty()) {
                    break;
                }
                auto bytes = hex_code(code.hex);
                if (!bytes) {
                    return tl::unexpected(std::move(bytes.error()));
                }
                code.bin = std::move(*bytes);
                code.hex.clear();
            }
            auto decoded = from_bins(code.bin, version, version);
            if (!decoded) {
                return tl::unexpected(UlvoError::ManifestError(decoded.error().message()));
            }
            auto lines = into_asm(*decoded, version);
            if (!lines) {
                return tl::unexpected(std::move(lines.error()));
            }
            code = UlvoInstructions{{}, {}, std::move(*lines), {}};
            break;
        }
        }
    }
    return {};
}

std::string quote_yaml_hex(std::string_view yaml) {
    std::string out;
    out.reserve(yaml.size());
    auto is_word_char = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
               c == '_';
    };
    std::size_t pos = 0;
    while (pos < yaml.size()) {
        std::size_t nl = yaml.find('\n', pos);
        const bool has_nl = nl != std::string_view::npos;
        const std::string_view body = yaml.substr(pos, (has_nl ? nl : yaml.size()) - pos);
        pos = has_nl ? nl + 1 : yaml.size();
        const std::size_t space = body.rfind(' ');
        bool quote = false;
        // Only a last word after ": " or "- " is looked at, which is where a value or list item
        // stands. The test space > 0 keeps body[space - 1] inside the line.
        if (space != std::string_view::npos && space > 0 &&
            (body[space - 1] == ':' || body[space - 1] == '-')) {
            const std::string_view word = body.substr(space + 1);
            // So "hex: 0x0a1b" becomes "hex: '0x0a1b'", while "0x" alone, "0x1g" and a word that
            // already starts with a quote stay as they are.
            quote = word.size() >= 3 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
            for (std::size_t i = 2; quote && i < word.size(); ++i) {
                quote = is_word_char(word[i]);
            }
        }
        if (quote) {
            out.append(body.substr(0, space + 1));
            out += '\'';
            out.append(body.substr(space + 1));
            out += '\'';
        } else {
            out.append(body);
        }
        if (has_nl) {
            out += '\n';
        }
    }
    return out;
}

} // namespace ulvo::manifest
