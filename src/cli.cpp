#include "src/cli.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <span>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "support/fatal.h"
#include "support/unicode.h"

namespace velk::cli {

namespace {

// ---------------------------------------------------------------------------------------------
// The command tree as data.

enum class Kind { Positional, Value, OptionalValue, Flag };
enum class Check { None, Text, U8, U64, Path, Manifest, Bin };

struct Arg {
    const char* id;
    const char* long_name; // nullptr for positionals
    char short_name;       // 0 for none
    const char* help;      // nullptr for none
    Kind kind;
    Check check;
    const std::string* default_text; // nullptr for none
    bool required = false;
};

struct Command {
    const char* name;
    const char* about;
    std::vector<Arg> args = {};
    std::vector<Command> subcommands = {};
    bool requires_subcommand = false;
};

// Declared defaults: formed once, kept for the process.
enum Cell {
    kCompileBraxPath,
    kCompileOptimize,
    kTestModule,
    kTestFuel,
    kTestVolume,
    kTestOptimize,
    kTestSender,
    kStartConfig,
    kStartStorage,
    kInitConfig,
    kInitStorage,
    kRunConfig,
    kRunStorage,
    kListConfig,
    kDeleteConfig,
    kCreateConfig,
    kCellCount
};

const std::string& default_text(Cell cell) {
    static const std::array<std::string, kCellCount> cells = [] {
        std::array<std::string, kCellCount> c;
        c[kCompileBraxPath] = "";
        c[kCompileOptimize] = std::to_string(std::uint8_t{2});
        c[kTestModule] = "";
        c[kTestFuel] = std::to_string(std::uint64_t{100000});
        c[kTestVolume] = std::to_string(std::uint64_t{10000});
        c[kTestOptimize] = std::to_string(std::uint8_t{2});
        c[kTestSender] = "";
        for (Cell k :
             {kStartConfig, kInitConfig, kRunConfig, kListConfig, kDeleteConfig, kCreateConfig})
            c[k] = "default";
        for (Cell k : {kStartStorage, kInitStorage, kRunStorage})
            c[k] = "file";
        return c;
    }();
    return cells[cell];
}

const std::string* dflt(Cell cell) {
    return &default_text(cell);
}

constexpr const char* kConfigHelp = "Configuration to use";
constexpr const char* kEnvHelp = "Override environment to use";
constexpr const char* kOsHelp = "Override os to use";
constexpr const char* kNoPersistHelp = "Disable session persistence (state is discarded on exit)";
constexpr const char* kNewSessionHelp =
    "Start a fresh session (ignore persisted state) but continue saving";
constexpr const char* kStorageHelp = "Storage backend type (overrides velk.brax setting)";
constexpr const char* kStoragePathHelp =
    "Backend-specific location, e.g. folder path, URL, or connection string (overrides "
    "velk.brax setting)";

std::vector<Arg> lab_session_args(Cell config, Cell storage) {
    return {
        {"config", "config", 'c', kConfigHelp, Kind::Value, Check::Text, dflt(config)},
        {"env", "env", 'e', kEnvHelp, Kind::Value, Check::Text, nullptr},
        {"os", "os", 'o', kOsHelp, Kind::Value, Check::Text, nullptr},
        {"no_persist", "no-persist", 0, kNoPersistHelp, Kind::Flag, Check::None, nullptr},
        {"new_session", "new-session", 0, kNewSessionHelp, Kind::Flag, Check::None, nullptr},
        {"storage", "storage", 0, kStorageHelp, Kind::Value, Check::Text, dflt(storage)},
        {"storage_path", "storage-path", 0, kStoragePathHelp, Kind::Value, Check::Text, nullptr},
    };
}

Arg env_arg() {
    return {"env", "env", 'e', kEnvHelp, Kind::Value, Check::Text, nullptr};
}
Arg os_arg() {
    return {"os", "os", 'o', kOsHelp, Kind::Value, Check::Text, nullptr};
}
Arg config_arg(Cell cell) {
    return {"config", "config", 'c', kConfigHelp, Kind::Value, Check::Text, dflt(cell)};
}

Command lab_tree() {
    std::vector<Arg> run_args = {
        {"script_name", nullptr, 0, "Script name", Kind::Positional, Check::Text, nullptr, true},
        config_arg(kRunConfig),
        env_arg(),
        os_arg(),
        {"suppress", "suppress", 's', "Suppress all output", Kind::Flag, Check::None, nullptr},
        {"no_exit", "no-exit", 'x', "Don't exit REPL after the script is executed", Kind::Flag,
         Check::None, nullptr},
        {"no_persist", "no-persist", 0, kNoPersistHelp, Kind::Flag, Check::None, nullptr},
        {"new_session", "new-session", 0, kNewSessionHelp, Kind::Flag, Check::None, nullptr},
        {"storage", "storage", 0, kStorageHelp, Kind::Value, Check::Text, dflt(kRunStorage)},
        {"storage_path", "storage-path", 0, kStoragePathHelp, Kind::Value, Check::Text, nullptr},
        {"print_cmds", "debug", 0, "Print each command from lab script before execution",
         Kind::Flag, Check::None, nullptr},
        {"no_color", "no-color", 0, "Strip ANSI color codes from output", Kind::Flag, Check::None,
         nullptr},
    };
    Command env{"env", "Create, view or delete any environments on velklab", {}, {}, true};
    env.subcommands = {
        {"list",
         "Lists all the lab environments initialized in velk lab",
         {config_arg(kListConfig), env_arg(), os_arg()}},
        {"delete",
         "Delete a specific environemnt can be deleted from velk lab",
         {{"del_env", nullptr, 0, "Environment name (enclosed in double quotes)", Kind::Positional,
           Check::Text, nullptr, true},
          config_arg(kDeleteConfig),
          env_arg(),
          os_arg()}},
        {"create",
         "Create a named environment for velk lab",
         {{"new_env", nullptr, 0, "Environment name (enclosed in double quotes)", Kind::Positional,
           Check::Text, nullptr, true},
          config_arg(kCreateConfig),
          {"replace", "replace", 'r', "Replace existing environment if it exists", Kind::Flag,
           Check::None, nullptr},
          env_arg(),
          os_arg()}},
    };
    Command lab{"lab",
                "Lab launches velklab where velk modules can be run and executed on the runtime",
                {},
                {},
                true};
    lab.subcommands = {
        {"start", "Starts velklab command-line interface",
         lab_session_args(kStartConfig, kStartStorage)},
        env,
        {"init", "Initialize lab with config, env and os",
         lab_session_args(kInitConfig, kInitStorage)},
        {"run", "Run can be used to run a velk lab script directly", run_args},
    };
    return lab;
}

Command root_tree() {
    const Arg debug{
        "debug",     "debug", 0, "Print the opcodes of compiled functions", Kind::OptionalValue,
        Check::Text, nullptr};
    const Arg pkg{"pkg",       "pkg",       0,      "Location of package library",
                  Kind::Value, Check::Text, nullptr};
    auto optimize = [](Cell cell) {
        return Arg{"optimize",  "optimize", 'O',       "Optimization level",
                   Kind::Value, Check::U8,  dflt(cell)};
    };
    Command compile{
        "compile",
        "Compile the velk project present in the directory",
        {
            {"brax_path", nullptr, 0, "velk.brax file path", Kind::Positional, Check::Text,
             dflt(kCompileBraxPath)},
            debug,
            {"ast", "ast", 0, "Print the AST as JSON", Kind::Flag, Check::None, nullptr},
            optimize(kCompileOptimize),
            {"manifest_format_override", "fileform", 'f', "Override manifest format", Kind::Value,
             Check::Manifest, nullptr},
            {"binary_format_override", "codeform", 'c', "Override binary format", Kind::Value,
             Check::Bin, nullptr},
            pkg,
        }};
    Command test{
        "test",
        "Test runs all tests in the velk files present in the directory",
        {
            {"module", nullptr, 0, "Module name or ", Kind::Positional, Check::Text,
             dflt(kTestModule)},
            {"fuel", "fuel", 0, "Fuel set", Kind::Value, Check::U64, dflt(kTestFuel)},
            {"volume", "volume", 0, "Volume set", Kind::Value, Check::U64, dflt(kTestVolume)},
            optimize(kTestOptimize),
            debug,
            {"sender", "sender", 0, "Sender address", Kind::Value, Check::Text, dflt(kTestSender)},
            {"debug_ulvo", "debug_ulvo", 0, "Enable Ulvo debug mode", Kind::Flag, Check::None,
             nullptr},
            pkg,
        }};
    Command version{
        "version",
        "Version prints the version of the velk compiler and ulvo",
        {{"suppress_banner", "suppress-banner", 's', "Suppress the banner when printing version",
          Kind::Flag, Check::None, nullptr}}};
    std::vector<Arg> init_args = {
        {"name", nullptr, 0, "Module name", Kind::Positional, Check::Text, nullptr, true},
        {"overwrite", "force", 'f', "Overwrite velk.brax file if it exists", Kind::Flag,
         Check::None, nullptr},
    };
    Command brax{
        "brax",
        "Brax is used to initialize the brax file for the velk module",
        {},
        {
            {"init", "Init initalizes velk.brax file for the present directory", init_args},
            {"init-package", "Init-Package initializes the current directory as a package",
             init_args},
            {"run",
             "Run is used to run a velk brax script",
             {{"script_name", nullptr, 0, "Script name", Kind::Positional, Check::Text, nullptr,
               true}}},
        },
        true};
    Command manifest{
        "manifest",
        "Manifest command can be used to convert manifests between different output and binary "
        "formats",
        {{"input", nullptr, 0, nullptr, Kind::Positional, Check::Path, nullptr}},
        {
            {"convert",
             "Convert a manifest file's output and binary format",
             {
                 {"input", nullptr, 0, "Path to the input manifest file", Kind::Positional,
                  Check::Path, nullptr, true},
                 {"format", "fileform", 'f', "Output format for the manifest", Kind::Value,
                  Check::Manifest, nullptr},
                 {"output", "output", 'o', "Output path for the converted manifest file",
                  Kind::Value, Check::Path, nullptr},
                 {"code_format", "codeform", 'c', "Binary format for codegen", Kind::Value,
                  Check::Bin, nullptr},
             }},
            {"artifact", "Convert manifest to artifact", {}},
        }};
    return {"velklang",
            "Velk compiler",
            {},
            {compile, test, version, brax, lab_tree(), manifest},
            true};
}

// ---------------------------------------------------------------------------------------------
// Value checks.

// The command-line values of an enumeration, in variant order.
template <typename E, std::size_t N>
std::vector<std::string> cli_values(const std::array<E, N>& all) {
    std::vector<std::string> out;
    for (E e : all)
        out.emplace_back(velkbrax::cli_value(e));
    return out;
}

CLI::Validator enum_check(std::vector<std::string> names) {
    std::string list;
    for (const auto& n : names)
        list += (list.empty() ? "" : ", ") + n;
    return CLI::Validator(
        [names, list](std::string& value) -> std::string {
            for (const auto& n : names)
                if (n == value)
                    return {};
            return fmt::format("invalid value '{}' [possible values: {}]",
                               support::to_utf8_lossy(value), list);
        },
        "{" + list + "}");
}

bool parse_decimal(std::string_view text, std::uint64_t max, std::uint64_t& out) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size() && out <= max;
}

CLI::Validator number_check(std::uint64_t max) {
    return CLI::Validator(
        [max](std::string& value) -> std::string {
            std::uint64_t n;
            if (parse_decimal(value, max, n))
                return {};
            return fmt::format("invalid value '{}': expected a whole number from 0 to {}",
                               support::to_utf8_lossy(value), max);
        },
        "");
}

CLI::Validator path_check() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            return value.empty() ? "a value is required but none was supplied" : "";
        },
        "");
}

// Converts a checked text to the typed value of its check.
ArgMatches::Value typed_value(Check check, const std::string& text) {
    std::uint64_t n = 0;
    switch (check) {
    case Check::U8:
        parse_decimal(text, 255, n);
        return static_cast<std::uint8_t>(n);
    case Check::U64:
        parse_decimal(text, UINT64_MAX, n);
        return n;
    case Check::Path:
        return std::filesystem::path(text);
    case Check::Manifest:
        return *velkbrax::manifest_format_from_cli(text);
    case Check::Bin:
        return *velkbrax::bin_format_from_cli(text);
    default:
        return text;
    }
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// ---------------------------------------------------------------------------------------------
// Building the parser from the tree and reading its match back.

// Stands for an empty value given to an option whose value may be left out, which the parser
// would otherwise read as no value. No command-line word can hold a NUL byte.
const std::string kEmptyValue(1, '\0');

const Arg* find_arg(const Command& cmd, std::string_view long_name, char short_name) {
    for (const Arg& arg : cmd.args)
        if (arg.kind != Kind::Positional &&
            (short_name ? arg.short_name == short_name : arg.long_name == long_name))
            return &arg;
    return nullptr;
}

constexpr const char* kHelpWord = "help";

const Command* find_subcommand(const Command& cmd, std::string_view name) {
    for (const Command& sub : cmd.subcommands)
        if (sub.name == name)
            return &sub;
    return nullptr;
}

ExtractError unrecognized(std::string_view word);

// The help subcommand: where a subcommand may stand, "help" asks for the help of that command,
// or of the subcommands named after it ("velklang help brax init").
struct HelpRequest {
    std::vector<std::string> path;
};

// Rewrites the words where the parser would read them otherwise than the tree says: an empty
// value joined by "=" ("--pkg=") or given as its own word stays a given empty text, a short
// option takes a value joined by "=" ("-O=3"), and a flag written with a value is refused (the
// refusal's message comes back). The help subcommand ends the reading with its request.
// `taken` receives the names of the subcommands the words enter.
std::variant<std::vector<std::string>, std::string, HelpRequest>
normalise(const std::vector<std::string>& args, const Command& root,
          std::vector<std::string>* taken = nullptr) {
    std::vector<std::string> out;
    const Command* cmd = &root;
    std::vector<std::string> path;
    bool unknown_option = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (i == 0) {
            out.push_back(word);
            continue;
        }
        if (word == "--") {
            out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        const bool has_next = i + 1 < args.size();
        const Arg* arg = nullptr;
        std::optional<std::string> joined;
        if (word.starts_with("--")) {
            const std::size_t eq = word.find('=');
            arg = find_arg(*cmd, std::string_view(word).substr(2, eq - 2), 0);
            if (eq != std::string::npos)
                joined = word.substr(eq + 1);
        } else if (word.size() >= 2 && word[0] == '-' && (word.size() == 2 || word[2] == '=')) {
            arg = find_arg(*cmd, {}, word[1]);
            if (word.size() > 2)
                joined = word.substr(3);
        }
        if (!arg) {
            if (word.starts_with("-")) {
                unknown_option = unknown_option || (word != "-h" && word != "--help");
            } else if (const Command* sub = find_subcommand(*cmd, word)) {
                cmd = sub;
                path.push_back(word);
            } else if (word == kHelpWord && !cmd->subcommands.empty() && !unknown_option) {
                for (std::size_t j = i + 1; j < args.size(); ++j) {
                    cmd = find_subcommand(*cmd, args[j]);
                    if (!cmd)
                        return unrecognized(support::to_utf8_lossy(args[j])).message;
                    path.push_back(args[j]);
                }
                return HelpRequest{std::move(path)};
            }
            out.push_back(word);
            continue;
        }
        const std::string name = std::string("--") + arg->long_name;
        switch (arg->kind) {
        case Kind::Flag:
            if (joined)
                return fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                   support::to_utf8_lossy(*joined), name);
            out.push_back(word);
            break;
        case Kind::Value:
            if (joined && joined->empty()) {
                out.push_back(name);
                out.push_back("");
            } else if (joined) {
                out.push_back(name + "=" + *joined);
            } else {
                out.push_back(word);
                if (has_next)
                    out.push_back(args[++i]);
            }
            break;
        case Kind::OptionalValue:
            if (joined && joined->empty()) {
                out.push_back(name + "=" + kEmptyValue);
            } else if (!joined && has_next && !args[i + 1].starts_with("-")) {
                const std::string& value = args[++i];
                out.push_back(value.empty() ? name + "=" + kEmptyValue : word);
                if (!value.empty())
                    out.push_back(value);
            } else {
                out.push_back(word);
            }
            break;
        case Kind::Positional:
            break;
        }
    }
    if (taken)
        *taken = std::move(path);
    return out;
}

struct Bound {
    const Command* command;
    CLI::App* app;
    std::vector<std::pair<const Arg*, CLI::Option*>> options;
    std::vector<std::unique_ptr<Bound>> children;
};

std::unique_ptr<Bound> build(const Command& cmd, CLI::App* app) {
    auto bound = std::make_unique<Bound>();
    bound->command = &cmd;
    bound->app = app;
    app->description(cmd.about);
    for (const Arg& arg : cmd.args) {
        std::string names;
        if (arg.kind == Kind::Positional) {
            names = arg.id;
        } else {
            if (arg.short_name)
                names = std::string("-") + arg.short_name + ",";
            names += std::string("--") + arg.long_name;
        }
        std::string help = arg.help ? arg.help : "";
        CLI::Option* opt = arg.kind == Kind::Flag ? app->add_flag(names)->description(help)
                                                  : app->add_option(names)->description(help);
        if (arg.kind == Kind::Value || arg.kind == Kind::Positional)
            opt->expected(1);
        if (arg.kind == Kind::OptionalValue)
            opt->expected(0, 1);
        if (arg.kind != Kind::Flag) {
            opt->type_name(upper(arg.id));
            opt->multi_option_policy(CLI::MultiOptionPolicy::Throw);
        }
        switch (arg.check) {
        case Check::U8:
            opt->check(number_check(255));
            break;
        case Check::U64:
            opt->check(number_check(UINT64_MAX));
            break;
        case Check::Path:
            opt->check(path_check());
            break;
        case Check::Manifest:
            opt->check(enum_check(cli_values(velkbrax::kManifestFormats)));
            break;
        case Check::Bin:
            opt->check(enum_check(cli_values(velkbrax::kBinFormats)));
            break;
        default:
            break;
        }
        if (arg.default_text)
            opt->default_str(*arg.default_text);
        if (arg.required)
            opt->required();
        bound->options.emplace_back(&arg, opt);
    }
    for (const Command& sub : cmd.subcommands)
        bound->children.push_back(build(sub, app->add_subcommand(sub.name, sub.about)));
    // Listed only: the words read it before the parser sees them (normalise).
    if (!cmd.subcommands.empty())
        app->add_subcommand(kHelpWord, "Print this message or the help of the given subcommand(s)");
    // At most one subcommand is taken on every level.
    if (cmd.requires_subcommand)
        app->require_subcommand(1);
    else if (!cmd.subcommands.empty())
        app->require_subcommand(0, 1);
    return bound;
}

const Bound* chosen_child(const Bound& b) {
    for (const auto& child : b.children)
        if (child->app->parsed())
            return child.get();
    return nullptr;
}

// A flag given twice is refused like a repeated option.
std::optional<std::string> repeated_flag(const Bound& b) {
    for (const auto& [arg, opt] : b.options)
        if (arg->kind == Kind::Flag && opt->count() > 1)
            return fmt::format("the argument '--{}' cannot be used multiple times", arg->long_name);
    if (const Bound* child = chosen_child(b))
        return repeated_flag(*child);
    return std::nullopt;
}

std::unique_ptr<ArgMatches> harvest(const Bound& b) {
    auto m = std::make_unique<ArgMatches>();
    for (const auto& [arg, opt] : b.options) {
        if (arg->kind == Kind::Flag) {
            m->values.emplace(arg->id, ArgMatches::Value(opt->count() > 0));
            continue;
        }
        if (opt->count() == 0) {
            if (arg->default_text)
                m->values.emplace(arg->id, typed_value(arg->check, *arg->default_text));
            continue;
        }
        const auto& results = opt->results();
        if (results.empty() || (arg->kind == Kind::OptionalValue && results[0].empty()))
            m->values.emplace(arg->id, std::nullopt);
        else if (arg->kind == Kind::OptionalValue && results[0] == kEmptyValue)
            m->values.emplace(arg->id, typed_value(arg->check, ""));
        else
            m->values.emplace(arg->id, typed_value(arg->check, results[0]));
    }
    if (const Bound* child = chosen_child(b)) {
        m->subcommand_name = child->command->name;
        m->subcommand = harvest(*child);
    }
    return m;
}

std::string failure_text(const std::string& message, const CLI::App& root) {
    return fmt::format("error: {}\n\n{}\nFor more information, try '--help'.\n", message,
                       CLI::Formatter().make_usage(&root, root.get_name()));
}

// The help of the command at the end of the path of subcommand names; its usage line names
// the whole command ("velklang lab env"), not the last word alone.
std::string node_help(const CLI::App& root, const std::vector<std::string>& path) {
    const CLI::App* app = &root;
    std::string prefix;
    for (const std::string& name : path) {
        prefix += (prefix.empty() ? "" : " ") + app->get_name();
        app = app->get_subcommand(name);
    }
    return app->help(prefix);
}

// Whether the line ends right after the name of the deepest command taken.
bool bare_command(const std::vector<std::string>& args, const Bound& root, const Bound*& deepest,
                  std::vector<std::string>& path) {
    deepest = &root;
    std::size_t at = 1;
    while (const Bound* child = chosen_child(*deepest)) {
        while (at < args.size() && args[at] != child->command->name)
            ++at;
        if (at < args.size())
            ++at;
        deepest = child;
        path.push_back(child->command->name);
    }
    return at >= args.size();
}

// ---------------------------------------------------------------------------------------------
// Extraction.

ExtractError missing_subcommand() {
    return {ExtractError::Kind::MissingSubcommand,
            "a subcommand is required but one was not provided"};
}
ExtractError unrecognized(std::string_view word) {
    return {ExtractError::Kind::UnrecognizedSubcommand,
            fmt::format("the subcommand '{}' wasn't recognized", word)};
}
ExtractError missing_argument(std::string_view id) {
    return {ExtractError::Kind::MissingRequiredArgument,
            fmt::format("the following required argument was not provided: {}", id)};
}

// Field-by-field reader over one command's matches; the first failure sticks.
class Fields {
public:
    explicit Fields(ArgMatches& m) : m_(m) {}

    template <typename T> void required(std::string_view id, T& out) {
        if (error_)
            return;
        if (auto v = m_.take<T>(id))
            out = std::move(*v);
        else
            error_ = missing_argument(id);
    }
    template <typename T> void optional(std::string_view id, std::optional<T>& out) {
        if (!error_)
            out = m_.take<T>(id);
    }
    void debug(std::string_view id, DebugOption& out) {
        if (error_)
            return;
        if (m_.contains(id))
            out = m_.take<std::string>(id);
        else
            out = std::nullopt;
    }
    template <typename R>
    void nested(R& out, tl::expected<R, ExtractError> (*extract)(ArgMatches&)) {
        if (error_)
            return;
        auto r = extract(m_);
        if (r)
            out = std::move(*r);
        else
            error_ = r.error();
    }
    template <typename R> tl::expected<R, ExtractError> finish(R&& r) {
        if (error_)
            return tl::make_unexpected(*error_);
        return std::forward<R>(r);
    }

private:
    ArgMatches& m_;
    std::optional<ExtractError> error_;
};

using Sub = std::pair<std::string, std::unique_ptr<ArgMatches>>;

tl::expected<Sub, ExtractError> take_subcommand(ArgMatches& m) {
    if (!m.subcommand)
        return tl::make_unexpected(missing_subcommand());
    Sub s{std::move(m.subcommand_name), std::move(m.subcommand)};
    m.subcommand_name.clear();
    return s;
}

template <typename T> void lab_session(Fields& f, T& r) {
    f.required("config", r.config);
    f.optional("env", r.env);
    f.optional("os", r.os);
    f.required("no_persist", r.no_persist);
    f.required("new_session", r.new_session);
    f.required("storage", r.storage);
    f.optional("storage_path", r.storage_path);
}

tl::expected<BraxCommand, ExtractError> extract_brax(ArgMatches& m) {
    auto sub = take_subcommand(m);
    if (!sub)
        return tl::make_unexpected(sub.error());
    Fields f(*sub->second);
    const std::string& word = sub->first;
    if (word == "init" || word == "init-package") {
        std::string name;
        bool overwrite = false;
        f.required("name", name);
        f.required("overwrite", overwrite);
        if (word == "init")
            return f.finish(BraxCommand{BraxCommand::Init{name, overwrite}});
        return f.finish(BraxCommand{BraxCommand::InitPackage{name, overwrite}});
    }
    if (word == "run") {
        BraxCommand::Run r{};
        f.required("script_name", r.script_name);
        return f.finish(BraxCommand{std::move(r)});
    }
    return tl::make_unexpected(unrecognized(word));
}

tl::expected<EnvSubCommand, ExtractError> extract_env(ArgMatches& m) {
    auto sub = take_subcommand(m);
    if (!sub)
        return tl::make_unexpected(sub.error());
    Fields f(*sub->second);
    const std::string& word = sub->first;
    if (word == "list") {
        EnvSubCommand::List r{};
        f.required("config", r.config);
        f.optional("env", r.env);
        f.optional("os", r.os);
        return f.finish(EnvSubCommand{std::move(r)});
    }
    if (word == "delete") {
        EnvSubCommand::Delete r{};
        f.required("del_env", r.del_env);
        f.required("config", r.config);
        f.optional("env", r.env);
        f.optional("os", r.os);
        return f.finish(EnvSubCommand{std::move(r)});
    }
    if (word == "create") {
        EnvSubCommand::Create r{};
        f.required("new_env", r.new_env);
        f.required("config", r.config);
        f.required("replace", r.replace);
        f.optional("env", r.env);
        f.optional("os", r.os);
        return f.finish(EnvSubCommand{std::move(r)});
    }
    return tl::make_unexpected(unrecognized(word));
}

tl::expected<LabCommand, ExtractError> extract_lab(ArgMatches& m) {
    auto sub = take_subcommand(m);
    if (!sub)
        return tl::make_unexpected(sub.error());
    Fields f(*sub->second);
    const std::string& word = sub->first;
    if (word == "start") {
        LabCommand::Start r{};
        lab_session(f, r);
        return f.finish(LabCommand{std::move(r)});
    }
    if (word == "env") {
        LabCommand::Env r{};
        f.nested(r.command, extract_env);
        return f.finish(LabCommand{std::move(r)});
    }
    if (word == "init") {
        LabCommand::Init r{};
        lab_session(f, r);
        return f.finish(LabCommand{std::move(r)});
    }
    if (word == "run") {
        LabCommand::Run r{};
        f.required("script_name", r.script_name);
        f.required("config", r.config);
        f.optional("env", r.env);
        f.optional("os", r.os);
        f.required("suppress", r.suppress);
        f.required("no_exit", r.no_exit);
        f.required("no_persist", r.no_persist);
        f.required("new_session", r.new_session);
        f.required("storage", r.storage);
        f.optional("storage_path", r.storage_path);
        f.required("print_cmds", r.print_cmds);
        f.required("no_color", r.no_color);
        return f.finish(LabCommand{std::move(r)});
    }
    return tl::make_unexpected(unrecognized(word));
}

tl::expected<ManifestCommand, ExtractError> extract_manifest(ArgMatches& m) {
    auto sub = take_subcommand(m);
    if (!sub)
        return tl::make_unexpected(sub.error());
    Fields f(*sub->second);
    const std::string& word = sub->first;
    if (word == "convert") {
        ManifestCommand::Convert r{};
        f.required("input", r.input);
        f.optional("format", r.format);
        f.optional("output", r.output);
        f.optional("code_format", r.code_format);
        return f.finish(ManifestCommand{std::move(r)});
    }
    if (word == "artifact")
        return ManifestCommand{ManifestCommand::Artifact{}};
    return tl::make_unexpected(unrecognized(word));
}

} // namespace

template <typename T> std::optional<T> ArgMatches::take(std::string_view id) {
    auto it = values.find(id);
    if (it == values.end())
        return std::nullopt;
    std::optional<Value> v = std::move(it->second);
    values.erase(it);
    if (!v)
        return std::nullopt;
    if (T* typed = std::get_if<T>(&*v))
        return std::move(*typed);
    static constexpr const char* kTypeNames[] = {"text",           "u8",        "u64", "bool",
                                                 "ManifestFormat", "BinFormat", "path"};
    support::fatal(fmt::format("Mismatch between definition and access of `{}`. Could not "
                               "downcast to {}, need to downcast to {}",
                               id, kTypeNames[Value(T{}).index()], kTypeNames[v->index()]));
}

tl::expected<VelkCommand, ExtractError> extract_velk_command(ArgMatches& matches) {
    auto sub = take_subcommand(matches);
    if (!sub)
        return tl::make_unexpected(sub.error());
    ArgMatches& m = *sub->second;
    Fields f(m);
    const std::string& word = sub->first;
    if (word == "compile") {
        VelkCommand::Compile r{};
        f.required("brax_path", r.brax_path);
        f.debug("debug", r.debug);
        f.required("ast", r.ast);
        f.required("optimize", r.optimize);
        f.optional("manifest_format_override", r.manifest_format_override);
        f.optional("binary_format_override", r.binary_format_override);
        f.optional("pkg", r.pkg);
        return f.finish(VelkCommand{std::move(r)});
    }
    if (word == "test") {
        VelkCommand::Test r{};
        f.required("module", r.module);
        f.required("fuel", r.fuel);
        f.required("volume", r.volume);
        f.required("optimize", r.optimize);
        f.debug("debug", r.debug);
        f.required("sender", r.sender);
        f.required("debug_ulvo", r.debug_ulvo);
        f.optional("pkg", r.pkg);
        return f.finish(VelkCommand{std::move(r)});
    }
    if (word == "version") {
        VelkCommand::Version r{};
        f.required("suppress_banner", r.suppress_banner);
        return f.finish(VelkCommand{std::move(r)});
    }
    if (word == "brax") {
        VelkCommand::Brax r{};
        f.nested(r.command, extract_brax);
        return f.finish(VelkCommand{std::move(r)});
    }
    if (word == "lab") {
        VelkCommand::Lab r{};
        f.nested(r.command, extract_lab);
        return f.finish(VelkCommand{std::move(r)});
    }
    if (word == "manifest") {
        VelkCommand::Manifest r{};
        f.optional("input", r.input);
        if (m.subcommand_name == "convert" || m.subcommand_name == "artifact") {
            ManifestCommand c;
            f.nested(c, extract_manifest);
            r.command = std::move(c);
        }
        return f.finish(VelkCommand{std::move(r)});
    }
    return tl::make_unexpected(unrecognized(word));
}

namespace {

// The tree with every command off `path` reduced to its name and about text.
Command along(const Command& cmd, std::span<const std::string> path) {
    Command out{cmd.name, cmd.about, cmd.args, {}, cmd.requires_subcommand};
    for (const Command& sub : cmd.subcommands) {
        if (!path.empty() && path.front() == sub.name)
            out.subcommands.push_back(along(sub, path.subspan(1)));
        else
            out.subcommands.push_back(Command{sub.name, sub.about});
    }
    return out;
}

// Reads a line that enters one path of subcommands with a parser that holds that path alone:
// making the parser's options is most of the cost of reading a line. The other commands are
// there by name, so a word that names one is taken as in the whole tree. Whatever comes out
// other than a command on that path (a refusal, a help text, another command) is left to the
// whole tree, whose texts it needs.
std::optional<Cli> read_along_path(const std::vector<std::string>& args, const Command& tree) {
    std::vector<std::string> path;
    const auto normalised = normalise(args, tree, &path);
    const auto* words = std::get_if<std::vector<std::string>>(&normalised);
    if (!words)
        return std::nullopt;
    const Command shortened = along(tree, path);
    CLI::App app{shortened.about, shortened.name};
    auto root = build(shortened, &app);
    std::vector<std::string> rest(words->size() > 1 ? words->rbegin() : words->rend(),
                                  words->size() > 1 ? words->rend() - 1 : words->rend());
    try {
        app.parse(rest);
    } catch (const CLI::Error&) {
        return std::nullopt;
    }
    std::size_t depth = 0;
    for (const Bound* b = chosen_child(*root); b; b = chosen_child(*b), ++depth) {
        if (depth >= path.size() || path[depth] != b->command->name)
            return std::nullopt;
    }
    if (depth != path.size() || repeated_flag(*root))
        return std::nullopt;
    auto matches = harvest(*root);
    auto command = extract_velk_command(*matches);
    if (!command)
        return std::nullopt;
    return Cli{std::move(*command)};
}

// Reads a line with the whole tree.
std::variant<Cli, ParseExit> read_whole(const std::vector<std::string>& args, const Command& tree) {
    CLI::App app{tree.about, tree.name};
    auto root = build(tree, &app);

    auto normalised = normalise(args, tree);
    if (auto* refusal = std::get_if<std::string>(&normalised))
        return ParseExit{2, false, failure_text(*refusal, app)};
    if (auto* help = std::get_if<HelpRequest>(&normalised))
        return ParseExit{0, true, node_help(app, help->path)};
    const auto& words = std::get<std::vector<std::string>>(normalised);
    std::vector<std::string> rest(words.size() > 1 ? words.rbegin() : words.rend(),
                                  words.size() > 1 ? words.rend() - 1 : words.rend());
    try {
        app.parse(rest);
    } catch (const CLI::CallForHelp&) {
        return ParseExit{0, true, app.help()};
    } catch (const CLI::CallForAllHelp&) {
        return ParseExit{0, true, app.help("", CLI::AppFormatMode::All)};
    } catch (const CLI::ParseError& e) {
        const Bound* deepest = nullptr;
        std::vector<std::string> path;
        if (bare_command(words, *root, deepest, path) && deepest->command->requires_subcommand)
            return ParseExit{2, false, node_help(app, path)};
        std::string message = e.what();
        if (dynamic_cast<const CLI::RequiredError*>(&e) && !app.remaining().empty())
            message = "The following argument was not expected: " + app.remaining().front();
        return ParseExit{2, false, failure_text(message, app)};
    }
    if (auto repeated = repeated_flag(*root))
        return ParseExit{2, false, failure_text(*repeated, app)};

    auto matches = harvest(*root);
    auto command = extract_velk_command(*matches);
    if (!command) {
        // Format against a fresh tree so the message carries the tool's usage line.
        Command fresh_tree = root_tree();
        CLI::App fresh{fresh_tree.about, fresh_tree.name};
        build(fresh_tree, &fresh);
        return ParseExit{2, false, failure_text(command.error().message, fresh)};
    }
    return Cli{std::move(*command)};
}

} // namespace

std::variant<Cli, ParseExit> Cli::try_parse(const std::vector<std::string>& args) {
    const Command tree = root_tree();
    if (auto read = read_along_path(args, tree))
        return std::move(*read);
    return read_whole(args, tree);
}

std::variant<Cli, ParseExit> Cli::try_parse_whole(const std::vector<std::string>& args) {
    return read_whole(args, root_tree());
}

Cli Cli::parse(int argc, const char* const* argv) {
    std::vector<std::string> args(argv, argv + argc);
    auto result = try_parse(args);
    if (auto* cli = std::get_if<Cli>(&result))
        return std::move(*cli);
    const auto& exit = std::get<ParseExit>(result);
    std::FILE* out = exit.to_stdout ? stdout : stderr;
    std::fwrite(exit.text.data(), 1, exit.text.size(), out);
    std::fflush(out);
    std::exit(exit.status);
}

} // namespace velk::cli
