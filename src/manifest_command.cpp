/*
 * Serves the `manifest` command: it settles which path to read, loads a manifest according to the
 * file extension, and then prints hex or hands the manifest on for conversion. run_manifest is the
 * entry point. read_manifest gives back the manifest together with the format it came in, and
 * convert falls back on that format when no other is asked for. Results go to stdout and errors to
 * stderr, so the output can be piped. A failure at any step ends the command with status 1.
 */
#include "src/manifest_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "compiler/velkbrax/rw/file_rw.h"
#include "compiler/velkbrax/utf8.h"
#include "support/hex.h"
#include "ulvo/artifact/artifact.h"
#include "ulvo/manifest/manifest.h"

namespace velk::cli {

namespace {

using ulvo::manifest::Manifest;
using velkbrax::ManifestFormat;

// The source format travels with the manifest because convert needs it as the default output
// format.
struct Read {
    Manifest manifest;
    ManifestFormat format;
};

tl::expected<Read, std::string> read_manifest(const std::filesystem::path& input) {
    const std::string dotted = input.extension().string();
    if (dotted.empty() || !velkbrax::is_valid_utf8(dotted)) {
        return tl::unexpected(std::string("Input file has no extension"));
    }
    std::string extension = dotted.substr(1);
    // Lowers ASCII letters only, so "a.YML" is read like "a.yml".
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    const bool json = extension == "json";
    if (json || extension == "yaml" || extension == "yml") {
        std::FILE* file = std::fopen(input.c_str(), "rb");
        if (!file) {
            // errno is read straight after fopen, before another library call can change it.
            return tl::unexpected(std::string(std::strerror(errno)));
        }
        // setvbuf is only allowed before the first operation on the stream, so it comes ahead of
        // the parsers.
        std::setvbuf(file, nullptr, _IOFBF, 8192);
        if (json) {
            auto manifest = Manifest::from_json_file(file);
            if (!manifest) {
                return tl::unexpected(manifest.error().to_string());
            }
            return Read{std::move(*manifest), ManifestFormat::JSON};
        }
        auto manifest = Manifest::from_yaml_file(file);
        if (!manifest) {
            return tl::unexpected(manifest.error().to_string());
        }
        return Read{std::move(*manifest), ManifestFormat::YAML};
    }
    if (extension == "zorn") {
        auto text = velkbrax::read_text_file(input);
        if (!text) {
            return tl::unexpected(std::move(text.error()));
        }
        auto manifest = Manifest::from_zorn(std::string_view(*text));
        if (!manifest) {
            return tl::unexpected(manifest.error().to_string());
        }
        return Read{std::move(*manifest), ManifestFormat::ZORN};
    }
    return tl::unexpected(std::string("Unsupported file format"));
}

int fail(std::string_view text) {
    std::cerr << "Error: " << text << "\n" << std::flush;
    return 1;
}

// Writes exactly the given bytes, NULs included, and adds no newline; callers that want one append
// it.
void print_out(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The code form is changed first and the result is then rendered, so both flags can be used in one
// call. With only a code format, a manifest read from "a.yml" is rendered as YAML again.
int convert(Read read, const ManifestCommand::Convert& args) {
    if (!args.format && !args.code_format) {
        return fail("format flag or codeformat flag must be used with `manifest convert`");
    }
    if (args.code_format) {
        if (auto done = read.manifest.convert_ulvo_instruct(*args.code_format); !done) {
            std::cerr << "ERROR converting manifest " << done.error().message() << "\n"
                      << std::flush;
            return 1;
        }
    }
    const ManifestFormat format = args.format.value_or(read.format);
    auto text = read.manifest.convert_format(format);
    if (!text) {
        return fail(text.error().message());
    }
    if (!args.output) {
        print_out(*text);
        return 0;
    }
    // The extension is compared as written: "JSON" or "yml" are refused.
    const std::string dotted = args.output->extension().string();
    // ".json" loses its dot and must equal the format's display name. The check comes before the
    // write, so a mismatch leaves the output path untouched.
    if (dotted.empty() || !velkbrax::is_valid_utf8(dotted) ||
        std::string_view(dotted).substr(1) != velkbrax::display(format)) {
        return fail("Output file extension does not match selected format");
    }
    velkbrax::VelkbraxFileRW store;
    if (auto written = store.write(*args.output, *text, true); !written) {
        const auto* error = written.error().as<velkbrax::VelkbraxError::WriteError>();
        return fail(error ? error->message : written.error().to_string());
    }
    return 0;
}

} // namespace

int run_manifest(const VelkCommand::Manifest& args) {
    // `convert` carries its own input. A path given to `manifest` as well empties the input and is
    // refused below, as is a missing path in the other forms.
    const ManifestCommand::Convert* convert_args =
        args.command ? std::get_if<ManifestCommand::Convert>(&args.command->value) : nullptr;
    const std::optional<std::filesystem::path> input =
        convert_args ? (args.input ? std::nullopt : std::optional(convert_args->input))
                     : args.input;
    if (!input) {
        return fail("Invalid combination of manifest command and input");
    }
    auto read = read_manifest(*input);
    if (!read) {
        return fail(read.error());
    }
    if (convert_args) {
        return convert(std::move(*read), *convert_args);
    }
    // `convert` has already returned, so a command still present here asks for the artifact.
    if (args.command) {
        auto artifact = ulvo::artifact::Artifact::try_from(read->manifest);
        if (!artifact) {
            return fail(artifact.error().message());
        }
        // A form that cannot carry the artifact refuses it with the version's error.
        auto bytes = artifact->zornize();
        if (!bytes) {
            return fail(bytes.error().message());
        }
        print_out(support::to_hex(*bytes) + "\n");
        return 0;
    }
    // This form has an "0x" prefix and no newline, while the artifact above is bare hex with a
    // newline.
    print_out("0x" + support::to_hex(read->manifest.zornize()));
    return 0;
}

} // namespace velk::cli
