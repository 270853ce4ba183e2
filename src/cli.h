#pragma once

// The command line of `velklang`: the command records and their extraction from a parse.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "src/formats.h"

namespace velk::cli {

/// `--debug` of compile and test: not given (nullopt), given without a value
/// (an empty inner optional), or given with a function name.
using DebugOption = std::optional<std::optional<std::string>>;

struct BraxCommand {
    struct Init {
        std::string name;
        bool overwrite;
        bool operator==(const Init&) const = default;
    };
    struct InitPackage {
        std::string name;
        bool overwrite;
        bool operator==(const InitPackage&) const = default;
    };
    struct Run {
        std::string script_name;
        bool operator==(const Run&) const = default;
    };
    std::variant<Init, InitPackage, Run> value;
    bool operator==(const BraxCommand&) const = default;
};

struct EnvSubCommand {
    struct List {
        std::string config;
        std::optional<std::string> env;
        std::optional<std::string> os;
        bool operator==(const List&) const = default;
    };
    struct Delete {
        std::string del_env;
        std::string config;
        std::optional<std::string> env;
        std::optional<std::string> os;
        bool operator==(const Delete&) const = default;
    };
    struct Create {
        std::string new_env;
        std::string config;
        bool replace;
        std::optional<std::string> env;
        std::optional<std::string> os;
        bool operator==(const Create&) const = default;
    };
    std::variant<List, Delete, Create> value;
    bool operator==(const EnvSubCommand&) const = default;
};

struct LabCommand {
    struct Start {
        std::string config;
        std::optional<std::string> env;
        std::optional<std::string> os;
        bool no_persist;
        bool new_session;
        std::string storage;
        std::optional<std::string> storage_path;
        bool operator==(const Start&) const = default;
    };
    struct Env {
        EnvSubCommand command;
        bool operator==(const Env&) const = default;
    };
    struct Init : Start {
        bool operator==(const Init&) const = default;
    };
    struct Run {
        std::string script_name;
        std::string config;
        std::optional<std::string> env;
        std::optional<std::string> os;
        bool suppress;
        bool no_exit;
        bool no_persist;
        bool new_session;
        std::string storage;
        std::optional<std::string> storage_path;
        bool print_cmds;
        bool no_color;
        bool operator==(const Run&) const = default;
    };
    std::variant<Start, Env, Init, Run> value;
    bool operator==(const LabCommand&) const = default;
};

struct ManifestCommand {
    struct Convert {
        std::filesystem::path input;
        std::optional<ManifestFormat> format;
        std::optional<std::filesystem::path> output;
        std::optional<BinFormat> code_format;
        bool operator==(const Convert&) const = default;
    };
    struct Artifact {
        bool operator==(const Artifact&) const = default;
    };
    std::variant<Convert, Artifact> value;
    bool operator==(const ManifestCommand&) const = default;
};

struct VelkCommand {
    struct Compile {
        std::string brax_path;
        DebugOption debug;
        bool ast;
        std::uint8_t optimize;
        std::optional<ManifestFormat> manifest_format_override;
        std::optional<BinFormat> binary_format_override;
        std::optional<std::string> pkg;
        bool operator==(const Compile&) const = default;
    };
    struct Test {
        std::string module;
        std::uint64_t fuel;
        std::uint64_t volume;
        std::uint8_t optimize;
        DebugOption debug;
        std::string sender;
        bool debug_ulvo;
        std::optional<std::string> pkg;
        bool operator==(const Test&) const = default;
    };
    struct Version {
        bool suppress_banner;
        bool operator==(const Version&) const = default;
    };
    struct Brax {
        BraxCommand command;
        bool operator==(const Brax&) const = default;
    };
    struct Lab {
        LabCommand command;
        bool operator==(const Lab&) const = default;
    };
    struct Manifest {
        std::optional<std::filesystem::path> input;
        std::optional<ManifestCommand> command;
        bool operator==(const Manifest&) const = default;
    };
    std::variant<Compile, Test, Version, Brax, Lab, Manifest> value;
    bool operator==(const VelkCommand&) const = default;
};

/// What the command-line parser matched for one command: a value per id that was given or
/// has a default (an id given without a value maps to nothing), and the chosen subcommand.
struct ArgMatches {
    using Value = std::variant<std::string, std::uint8_t, std::uint64_t, bool, ManifestFormat,
                               BinFormat, std::filesystem::path>;
    std::map<std::string, std::optional<Value>, std::less<>> values;
    std::string subcommand_name;
    std::unique_ptr<ArgMatches> subcommand;

    bool contains(std::string_view id) const { return values.find(id) != values.end(); }
    /// Takes out the value of an id; a value of another type is a fatal fault.
    template <typename T> std::optional<T> take(std::string_view id);
};

/// An extraction failure; `message` is the text shown to the user.
struct ExtractError {
    enum class Kind { MissingSubcommand, UnrecognizedSubcommand, MissingRequiredArgument };
    Kind kind;
    std::string message;
};

tl::expected<VelkCommand, ExtractError> extract_velk_command(ArgMatches& matches);

/// How parsing ended when it did not yield a command: what to print where, and the status.
struct ParseExit {
    int status;
    bool to_stdout;
    std::string text;
};

struct Cli {
    VelkCommand command;

    /// Parses the arguments (the first is the program name); on help or refusal prints the
    /// message and ends the process with status 0 or 2.
    static Cli parse(int argc, const char* const* argv);
    /// The same without printing or exiting, for callers that handle the outcome.
    static std::variant<Cli, ParseExit> try_parse(const std::vector<std::string>& args);
    /// `try_parse` with the parser of every command made, where `try_parse` makes those of
    /// the commands the line names only; both give the same outcome.
    static std::variant<Cli, ParseExit> try_parse_whole(const std::vector<std::string>& args);
};

} // namespace velk::cli
