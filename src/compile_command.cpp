#include "src/compile_command.h"

#include <cstdio>
#include <limits>
#include <memory>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "compiler/velkbrax/rw/file_rw.h"
#include "compiler/velkbrax/velkbrax.h"
#include "parser/ast/forms.h"
#include "parser/ast/node_pool.h"
#include "src/packages.h"
#include "support/fatal.h"
#include "support/keep.h"
#include "support/siphash.h"
#include "support/stack.h"
#include "support/unicode.h"
#include "support/workers.h"
#include "ulvo/codegen/driver/driver.h"
#include "ulvo/manifest/manifest.h"
#include "ulvo/version/version.h"

namespace velk::cli {

namespace {

using support::JsonValue;

struct Generated {
    velkbrax::VelkBrax brax;
    ulvo::codegen::CodegenResult result;
};

bool is_blank(std::string_view s) {
    return s.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = text.find('\n', start);
        out.emplace_back(text.substr(start, nl == std::string_view::npos ? nl : nl - start));
        if (nl == std::string_view::npos) {
            return out;
        }
        start = nl + 1;
    }
}

// Lines as a text reader sees them: a final line end opens no empty line, "\r\n" counts as
// one line end.
std::vector<std::string> text_lines(std::string_view text) {
    auto out = split_lines(text);
    if (!out.empty() && out.back().empty()) {
        out.pop_back();
    }
    for (auto& line : out) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
    }
    return out;
}

// The manifest is written into the project folder under this name: no folder may be named,
// neither by a separator nor by "." or "..", and a NUL would cut the name short.
bool plain_file_name(std::string_view name) {
    constexpr char kRefused[] = {'/', '\\', '\0'};
    return name != "." && name != ".." &&
           name.find_first_of(std::string_view(kRefused, sizeof kRefused)) ==
               std::string_view::npos;
}

// The engine version the manifest is made for.
tl::expected<ulvo::Version, ulvo::VersionError>
target_version(const velkbrax::VelkbraxTarget& target) {
    if (!target.ulvo.version) {
        return ulvo::Version::V0_8_0;
    }
    return ulvo::version_try_from(*target.ulvo.version);
}

velkbrax::BinFormat code_format(const VelkCommand::Compile& args,
                                const velkbrax::VelkbraxTarget& target) {
    return args.binary_format_override.value_or(target.ulvo.format);
}

velkbrax::ManifestFormat manifest_format(const VelkCommand::Compile& args,
                                         const velkbrax::VelkbraxTarget& target) {
    return args.manifest_format_override.value_or(target.tamsk.format);
}

// The status of a compile whose manifest was written, or not, as `written` says.
int manifest_written(const tl::expected<void, velkbrax::VelkbraxError>& written) {
    if (!written) {
        const auto* error = written.error().as<velkbrax::VelkbraxError::WriteError>();
        spdlog::error("file error: {}", error ? error->message : written.error().to_string());
        // A manifest that did not reach the disk is a failed compile.
        return 1;
    }
    return 0;
}

// The file the manifest is written to, in the project folder.
std::filesystem::path manifest_file(const VelkCommand::Compile& args,
                                    const velkbrax::VelkBrax& brax) {
    const auto& target = *brax.target;
    const std::string extension(velkbrax::display(manifest_format(args, target)));
    std::string name = target.tamsk.output;
    if (!name.ends_with(extension)) {
        name += "." + extension;
    }
    return std::filesystem::path(brax.folder()) / name;
}

// The manifest's file written on the pool while the compile makes the text: each element as
// soon as it and those before it are made, so that little is left to write and sync when the
// compile ends. Nothing shows at the name until `commit`; a stream never committed abandons the
// making, and its temporary file goes.
class ManifestStream {
public:
    ManifestStream(ulvo::manifest::JsonManifestTaker& taker, std::filesystem::path file)
        : taker_(taker) {
        writer_ = support::workers().run([this, file = std::move(file)] {
            auto replacement = velkbrax::VelkbraxFileRW().replacement(file);
            if (!replacement) {
                taker_.abandon();
                opened_ = tl::unexpected(std::move(replacement.error()));
                return;
            }
            // Where it waits for the compile, what is written is handed to the disk.
            replacement->write([&](const support::TextSink& put) {
                whole_ = taker_.stream_json(put, [&] { replacement->hand_written(); });
            });
            file_.emplace(std::move(*replacement));
        });
    }
    ManifestStream(const ManifestStream&) = delete;
    ManifestStream& operator=(const ManifestStream&) = delete;
    ~ManifestStream() {
        if (!committed_) {
            taker_.abandon();
        }
    }

    // Once the making is finished without error: the rest written, then the rename.
    tl::expected<void, velkbrax::VelkbraxError> commit() {
        committed_ = true;
        writer_.wait();
        if (!opened_) {
            return tl::unexpected(std::move(opened_.error()));
        }
        if (!whole_) {
            support::fatal("a finished manifest was not streamed whole");
        }
        return file_->commit();
    }

private:
    ulvo::manifest::JsonManifestTaker& taker_;
    tl::expected<void, velkbrax::VelkbraxError> opened_;
    std::optional<velkbrax::FileReplacement> file_;
    bool whole_ = false;
    bool committed_ = false;
    // Last: taken apart, it waits for the writer, which the members above serve.
    support::WorkerPool::Task writer_;
};

// A JSON manifest without a listing is made as the code is: each routine's text where its code
// is encoded.
std::optional<ulvo::manifest::JsonManifestTaker>
code_taker(const VelkCommand::Compile& args, const velkbrax::VelkbraxTarget& target) {
    const auto version = target_version(target);
    if (args.debug || manifest_format(args, target) != velkbrax::ManifestFormat::JSON || !version ||
        ulvo::manifest::JsonManifestTaker::traced()) {
        return std::nullopt;
    }
    return ulvo::manifest::JsonManifestTaker(code_format(args, target), *version);
}

tl::expected<Generated, std::string>
generate_code(const VelkCommand::Compile& args,
              std::optional<ulvo::manifest::JsonManifestTaker>& taker,
              std::optional<ManifestStream>& stream) {
    const bool ast = args.ast;
    const DebugOption& debug = args.debug;
    const std::string& brax_path = args.brax_path;
    const std::optional<std::string>& pkg = args.pkg;
    if (ast && debug) {
        return tl::unexpected(std::string("Can't use both --ast and --debug together"));
    }
    const std::string std_packages = std_packages_location(pkg);
    spdlog::debug("Standard packages location: {}", std_packages);
    const std::string folder = velkbrax::velk_brax_path(brax_path);
    spdlog::debug("{}", folder);

    velkbrax::VelkbraxFileRW store;
    auto brax = velkbrax::VelkBrax::read(store, folder);
    if (!brax) {
        return tl::unexpected(brax.error().to_string());
    }
    if (!brax->module && !brax->package) {
        return tl::unexpected(
            std::string("no [module] or [package] section in the velk.brax file"));
    }
    if (!brax->target) {
        return tl::unexpected(std::string("no [target] section in the velk.brax file"));
    }
    if (brax->target->arch != "ULVO") {
        return tl::unexpected(fmt::format(
            "only ULVO target architecture is supported, requested '{}'", brax->target->arch));
    }
    if (!plain_file_name(brax->target->tamsk.output)) {
        return tl::unexpected(fmt::format(
            "the [target.tamsk] output must be a plain file name in the project folder, found {}",
            support::debug_str(brax->target->tamsk.output)));
    }
    auto files = brax->velk_files(store);
    if (!files) {
        return tl::unexpected(files.error().to_string());
    }
    ulvo::codegen::UlvoCodegen codegen;
    codegen.optimization_level = args.optimize;
    codegen.keep_files = ast; // the tree is printed after the compile
    taker = code_taker(args, *brax->target);
    codegen.code_taker = taker ? &*taker : nullptr;
    if (taker) {
        stream.emplace(*taker, manifest_file(args, *brax));
    }
    const auto loaded = velkbrax::Project::load(store, *brax, *files, std_packages);
    auto result = codegen.run(std::move(*files), loaded, *brax);
    if (!result) {
        return tl::unexpected(result.error().message());
    }
    return Generated{std::move(*brax), std::move(*result)};
}

int fail_lines(std::string_view text, bool keep_blank) {
    for (const auto& line : split_lines(text)) {
        if (keep_blank || !is_blank(line)) {
            spdlog::error("{}", line);
        }
    }
    return 1;
}

void print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Prints the syntax-tree document, or logs why it could not be made: false then.
bool print_document(const tl::expected<std::string, std::string>& document) {
    if (!document) {
        spdlog::error("{}", document.error());
        return false;
    }
    print(*document);
    return true;
}

// What follows the last "//" when the name is split at "//" from the left.
std::string_view last_piece(std::string_view name) {
    for (std::size_t at; (at = name.find("//")) != std::string_view::npos;) {
        name.remove_prefix(at + 2);
    }
    return name;
}

} // namespace

void remove_fields(JsonValue& value) {
    if (auto* list = value.as_array()) {
        for (auto& element : *list) {
            remove_fields(element);
        }
        return;
    }
    auto* object = value.as_object();
    if (!object) {
        return;
    }
    object->erase("location");
    object->erase("end_location");
    if (auto node = object->find("node"); node != object->end()) {
        JsonValue inner = std::move(node->second);
        object->erase(node);
        if (auto* members = inner.as_object()) {
            for (auto& [key, member] : *members) {
                (*object)[key] = std::move(member);
            }
        } else {
            std::string key = inner.to_compact();
            std::erase(key, '"');
            (*object)[key] = JsonValue();
        }
    }
    for (auto& [key, member] : *object) {
        remove_fields(member);
    }
}

namespace {

// The JSON value walks (read, clean, write, drop) recurse once per level, and a tree as deep
// as the parser allows nests thousands of levels in JSON: more than the main thread's stack
// holds in a sanitizer build.
constexpr std::size_t kDocumentStack = support::kDeepStack;

std::string document_of(const std::vector<ast::VelkFile>& files,
                        const std::vector<std::string>& errors) {
    JsonValue::Array trees;
    trees.reserve(files.size());
    for (const auto& file : files) {
        // Our own text of a tree whose depth the parser has bounded: it is read back without
        // the reader's usual depth budget, which the several levels a node takes in JSON
        // would exhaust long before the parser's limit.
        const std::string text = ast::to_json(file, "");
        support::JsonReader reader(text, std::numeric_limits<int>::max());
        JsonValue tree;
        auto read = support::JsonRead<JsonValue>::read(reader, tree).and_then([&] {
            return reader.finish();
        });
        if (!read) {
            support::fatal("the syntax tree's JSON form does not read back: " +
                           read.error().to_string());
        }
        remove_fields(tree);
        trees.push_back(std::move(tree));
    }
    JsonValue::Array texts;
    for (const auto& e : errors) {
        texts.emplace_back(e);
    }
    JsonValue::Object doc;
    doc.emplace("ast", JsonValue(std::move(trees)));
    doc.emplace("errors", JsonValue(std::move(texts)));
    std::string out;
    support::JsonWriter w(out, "  ");
    if (!JsonValue(std::move(doc)).write(w)) {
        support::fatal("the syntax tree holds a number JSON cannot write");
    }
    out += '\n';
    return out;
}

} // namespace

tl::expected<std::string, std::string> ast_document(const std::vector<ast::VelkFile>& files,
                                                    const std::vector<std::string>& errors) {
    std::string out;
    if (auto ran =
            support::run_with_stack(kDocumentStack, [&] { out = document_of(files, errors); });
        !ran) {
        return tl::unexpected(std::move(ran.error()));
    }
    return out;
}

std::string instruction_listing(const AsmFunctions& functions,
                                const std::optional<std::string>& only) {
    std::string out;
    // The map's name order keeps the listing stable between runs.
    for (const auto& [name, lines] : functions) {
        if (only && last_piece(name) != *only) {
            continue;
        }
        support::SipHash13 digest;
        digest.update_u64_le(lines.size());
        for (const auto& [index, text] : lines) {
            digest.update_u64_le(index);
            digest.update(support::as_bytes(text));
            digest.update_byte(0xff);
        }
        out += fmt::format("# {} ({:x})\n", name, digest.finish());
        for (const auto& [index, text] : lines) {
            out += fmt::format("{:x}: {}\n", index, text);
        }
    }
    return out;
}

namespace {

int compile(const VelkCommand::Compile& args) {
    std::optional<ulvo::manifest::JsonManifestTaker> taker;
    std::optional<ManifestStream> stream; // taken apart before the taker it reads
    auto generated = generate_code(args, taker, stream);
    if (!generated) {
        if (args.ast && !args.debug) {
            std::string joined;
            for (const auto& line : split_lines(generated.error())) {
                if (is_blank(line)) {
                    continue;
                }
                if (!joined.empty()) {
                    joined += ", ";
                }
                joined += line;
            }
            spdlog::error("{{\"errors\": [{}]}}", joined);
            return 1;
        }
        return fail_lines(generated.error(), false);
    }
    const auto& target = *generated->brax.target;
    auto version = target_version(target);
    if (!version) {
        spdlog::error("{}", version.error().message());
        return 1;
    }
    // The manifest takes the compiled functions; the parsed files stay only for --ast, and are
    // otherwise given back before the manifest is built.
    const auto files = args.ast ? generated->result.files : nullptr;
    generated->result.files.reset();
    // Without a listing to print, each routine takes its code from the result.
    std::optional<ulvo::manifest::Manifest> manifest;
    tl::expected<void, ulvo::UlvoError> made;
    if (taker) {
        made = taker->finish(generated->result);
    } else {
        auto m = args.debug
                     ? ulvo::manifest::Manifest::generate_from(std::move(generated->result),
                                                               code_format(args, target), *version)
                     : ulvo::manifest::Manifest::generate_taking(
                           std::move(generated->result), code_format(args, target), *version);
        if (m) {
            manifest = std::move(*m);
        } else {
            made = tl::unexpected(std::move(m.error()));
        }
    }
    if (!made) {
        const std::string text = made.error().message();
        if (args.ast) {
            print_document(ast_document(*files, text_lines(text)));
            return 1;
        }
        return fail_lines(text, true);
    }
    if (args.ast && !print_document(ast_document(*files, {}))) {
        return 1;
    }
    if (args.debug) {
        print(instruction_listing(manifest->asm_functions(), *args.debug));
    }

    const velkbrax::ManifestFormat format = manifest_format(args, target);
    const std::filesystem::path file = manifest_file(args, generated->brax);
    int status = 0;
    if (stream) {
        status = manifest_written(stream->commit());
    } else if (format == velkbrax::ManifestFormat::JSON) {
        // Written in pieces as it is made.
        status = write_manifest_file(
            file, [&](const support::TextSink& put) { manifest->write_json(put); });
    } else {
        // Made whole only up to its last step, which is taken as the text is written.
        auto text = manifest->format_pieces(format);
        if (!text) {
            support::fatal(text.error().message());
        }
        status = write_manifest_file(file, *text);
        support::keep_until_exit(std::move(*text));
    }
    support::keep_until_exit(std::move(manifest));
    support::keep_until_exit(std::move(taker));
    support::keep_until_exit(std::move(*generated));
    support::keep_until_exit(std::move(files));
    return status;
}

} // namespace

int run_compile(const VelkCommand::Compile& args) {
    // The whole command on one stack with the room the tree's walks take, so that the compile
    // works with the heap the parse left, and its steps need no stack of their own.
    int status = 1;
    // The compile's trees in an arena of its own, released whole once they are gone.
    auto arena = std::make_unique<ast::node_pool::Arena>();
    if (auto ran = support::run_with_stack(kDocumentStack, [&] { status = compile(args); }); !ran) {
        spdlog::error("{}", ran.error());
    }
    // Where the process ends with the command, kept as the trees are.
    support::keep_until_exit(std::move(arena));
    return status;
}

int write_manifest_file(const std::filesystem::path& file, std::string_view text) {
    return write_manifest_file(file, [&](const support::TextSink& put) { put(text); });
}

int write_manifest_file(const std::filesystem::path& file, const support::TextPieces& text) {
    velkbrax::VelkbraxFileRW store;
    return manifest_written(store.write_pieces(file, text, true));
}

} // namespace velk::cli
