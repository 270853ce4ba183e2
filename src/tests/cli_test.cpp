/*
 * Pins the command line's grammar: which lines are accepted, what records they become, and with
 * which status, stream and text the others end. Most tests split a line with words, hand it to
 * Cli::try_parse and unwrap the result with parse_ok or parse_exit, then pick the expected command
 * with as. The extraction tests skip the parser and build ArgMatches by hand, to reach results
 * that do not fit the records. The last test runs the same lines through try_parse and
 * try_parse_whole and requires equal outcomes.
 */
#include "src/cli.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace velk::cli;

namespace {

// Splits at white space and puts the program name first, as in a real argument list. Only a word
// that is exactly '' becomes an empty argument; there is no other quoting, so a value cannot
// contain blanks. For example "compile --debug '' proj" gives velklang, compile, --debug, an empty
// word and proj.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out{"velklang"};
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        out.push_back(w == "''" ? "" : w);
    return out;
}

// A refused line is recorded as a failure with the parser's text, and a default command is
// returned so that the calling test can go on to its other lines.
VelkCommand parse_ok(const std::string& line) {
    auto r = Cli::try_parse(words(line));
    if (auto* exit = std::get_if<ParseExit>(&r)) {
        ADD_FAILURE() << line << " refused: " << exit->text;
        return {};
    }
    return std::get<Cli>(std::move(r)).command;
}

// The counterpart of parse_ok: here an accepted line is the failure, and a default ParseExit is
// returned after it is recorded.
ParseExit parse_exit(const std::string& line) {
    auto r = Cli::try_parse(words(line));
    if (auto* exit = std::get_if<ParseExit>(&r))
        return *exit;
    ADD_FAILURE() << line << " was accepted";
    return {};
}

// Returns a copy, so the record stays valid after the temporary command from parse_ok is gone. A
// different command is a recorded failure and yields a default T, so T must be default
// constructible.
template <typename T> T as(const VelkCommand& c) {
    if (auto* v = std::get_if<T>(&c.value))
        return *v;
    ADD_FAILURE() << "another command";
    return {};
}

} // namespace

TEST(CliCompile, DefaultsAndOverrides) {
    auto c = as<VelkCommand::Compile>(parse_ok("compile"));
    EXPECT_EQ(c.brax_path, "");
    // The outer optional is what is tested here: it is empty only because --debug was not given at
    // all.
    EXPECT_FALSE(c.debug.has_value());
    EXPECT_FALSE(c.ast);
    EXPECT_EQ(c.optimize, 2);
    EXPECT_FALSE(c.manifest_format_override);
    EXPECT_FALSE(c.binary_format_override);
    EXPECT_FALSE(c.pkg);

    // Options stand before and after the positional proj on purpose; the path must be found
    // between them.
    c = as<VelkCommand::Compile>(parse_ok("compile -f json -c asm proj --pkg lib -O 0 --ast"));
    EXPECT_EQ(c.manifest_format_override, ManifestFormat::JSON);
    EXPECT_EQ(c.binary_format_override, BinFormat::ASM);
    EXPECT_EQ(c.brax_path, "proj");
    EXPECT_EQ(c.pkg, "lib");
    EXPECT_EQ(c.optimize, 0);
    EXPECT_TRUE(c.ast);
    // 255 is the highest level accepted; the refusal test has 256.
    EXPECT_EQ(as<VelkCommand::Compile>(parse_ok("compile -O 255")).optimize, 255);
    // A short option also takes its value after an equals sign, so -O=3 reads as 3 and not as the
    // text "=3".
    EXPECT_EQ(as<VelkCommand::Compile>(parse_ok("compile -O=3 -f=yaml")).optimize, 3);
    EXPECT_EQ(as<VelkCommand::Compile>(parse_ok("compile --fileform=zorn --codeform hex"))
                  .binary_format_override,
              BinFormat::HEX);
    // Options and positionals in either order.
    EXPECT_EQ(as<VelkCommand::Compile>(parse_ok("compile -O 1 proj")).brax_path, "proj");
    EXPECT_EQ(as<VelkCommand::Compile>(parse_ok("compile proj -O 1")).optimize, 1);
}

// Absent, given without a value, and given with a value are three different results. A bare
// --debug takes the following word as its value, so in "compile --debug proj" the word proj is the
// debug text and the path stays empty; in "compile proj --debug" nothing follows and proj is the
// path.
TEST(CliCompile, DebugHasThreeStates) {
    struct Case {
        const char* line;
        // std::nullopt leaves the outer optional empty, for an absent option. An empty
        // std::optional<std::string> is stored as a value in it, for an option without a text.
        // Swapping the two in a case would change its meaning.
        DebugOption debug;
        // Null marks a line of the test command, which has no such path; the loop picks the record
        // type by it.
        const char* brax_path;
    } cases[] = {
        {"compile", std::nullopt, ""},
        {"compile --debug", std::optional<std::string>{}, ""},
        {"compile --debug=main", std::optional<std::string>{"main"}, ""},
        {"compile --debug proj", std::optional<std::string>{"proj"}, ""},
        {"compile proj --debug", std::optional<std::string>{}, "proj"},
        // An empty value is a given text, not a missing one.
        {"compile --debug=", std::optional<std::string>{""}, ""},
        {"compile --debug '' proj", std::optional<std::string>{""}, "proj"},
        {"test --debug", std::optional<std::string>{}, nullptr},
        {"test --debug=main", std::optional<std::string>{"main"}, nullptr},
        {"test --debug=", std::optional<std::string>{""}, nullptr},
    };
    for (const auto& c : cases) {
        VelkCommand cmd = parse_ok(c.line);
        if (c.brax_path) {
            auto comp = as<VelkCommand::Compile>(cmd);
            EXPECT_EQ(comp.debug, c.debug) << c.line;
            EXPECT_EQ(comp.brax_path, c.brax_path) << c.line;
        } else {
            EXPECT_EQ(as<VelkCommand::Test>(cmd).debug, c.debug) << c.line;
        }
    }
}

TEST(CliTest, DefaultsAndRanges) {
    auto t = as<VelkCommand::Test>(parse_ok("test"));
    EXPECT_EQ(t.module, "");
    EXPECT_EQ(t.sender, "");
    EXPECT_EQ(t.fuel, 100000u);
    EXPECT_EQ(t.volume, 10000u);
    EXPECT_EQ(t.optimize, 2);
    EXPECT_FALSE(t.debug_ulvo);
    EXPECT_FALSE(t.debug);
    EXPECT_FALSE(t.pkg);

    // The numbers and texts not given on this line keep their defaults; module is the one
    // positional.
    t = as<VelkCommand::Test>(parse_ok("test math --debug_ulvo --fuel 5 --sender abc"));
    EXPECT_EQ(t.module, "math");
    EXPECT_TRUE(t.debug_ulvo);
    EXPECT_EQ(t.fuel, 5u);
    EXPECT_EQ(t.sender, "abc");

    // 18446744073709551615 is the largest 64-bit unsigned value, so it must pass unchanged; one
    // more is among the refused lines. Zero is accepted as well.
    t = as<VelkCommand::Test>(parse_ok("test --fuel 18446744073709551615 --volume 0"));
    EXPECT_EQ(t.fuel, 18446744073709551615ull);
    EXPECT_EQ(t.volume, 0u);
}

TEST(CliTexts, EmptyValuesAreGivenTexts) {
    EXPECT_EQ(as<VelkCommand::Compile>(parse_ok("compile --pkg=")).pkg, "");
    EXPECT_EQ(as<VelkCommand::Compile>(parse_ok("compile --pkg ''")).pkg, "");
    // The equals sign ends the value even when nothing follows it, so --pkg= does not swallow
    // math, which stays the module.
    EXPECT_EQ(as<VelkCommand::Test>(parse_ok("test --sender= --pkg= math")).module, "math");
    // An empty text given for storage replaces its default "file", and env becomes a present but
    // empty text instead of an absent one.
    auto lab = as<VelkCommand::Lab>(parse_ok("lab start --storage= --env=")).command;
    auto start = std::get<LabCommand::Start>(lab.value);
    EXPECT_EQ(start.storage, "");
    EXPECT_EQ(start.env, "");
}

// The lines cover values out of range or not numeric, enumeration values in the wrong case,
// repeated options, values given to plain flags, surplus or missing positionals, and unknown
// options. Some differ from a valid line in one detail: --debug-ulvo has a hyphen where the option
// has an underscore, and --print-cmds is the name of a field whose option is --debug. An empty
// text is refused for the input and output of manifest convert, though --pkg takes one.
TEST(CliRefusals, ExitWithStatusTwoOnStandardError) {
    const char* lines[] = {
        "bogus",
        "--version",
        "-V",
        "compile -O 256",
        "compile -O two",
        "compile -O -1",
        "compile -O",
        "compile -f JSON",
        "compile -f toml",
        "compile -f Zorn",
        "compile -f yml",
        "compile -c HEX",
        "compile --ast --ast",
        "compile --ast=false",
        "compile --ast=true",
        "compile --ast=",
        "version --suppress-banner=1",
        "version -s=1",
        "manifest convert m.json -o=",
        "brax init demo --force=no",
        "lab run demo --debug=x",
        "manifest convert m.json --output=",
        "compile a b",
        "test --fuel 1.5",
        "test --fuel 18446744073709551616",
        "test --fuel -1",
        "test --fuel 1 --fuel 2",
        "test --debug-ulvo",
        "version extra",
        "brax init",
        "brax init demo --overwrite",
        "brax run",
        "manifest artifact m.json",
        "manifest m.json artifact convert x.json",
        "manifest convert m.json artifact",
        "manifest convert",
        "manifest convert ''",
        "manifest convert m.json -o ''",
        "lab start -s",
        "lab start --env",
        "lab run",
        "lab run demo --print-cmds",
        "lab env delete",
        "lab env create",
        "lab init -r",
        // The help subcommand names only subcommands after it, and the line must fit before it.
        "help bogus",
        "brax help init nope",
        "--bogus help",
        "brax init demo help",
    };
    for (const char* line : lines) {
        // If a line is accepted, parse_exit has already recorded that; the checks below then look
        // at a default value and may add failures of their own.
        ParseExit e = parse_exit(line);
        EXPECT_EQ(e.status, 2) << line;
        EXPECT_FALSE(e.to_stdout) << line;
        EXPECT_FALSE(e.text.empty()) << line;
    }
}

// The message must list the values in this order, so reordering the definition of the values shows
// up here.
TEST(CliRefusals, EnumerationErrorListsValuesInOrder) {
    EXPECT_NE(parse_exit("compile -f JSON").text.find("yaml, json, zorn"), std::string::npos);
    EXPECT_NE(parse_exit("manifest convert m -c Bin").text.find("bin, asm, hex"),
              std::string::npos);
}

// Help that was asked for goes to standard output with status 0. A command that needs a subcommand
// but got none shows its help too, but on standard error with status 2, so a script sees it as a
// failure. The empty line stands for the program name alone.
TEST(CliHelp, BareNodesAndHelpRequests) {
    struct Case {
        const char* line;
        int status;
        bool to_stdout;
        // Only a fragment of the text is compared, so the rest of the help can change without
        // touching this table.
        const char* contains;
    } cases[] = {
        {"", 2, false, "Velk compiler"},
        {"brax", 2, false, "Brax is used to initialize"},
        {"lab", 2, false, "Lab launches velklab"},
        {"lab env", 2, false, "Create, view or delete"},
        {"--help", 0, true, "Velk compiler"},
        {"-h", 0, true, "compile"},
        {"compile --help", 0, true, "Print the AST as JSON"},
        {"test -h", 0, true, "Module name or "},
        // The help subcommand, on every level that has subcommands.
        {"help", 0, true, "Usage: velklang [OPTIONS] SUBCOMMAND"},
        {"brax help", 0, true, "Usage: velklang brax [OPTIONS] SUBCOMMAND"},
        {"help brax", 0, true, "Brax is used to initialize"},
        {"help brax init", 0, true, "Usage: velklang brax init [OPTIONS] name"},
        {"lab env help", 0, true, "Usage: velklang lab env [OPTIONS] SUBCOMMAND"},
        {"lab help run", 0, true, "Print each command from lab script"},
        {"manifest m.json help", 0, true, "Convert manifest to artifact"},
        {"manifest help", 0, true, "Convert manifest to artifact"},
        // A bare command's usage names the whole command, as its --help does.
        {"brax", 2, false, "Usage: velklang brax [OPTIONS] SUBCOMMAND"},
        {"lab", 2, false, "Usage: velklang lab [OPTIONS] SUBCOMMAND"},
        {"lab env", 2, false, "Usage: velklang lab env [OPTIONS] SUBCOMMAND"},
        {"lab env --help", 0, true, "Usage: velklang lab env [OPTIONS] SUBCOMMAND"},
        {"--help", 0, true, "Print this message or the help of the given subcommand(s)"},
    };
    for (const auto& c : cases) {
        ParseExit e = parse_exit(c.line);
        EXPECT_EQ(e.status, c.status) << c.line;
        EXPECT_EQ(e.to_stdout, c.to_stdout) << c.line;
        EXPECT_NE(e.text.find(c.contains), std::string::npos) << c.line << "\n" << e.text;
    }
}

// Where no subcommand can stand, "help" is a value like any other word.
TEST(CliHelp, HelpIsAValueWhereNoSubcommandStands) {
    EXPECT_EQ(as<VelkCommand::Compile>(parse_ok("compile help")).brax_path, "help");
    EXPECT_EQ(as<VelkCommand::Test>(parse_ok("test help --debug_ulvo")).module, "help");
    // The option takes the next word whatever it is, so even here "help" does not ask for help.
    EXPECT_EQ(as<VelkCommand::Compile>(parse_ok("compile --debug help")).debug,
              std::optional<std::string>{"help"});
    // The word fills the name that init needs. In "brax init demo help", one of the refused lines,
    // the name is already taken and the word is one too many.
    auto init = std::get<BraxCommand::Init>(
        as<VelkCommand::Brax>(parse_ok("brax init help")).command.value);
    EXPECT_EQ(init.name, "help");
    auto run =
        std::get<LabCommand::Run>(as<VelkCommand::Lab>(parse_ok("lab run help")).command.value);
    EXPECT_EQ(run.script_name, "help");
}

TEST(CliVersionAndBrax, Records) {
    EXPECT_TRUE(as<VelkCommand::Version>(parse_ok("version -s")).suppress_banner);
    EXPECT_TRUE(as<VelkCommand::Version>(parse_ok("version --suppress-banner")).suppress_banner);
    EXPECT_FALSE(as<VelkCommand::Version>(parse_ok("version")).suppress_banner);

    auto brax = as<VelkCommand::Brax>(parse_ok("brax init demo -f")).command;
    auto init = std::get<BraxCommand::Init>(brax.value);
    EXPECT_EQ(init.name, "demo");
    // The field is called overwrite, but the option is -f or --force; --overwrite itself is
    // refused.
    EXPECT_TRUE(init.overwrite);
    brax = as<VelkCommand::Brax>(parse_ok("brax init-package lib")).command;
    auto pkg = std::get<BraxCommand::InitPackage>(brax.value);
    EXPECT_EQ(pkg.name, "lib");
    EXPECT_FALSE(pkg.overwrite);
    brax = as<VelkCommand::Brax>(parse_ok("brax run build")).command;
    EXPECT_EQ(std::get<BraxCommand::Run>(brax.value).script_name, "build");
}

// The manifest command has an optional input of its own, and convert has a separate required one.
// A path before the subcommand fills the first, a path after convert the second.
TEST(CliManifest, InputAndSubcommand) {
    auto m = as<VelkCommand::Manifest>(parse_ok("manifest"));
    EXPECT_FALSE(m.input);
    EXPECT_FALSE(m.command);

    m = as<VelkCommand::Manifest>(parse_ok("manifest m.json"));
    EXPECT_EQ(m.input, "m.json");
    EXPECT_FALSE(m.command);

    m = as<VelkCommand::Manifest>(parse_ok("manifest m.json artifact"));
    EXPECT_EQ(m.input, "m.json");
    // Stops the test here if there is no subcommand, because the next line dereferences it.
    ASSERT_TRUE(m.command);
    EXPECT_TRUE(std::holds_alternative<ManifestCommand::Artifact>(m.command->value));

    m = as<VelkCommand::Manifest>(parse_ok("manifest convert m.json -f yaml -o out.yaml -c hex"));
    // m.json went to convert's own input, so the outer one stays empty.
    EXPECT_FALSE(m.input);
    auto conv = std::get<ManifestCommand::Convert>(m.command->value);
    EXPECT_EQ(conv.input, "m.json");
    EXPECT_EQ(conv.format, ManifestFormat::YAML);
    EXPECT_EQ(conv.output, "out.yaml");
    EXPECT_EQ(conv.code_format, BinFormat::HEX);

    conv = std::get<ManifestCommand::Convert>(
        as<VelkCommand::Manifest>(parse_ok("manifest convert m.json")).command->value);
    // Options left out stay empty instead of taking a default, so the code that uses the record
    // can tell "not given" from a chosen value.
    EXPECT_FALSE(conv.format);
    EXPECT_FALSE(conv.output);
    EXPECT_FALSE(conv.code_format);
}

TEST(CliLab, Records) {
    auto lab = as<VelkCommand::Lab>(parse_ok("lab start")).command;
    auto start = std::get<LabCommand::Start>(lab.value);
    EXPECT_EQ(start.config, "default");
    EXPECT_EQ(start.storage, "file");
    // Only config and storage come with default texts; env, os and storage_path stay empty until
    // given.
    EXPECT_FALSE(start.env || start.os || start.storage_path);
    EXPECT_FALSE(start.no_persist || start.new_session);

    lab = as<VelkCommand::Lab>(parse_ok("lab init --no-persist --storage-path data -c x -e y -o z"))
              .command;
    auto init = std::get<LabCommand::Init>(lab.value);
    EXPECT_TRUE(init.no_persist);
    EXPECT_EQ(init.storage_path, "data");
    EXPECT_EQ(init.config, "x");
    EXPECT_EQ(init.env, "y");
    EXPECT_EQ(init.os, "z");

    // This line sets print_cmds through --debug, and suppress and no_exit through the short -s and
    // -x. The next check makes sure that the other flags are not set along with them.
    lab = as<VelkCommand::Lab>(parse_ok("lab run demo --debug -s -x")).command;
    auto run = std::get<LabCommand::Run>(lab.value);
    EXPECT_EQ(run.script_name, "demo");
    EXPECT_TRUE(run.print_cmds && run.suppress && run.no_exit);
    EXPECT_FALSE(run.no_color || run.no_persist || run.new_session);
    EXPECT_EQ(run.config, "default");
    EXPECT_EQ(run.storage, "file");

    // An option's value must not be taken for the script name, whichever of the two comes first.
    for (const char* line : {"lab run --config dev demo", "lab run demo --config dev"}) {
        run = std::get<LabCommand::Run>(as<VelkCommand::Lab>(parse_ok(line)).command.value);
        EXPECT_EQ(run.script_name, "demo") << line;
        EXPECT_EQ(run.config, "dev") << line;
    }

    // The env command is nested three deep: lab, then env, then its own subcommand. The inner
    // command is moved out into env, so it does not refer to the temporary that parse_ok returned.
    auto env = std::get<LabCommand::Env>(
                   as<VelkCommand::Lab>(parse_ok("lab env create main -r")).command.value)
                   .command;
    auto create = std::get<EnvSubCommand::Create>(env.value);
    EXPECT_EQ(create.new_env, "main");
    EXPECT_TRUE(create.replace);

    env = std::get<LabCommand::Env>(
              as<VelkCommand::Lab>(parse_ok("lab env list -e staging")).command.value)
              .command;
    auto list = std::get<EnvSubCommand::List>(env.value);
    EXPECT_EQ(list.env, "staging");
    EXPECT_EQ(list.config, "default");

    env = std::get<LabCommand::Env>(
              as<VelkCommand::Lab>(parse_ok("lab env delete staging")).command.value)
              .command;
    auto del = std::get<EnvSubCommand::Delete>(env.value);
    EXPECT_EQ(del.del_env, "staging");
    EXPECT_EQ(del.config, "default");
    // The environment to delete is the positional del_env; the record's env option is a separate
    // field and stays empty.
    EXPECT_FALSE(del.env || del.os);
}

// These match results are built by hand to check that extraction reports what is missing as an
// error value instead of relying on the parser to have caught it.
TEST(CliExtraction, ErrorsOnResultsThatDoNotFitTheRecords) {
    ArgMatches none;
    EXPECT_EQ(extract_velk_command(none).error().message,
              "a subcommand is required but one was not provided");

    ArgMatches unknown;
    // A subcommand is a name together with its own matches, so both are set; extraction then fails
    // on the name alone.
    unknown.subcommand_name = "frobnicate";
    unknown.subcommand = std::make_unique<ArgMatches>();
    EXPECT_EQ(extract_velk_command(unknown).error().message,
              "the subcommand 'frobnicate' wasn't recognized");

    ArgMatches compile;
    compile.subcommand_name = "compile";
    compile.subcommand = std::make_unique<ArgMatches>();
    // Values are stored under the field's name and with the field's exact type, a std::string or a
    // bool here. With these two present, optimize is the one reported.
    compile.subcommand->values.emplace("brax_path", std::string{});
    compile.subcommand->values.emplace("ast", false);
    EXPECT_EQ(extract_velk_command(compile).error().message,
              "the following required argument was not provided: optimize");

    // The first missing field in declaration order is the one reported.
    ArgMatches lab;
    lab.subcommand_name = "lab";
    lab.subcommand = std::make_unique<ArgMatches>();
    lab.subcommand->subcommand_name = "start";
    lab.subcommand->subcommand = std::make_unique<ArgMatches>();
    // Both flags are present but config and storage are not; config is named because it is
    // declared first.
    lab.subcommand->subcommand->values.emplace("no_persist", false);
    lab.subcommand->subcommand->values.emplace("new_session", false);
    EXPECT_EQ(extract_velk_command(lab).error().message,
              "the following required argument was not provided: config");
}

// The DeathTest suffix makes GoogleTest run this suite before the others. Unlike a missing value,
// a value of the wrong type is not returned as an error: the process ends with status 101, so the
// call runs in a child process.
TEST(CliExtractionDeathTest, TypeMismatchIsFatal) {
    ArgMatches version;
    version.subcommand_name = "version";
    version.subcommand = std::make_unique<ArgMatches>();
    // The field is read as a bool, so a text stored under its name is a mismatch even though the
    // name is right.
    version.subcommand->values.emplace("suppress_banner", std::string("yes"));
    EXPECT_EXIT(extract_velk_command(version), testing::ExitedWithCode(101),
                "Mismatch between definition and access of `suppress_banner`");
}

// A line is read with the parsers of the commands it names alone; whatever it is, the outcome
// must be the one that the parsers of every command give. Lines that name one command and
// then another, words that name a command where none may stand, options of other commands.
TEST(CliReading, CommandsAloneReadAsTheWholeTree) {
    // A new command or option should get lines here too: one that uses it properly, one that puts
    // its name where another command expects a value, and one that gives its option to the wrong
    // command.
    const char* lines[] = {
        "",
        "test --debug_ulvo",
        "test loop --debug_ulvo --fuel 100000000000 --volume 5 -O 0 --sender ab --pkg p",
        "test --debug --debug_ulvo",
        "test --debug= --debug_ulvo",
        "test --debug main --debug_ulvo",
        "test compile",
        "test version --debug_ulvo",
        "test lab start",
        "test --ast",
        "test --fileform json",
        "test -O=3",
        "test -O 3 -O 4",
        "test --debug_ulvo --debug_ulvo",
        "test a b",
        "test -- --debug_ulvo",
        "test --help",
        "test help",
        "compile",
        "compile dir --ast -O 1 -f json -c hex --pkg=",
        "compile test",
        "compile --fuel 3",
        "compile --debug",
        "version",
        "version -s",
        "version compile",
        "version --debug_ulvo",
        "brax",
        "brax init demo -f",
        "brax init-package demo",
        "brax run build",
        "brax run",
        "brax init demo run",
        "brax test",
        "brax init demo lab",
        "lab",
        "lab start -c dev --no-persist --new-session --storage mem --storage-path x",
        "lab init -e y -o z",
        "lab run demo --debug -s -x --no-color",
        "lab run --config dev demo",
        "lab env",
        "lab env list -e staging",
        "lab env delete staging",
        "lab env create main -r",
        "lab env create main start",
        "lab start env",
        "lab env start",
        "lab test",
        "manifest",
        "manifest m.json",
        "manifest convert m.json -f yaml -o out.json -c asm",
        "manifest artifact",
        "manifest m.json artifact",
        "manifest convert m.json artifact",
        "manifest convert test",
        "manifest test",
        "help test",
        "--bogus test",
        "test --bogus",
        "bogus --debug_ulvo",
    };
    for (const char* line : lines) {
        // Both calls get freshly split words, so neither can see changes made by the other.
        const auto quick = Cli::try_parse(words(line));
        const auto whole = Cli::try_parse_whole(words(line));
        // Stops at the first line where one side accepts and the other refuses, since the std::get
        // calls below would throw on the wrong alternative.
        ASSERT_EQ(quick.index(), whole.index()) << line;
        if (const auto* exit = std::get_if<ParseExit>(&quick)) {
            const auto& want = std::get<ParseExit>(whole);
            EXPECT_EQ(exit->status, want.status) << line;
            EXPECT_EQ(exit->to_stdout, want.to_stdout) << line;
            // The full text is compared, so the usage and error wording must match too, not just
            // the status.
            EXPECT_EQ(exit->text, want.text) << line;
        } else {
            // The commands are compared as a whole, so a failure names the line but not the field
            // that differs.
            EXPECT_TRUE(std::get<Cli>(quick).command == std::get<Cli>(whole).command) << line;
        }
    }
}
