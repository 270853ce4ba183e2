#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "ulvo/manifest/de/de.h"
#include "ulvo/manifest/tests/fixture.h"

namespace ulvo::manifest {
namespace {

using codegen::CodegenResult;
using velk::ast::EndpointQualifier;
using velk::ast::EndpointStateQualifier;
using velkbrax::BinFormat;

velk::ast::VarType ty(std::string_view name) {
    return velk::ast::VarType(velk::ast::VarType::Atomic{velk::ast::ScopedIdent::from(name)});
}

codegen::output::Field field(std::string name, std::string_view type) {
    return {std::move(name), ty(type)};
}

void add_function(CodegenResult& cr, std::string name, std::string context,
                  std::optional<EndpointQualifier> q = EndpointQualifier::Invoke,
                  std::optional<EndpointStateQualifier> sq = std::nullopt) {
    codegen::output::FunctionSignature sig;
    sig.path = "pkg";
    sig.name = std::move(name);
    sig.context = std::move(context);
    sig.qualifier = q;
    sig.state_qualifier = sq;
    sig.args = {field("a", "U64"), field("b", "Bool")};
    codegen::CompiledFunction fn;
    fn.bytecode = {0x72, 1, 0xab, 3, 0};
    fn.instructions = {{0x72, {1, 0xab, 3}}, {0, {}}};
    auto lines = into_asm(fn.instructions, Version::V0_8_0).value();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        fn.asm_.emplace_back(i, lines[i]);
    }
    cr.functions.entries.emplace_back(std::move(sig), std::move(fn));
}

// Two constants, a typedef, two classes, an event, two states, an extern, four routines.
CodegenResult result() {
    CodegenResult cr;
    cr.module = "root";
    cr.constants = {{4, {"u64", "0x0301"}}, {9, {"bool", "0x02"}}};
    cr.typedefs = {{1, {"map[u64, class.Token]", {1}}}};
    cr.classes = {{3, {"Point", {field("x", "U64")}, {}}},
                  {5,
                   {"Token",
                    {field("owner", "Point"), field("n", "U64")},
                    {{"get", MethodId{1}}, {"put", MethodId{2}}, {"none", MethodId{3}}}}}};
    cr.events = {{0, {"Moved", {field("from", "Token"), field("n", "U64")}, 1}}};
    cr.states = {{codegen::StateMode::Persistent, {{"supply", ty("U64"), 4}}},
                 {codegen::StateMode::Ephemeral, {{"tmp", ty("Moved"), 9}}}};
    codegen::Extern x;
    x.name = "IToken";
    x.logic.fields = {{"bal", ty("U64"), 2}};
    // The compiler lists an asset endpoint among the endpoints with the mode "asset", and again
    // with its own mode among the asset endpoints.
    x.endpoints = {{"Transfer", "dynamic", {field("to", "Identifier")}, {}},
                   {"Mint", "asset", {field("n", "U64")}, {}}};
    x.asset_endpoints = {{"Mint", "static", {field("n", "U64")}, {}}};
    cr.externs = {x, codegen::Extern{"Bare", {}, {}, {}, {}}};
    add_function(cr, "Seed", "/", EndpointQualifier::Deploy, EndpointStateQualifier::Persistent);
    add_function(cr, "get", "Token", std::nullopt);
    add_function(cr, "lib", "other::/", std::nullopt);
    add_function(cr, "helper", "/", std::nullopt);
    add_function(cr, "put", "Token", std::nullopt);
    auto& d = cr.dependencies;
    d.state_classes = {1};
    d.nested_classes = {{"Token", {0}}};
    d.interface_classes = {{"IToken", {1}}};
    codegen::RoutineDependencies& seed = d.routines["pkg://Seed"];
    seed.constants = {1};
    seed.states = {codegen::StateKind::Ephemeral, codegen::StateKind::Actor};
    seed.typedefs = {0};
    seed.classes = {1};
    seed.events = {0};
    seed.routine_calls = {3};
    return cr;
}

tl::expected<Manifest, UlvoError>
generate(const CodegenResult& cr, BinFormat format = BinFormat::BIN, Version v = Version::V0_8_0) {
    return Manifest::generate_from(std::span(&cr, 1), format, v);
}

TEST(Generate, LayoutPositionsAndDependencies) {
    auto cr = result();
    ASSERT_EQ(cr.functions.entries[0].first.full_name_with_path(), "pkg://Seed");
    auto m = generate(cr);
    ASSERT_TRUE(m) << m.error().message();
    std::vector<std::string> kinds;
    for (const auto& e : m->manifest_elements()) {
        kinds.push_back(e.kind);
    }
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"literal", "literal", "typedef", "class", "class", "event",
                                        "state", "state", "interface", "interface", "callable",
                                        "method", "callable", "method", "method"}));
    // Classes start at 3, events at 5, states at 6, routines at 10.
    EXPECT_EQ(std::get<Typedef>(m->elements[2].value).deps, std::vector<Position>{4});
    const auto& token = std::get<Class>(m->elements[4].value);
    EXPECT_EQ(token.deps, std::vector<Position>{3});
    EXPECT_EQ(token.fields,
              (std::vector<UlvoTypeField>{{0, "owner", "class.Point"}, {1, "n", "u64"}}));
    // get at 11, put at 13; the routine of context "other::/" is held back to the end.
    EXPECT_EQ(token.methods, (std::vector<UlvoMethod>{{11, 1}, {13, 2}, {0, 3}}));
    const auto& event = std::get<Event>(m->elements[5].value);
    EXPECT_EQ(event.topics, 1);
    EXPECT_EQ(event.fields[0].field_type, "class.Token");
    const auto& s0 = std::get<State>(m->elements[6].value);
    const auto& s1 = std::get<State>(m->elements[7].value);
    EXPECT_EQ(s0.deps, std::vector<Position>{4});
    EXPECT_EQ(s1.deps, s0.deps);
    EXPECT_EQ(s0.fields, (std::vector<UlvoTypeField>{{4, "supply", "u64"}}));
    EXPECT_EQ(s1.fields[0].field_type, "event.Moved");
    const auto& x = std::get<Extern>(m->elements[8].value);
    EXPECT_EQ(x.deps, std::vector<Position>{4});
    ASSERT_TRUE(x.logic);
    EXPECT_EQ(x.logic->mode, StateMode::Logic);
    EXPECT_EQ(x.logic->deps, x.deps);
    EXPECT_FALSE(x.actor);
    ASSERT_TRUE(x.endpoint);
    ASSERT_EQ(x.endpoint->size(), 2u);
    EXPECT_EQ((*x.endpoint)[0].accepts[0].field_type, "identifier");
    EXPECT_EQ((*x.endpoint)[1], (ExternalEndpointData{"Mint", "asset", {{0, "n", "u64"}}, {}}));
    const auto& bare = std::get<Extern>(m->elements[9].value);
    EXPECT_FALSE(bare.logic || bare.actor || bare.endpoint);
    const auto& seed = std::get<Routine>(m->elements[10].value);
    // Constants, typedefs, classes, events, calls, touched states (ephemeral; no actor state),
    // then the persistent state for a deploy endpoint.
    EXPECT_EQ(seed.deps, (std::vector<Position>{1, 2, 4, 5, 13, 7, 6}));
    EXPECT_EQ(seed.mode, "persistent");
    EXPECT_EQ(seed.kind, "deploy");
    EXPECT_EQ(seed.accepts, (std::vector<UlvoTypeField>{{0, "a", "u64"}, {1, "b", "bool"}}));
    const auto& get = std::get<Routine>(m->elements[11].value);
    EXPECT_EQ(get.class_, "Token");
    EXPECT_EQ(get.kind, "internal");
    EXPECT_EQ(get.mode, "pure");
    EXPECT_EQ(std::get<Routine>(m->elements[12].value).name, "helper");
    EXPECT_EQ(std::get<Routine>(m->elements[14].value).name, "lib");
    EXPECT_EQ(m->class_names, (std::vector<std::string>{"Point", "Token"}));
    EXPECT_EQ(m->root_module, "root");
    EXPECT_EQ(m->asm_functions().at("pkg:Token/get").size(), 2u);
    EXPECT_EQ(m->kind, ManifestKind::Logic);
}

TEST(Generate, CodeFormatsAndModes) {
    auto cr = result();
    for (auto format : {BinFormat::BIN, BinFormat::ASM, BinFormat::HEX}) {
        auto m = generate(cr, format);
        ASSERT_TRUE(m);
        const auto& c = std::get<Routine>(m->elements[10].value).executes;
        EXPECT_EQ(c.instructions, cr.functions.entries[0].second.instructions);
        EXPECT_EQ(c.bin.empty(), format != BinFormat::BIN);
        EXPECT_EQ(c.asm_.empty(), format != BinFormat::ASM);
        EXPECT_EQ(c.hex.empty(), format != BinFormat::HEX);
        if (format == BinFormat::HEX) {
            EXPECT_EQ(c.hex, "0x7201ab0300");
        }
        if (format == BinFormat::ASM) {
            EXPECT_EQ(c.asm_, into_asm(c.instructions, Version::V0_8_0).value());
        }
    }
    cr.functions.entries[0].second.bytecode.clear();
    EXPECT_EQ(std::get<Routine>(generate(cr, BinFormat::HEX)->elements[10].value).executes.hex,
              "0x");
    for (auto [v, mode] : {std::pair{Version::V0_3_2, "readonly"},
                           {Version::V0_4_0, "static"},
                           {Version::V0_5_0, "static"},
                           {Version::V0_6_0, "pure"}}) {
        auto m = generate(cr, BinFormat::BIN, v);
        EXPECT_EQ(std::get<Routine>(m->elements[12].value).mode, mode);
    }
}

// The text forms in pieces are the whole texts, also when they take many pieces: the YAML
// quoting and the zorn hex are taken a run of lines or bytes at a time.
TEST(Generate, TextFormsInPiecesAsWhole) {
    auto cr = result();
    for (int i = 0; i < 2000; ++i) {
        add_function(cr, "helper" + std::to_string(i), "/", std::nullopt);
    }
    auto m = generate(cr, BinFormat::HEX);
    ASSERT_TRUE(m);
    using velkbrax::ManifestFormat;
    const std::pair<ManifestFormat, std::string> whole[] = {
        {ManifestFormat::JSON, m->to_json()},
        {ManifestFormat::YAML, m->to_yaml().value()},
        {ManifestFormat::ZORN, m->to_zorn().value()},
    };
    for (const auto& [format, text] : whole) {
        auto pieces = m->format_pieces(format);
        ASSERT_TRUE(pieces);
        std::string joined;
        std::size_t count = 0;
        (*pieces)([&](std::string_view piece) {
            joined += piece;
            ++count;
        });
        EXPECT_EQ(joined, text) << velkbrax::display(format);
        EXPECT_GT(count, format == ManifestFormat::JSON ? 0U : 1U) << velkbrax::display(format);
        EXPECT_EQ(m->convert_format(format).value(), text) << velkbrax::display(format);
    }
    EXPECT_NE(whole[1].second.find(": '0x7201ab0300'"), std::string::npos);
}

TEST(Generate, DeployStateDependency) {
    struct Case {
        std::vector<codegen::StateMode> modes;
        std::optional<Position> appended;
    };
    using M = codegen::StateMode;
    const Case cases[] = {
        {{M::Persistent, M::Ephemeral}, 0},
        {{M::Actor, M::Logic}, 1},
        {{M::Ephemeral}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        CodegenResult cr;
        for (auto mode : c.modes) {
            cr.states.push_back({mode, {}});
        }
        add_function(cr, "Seed", "/", EndpointQualifier::Deploy);
        add_function(cr, "Go", "/", EndpointQualifier::Invoke);
        auto m = generate(cr);
        ASSERT_TRUE(m);
        const auto& seed = std::get<Routine>(m->elements[c.modes.size()].value);
        EXPECT_EQ(seed.deps,
                  c.appended ? std::vector<Position>{*c.appended} : std::vector<Position>{});
        EXPECT_TRUE(std::get<Routine>(m->elements[c.modes.size() + 1].value).deps.empty());
    }
    // A touched state that is already listed is not repeated.
    CodegenResult cr;
    cr.states.push_back({codegen::StateMode::Persistent, {}});
    add_function(cr, "Seed", "/", EndpointQualifier::Deploy);
    cr.dependencies.routines["pkg://Seed"].states = {codegen::StateKind::Persistent};
    EXPECT_EQ(std::get<Routine>(generate(cr)->elements[1].value).deps, std::vector<Position>{0});
}

TEST(Generate, AssetsErrorsAndRefusals) {
    CodegenResult cr;
    cr.is_asset = true;
    add_function(cr, "f", "/");
    auto m = generate(cr);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, ManifestKind::Asset);
    EXPECT_EQ(std::get<Asset>(m->elements.back().value).engine, "1.0.0");

    EXPECT_EQ(
        Manifest::generate_from(std::span<const CodegenResult>{}, BinFormat::BIN, Version::V0_8_0)
            .error()
            .message(),
        "compiler error: trying to generate manifest without any generated code");
    const CodegenResult two[2];
    EXPECT_EQ(Manifest::generate_from(two, BinFormat::BIN, Version::V0_8_0).error().message(),
              "not implemented: generating manifest from multiple (2) compiled modules is not "
              "supported yet");

    // A type the compiler left unresolved is refused.
    CodegenResult unresolved;
    unresolved.events = {{0, {"E", {field("x", "Mystery")}, 0}}};
    EXPECT_EQ(generate(unresolved).error().message(),
              "manifest error: unresolved type of x: VAR_TYPE_ERROR");
    // More positional slots than 8 bits hold.
    CodegenResult wide;
    wide.classes = {{0, {"C", std::vector<codegen::output::Field>(257, field("x", "U64")), {}}}};
    EXPECT_EQ(generate(wide).error().message(), "manifest error: integer overflow");
    // A method of a class the compiler did not list.
    CodegenResult orphan;
    add_function(orphan, "m", "Nowhere");
    EXPECT_FALSE(generate(orphan));

    // A routine's fields read by its own module's classes, whatever routine of the same
    // fields came before in another module.
    CodegenResult with_class;
    with_class.classes = {{0, {"Token", {}, {}}}};
    add_function(with_class, "f", "/");
    with_class.functions.entries[0].first.args = {field("t", "Token")};
    CodegenResult without_class = with_class;
    without_class.classes.clear();
    for (int round = 0; round < 2; ++round) {
        auto made = generate(with_class);
        ASSERT_TRUE(made) << made.error().message();
        EXPECT_NE(std::get<Routine>(made->elements[1].value).accepts[0].field_type.find("Token"),
                  std::string::npos);
        EXPECT_EQ(generate(without_class).error().message(),
                  "manifest error: unresolved type of t: VAR_TYPE_ERROR");
    }
}

// Taking the result's functions makes the same manifest as copying them, in every code form,
// and for a result the manifest refuses. Taking the code into the routines makes the same
// elements and texts, and keeps no compiled functions.
TEST(Generate, FromMovedResultAsFromCopy) {
    CodegenResult orphan;
    add_function(orphan, "m", "Nowhere");
    for (auto format : {BinFormat::BIN, BinFormat::ASM, BinFormat::HEX}) {
        const auto copied = generate(result(), format);
        auto cr = result();
        const auto moved = Manifest::generate_from(std::move(cr), format, Version::V0_8_0);
        ASSERT_TRUE(copied);
        ASSERT_TRUE(moved);
        EXPECT_EQ(*moved, *copied);
        EXPECT_EQ(moved->compiled_functions, result().functions);
        // The rest of the result stays.
        EXPECT_EQ(cr.module, "root");
        EXPECT_EQ(cr.classes.size(), 2u);

        auto whole = result();
        const auto taken = Manifest::generate_taking(std::move(whole), format, Version::V0_8_0);
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->elements, copied->elements);
        EXPECT_EQ(taken->to_json(), copied->to_json());
        EXPECT_TRUE(taken->asm_functions().empty());
        EXPECT_TRUE(whole.functions.entries.empty());
        EXPECT_EQ(whole.classes.size(), 2u);

        const auto refused = generate(orphan, format).error().message();
        EXPECT_EQ(Manifest::generate_from(CodegenResult(orphan), format, Version::V0_8_0)
                      .error()
                      .message(),
                  refused);
        EXPECT_EQ(Manifest::generate_taking(CodegenResult(orphan), format, Version::V0_8_0)
                      .error()
                      .message(),
                  refused);
    }
}

// The JSON text a taker makes of the result, or its error: the frame without code first, then
// each function's code in the forms the taker asks for, as the encoder gives it, from two
// threads at once and against function order.
tl::expected<std::string, std::string> made_while_encoding(CodegenResult cr, BinFormat format,
                                                           Version v, bool streamed = false) {
    JsonManifestTaker taker(format, v);
    // Where streamed, the text is taken on a thread of its own from before the making begins.
    std::string streamed_text;
    bool whole = false;
    std::thread stream;
    if (streamed) {
        stream = std::thread([&] {
            whole = taker.stream_json([&](std::string_view piece) { streamed_text += piece; });
        });
    }
    CodegenResult frame = cr;
    for (auto& entry : frame.functions.entries) {
        entry.second = {};
    }
    const ulvo::codegen::CodeForms forms = taker.forms();
    for (auto& [sig, code] : cr.functions.entries) {
        if (!forms.bytecode) {
            code.bytecode.clear();
        }
        if (!forms.asm_) {
            code.asm_.clear();
        }
        if (!forms.instructions) {
            code.instructions.clear();
        }
    }
    taker.begin(frame);
    const std::size_t n = cr.functions.entries.size();
    auto take_every_other = [&](std::size_t parity) {
        for (std::size_t k = n; k-- > 0;) {
            if (k % 2 == parity) {
                taker.take(k, std::move(cr.functions.entries[k].second));
            }
        }
    };
    std::thread odd(take_every_other, 1);
    take_every_other(0);
    odd.join();
    auto done = taker.finish(frame);
    if (streamed) {
        if (!done) {
            taker.abandon();
        }
        stream.join();
        EXPECT_EQ(whole, done.has_value()) << "a stream is whole where the making finished";
    }
    if (!done) {
        return tl::unexpected(done.error().message());
    }
    if (streamed) {
        return streamed_text;
    }
    std::string out;
    taker.write_json([&](std::string_view piece) { out += piece; });
    return out;
}

// A manifest made while the code is encoded is the text generate_taking and write_json give,
// in every code form and version, and its refusals are theirs, the first in the same order.
TEST(Generate, MadeWhileEncodingAsTaken) {
    struct Case {
        std::string name;
        CodegenResult cr;
    };
    std::vector<Case> cases;
    cases.push_back({"full", result()});
    CodegenResult asset;
    asset.is_asset = true;
    add_function(asset, "f", "/");
    cases.push_back({"asset", asset});
    cases.push_back({"empty", CodegenResult{}});
    CodegenResult orphan = result();
    add_function(orphan, "m", "Nowhere");
    cases.push_back({"method of no class", orphan});
    CodegenResult odd_arg = result();
    odd_arg.functions.entries[3].first.returns = {field("r", "Mystery")};
    cases.push_back({"unresolved result", odd_arg});
    // Two refusals: the earlier function's wins.
    CodegenResult both = odd_arg;
    both.functions.entries[1].first.context = "Nowhere";
    cases.push_back({"two refusals", both});
    CodegenResult odd_event = result();
    odd_event.events.begin()->second.fields.push_back(field("x", "Mystery"));
    odd_event.functions.entries[0].first.args = {field("a", "Mystery")};
    cases.push_back({"unresolved event", odd_event});
    // Field lists that repeat, and lists that differ from an earlier one in one part only.
    CodegenResult lists = result();
    const std::vector<std::vector<codegen::output::Field>> args = {
        {field("a", "U64")},
        {field("b", "U64")},
        {field("a", "Bool")},
        {field("a", "U64")},
        {field("a", "U64"), field("a", "U64")},
        {},
        {field("a", "U64")}};
    for (std::size_t i = 0; i < args.size(); ++i) {
        add_function(lists, "f" + std::to_string(i), "/");
        lists.functions.entries.back().first.args = args[i];
        lists.functions.entries.back().first.returns = args[args.size() - 1 - i];
    }
    cases.push_back({"repeated field lists", lists});
    // Many long texts held at once, some of them very long.
    CodegenResult long_code = result();
    for (std::size_t i = 0; i < 90; ++i) {
        add_function(long_code, "g" + std::to_string(i), "/");
        auto& fn = long_code.functions.entries.back().second;
        const codegen::CompiledFunction one = fn;
        for (std::size_t copies = i % 3 == 0 ? 40 : i % 40 == 1 ? 400 : 1; copies > 0; --copies) {
            fn.bytecode.insert(fn.bytecode.end(), one.bytecode.begin(), one.bytecode.end());
            fn.instructions.insert(fn.instructions.end(), one.instructions.begin(),
                                   one.instructions.end());
            for (const auto& line : one.asm_) {
                fn.asm_.emplace_back(fn.asm_.size(), line.second);
            }
        }
    }
    cases.push_back({"long code", long_code});
    for (const auto& c : cases) {
        for (auto format : {BinFormat::BIN, BinFormat::ASM, BinFormat::HEX}) {
            for (auto v : {Version::V0_8_0, Version::V0_4_0, Version::V0_3_2}) {
                auto taken = Manifest::generate_taking(CodegenResult(c.cr), format, v);
                const auto want = taken ? tl::expected<std::string, std::string>(taken->to_json())
                                        : tl::unexpected(taken.error().message());
                for (const bool streamed : {false, true}) {
                    EXPECT_EQ(made_while_encoding(c.cr, format, v, streamed), want)
                        << c.name << " in format " << static_cast<int>(format) << " for "
                        << ulvo::to_string(v) << (streamed ? ", streamed" : "");
                }
            }
        }
    }
}

// A stream that keeps up with the making, each routine's code taken once the writer has written
// the one before, or a few at once while it waits: the room of the texts written holds the next
// ones, longer and shorter, while those not yet written keep theirs, and the document is still
// the one generate_taking gives.
TEST(Generate, StreamKeepingUpAsTaken) {
    CodegenResult cr;
    cr.module = "root";
    // Code of 1 to 40 lines, in an order that makes a text both longer and shorter than the
    // one it may take the room of; then texts of hundreds of lines, and one of 1,500.
    for (const std::size_t lines : {3,   40,  1, 17,  2,    33,  5, 1,   28, 9,   40, 4,
                                    400, 380, 1, 420, 1500, 390, 2, 410, 7,  400, 395}) {
        add_function(cr, "f" + std::to_string(cr.functions.entries.size()), "/");
        auto& fn = cr.functions.entries.back().second;
        const auto one = fn.asm_.front().second;
        fn.asm_.clear();
        for (std::size_t i = 0; i < lines; ++i) {
            fn.asm_.emplace_back(i, one + std::to_string(i));
        }
    }
    const std::string want =
        Manifest::generate_taking(CodegenResult(cr), BinFormat::ASM, Version::V0_8_0)->to_json();

    // Taken one at a time, or four at once, each time the writer waits.
    for (const std::size_t batch : {1, 4}) {
        SCOPED_TRACE(batch);
        JsonManifestTaker taker(BinFormat::ASM, Version::V0_8_0);
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t waits = 0;
        std::string text;
        bool whole = false;
        std::thread stream([&] {
            whole = taker.stream_json([&](std::string_view piece) { text += piece; },
                                      [&] {
                                          const std::lock_guard lock(mutex);
                                          ++waits;
                                          changed.notify_all();
                                      });
        });
        CodegenResult frame = cr;
        for (auto& entry : frame.functions.entries) {
            entry.second = {};
        }
        taker.begin(frame);
        CodegenResult code_of = cr;
        const std::size_t n = code_of.functions.entries.size();
        for (std::size_t k = 0, rounds = 0; k < n; ++rounds) {
            {
                // The writer waits for routine k, all before it written.
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return waits > rounds; });
            }
            for (const std::size_t end = std::min(n, k + batch); k < end; ++k) {
                auto& code = code_of.functions.entries[k].second;
                code.bytecode.clear();
                code.instructions.clear();
                taker.take(k, std::move(code));
            }
        }
        ASSERT_TRUE(taker.finish(frame));
        stream.join();
        EXPECT_TRUE(whole);
        EXPECT_EQ(text, want);
    }
}

// Routines taken while the writer writes, between the texts it has taken and those it has not:
// the texts that wait keep their room until they are written, however many the room given back
// by the written ones then holds.
TEST(Generate, TextsWaitingKeepTheirRoomWhileTheWriterWrites) {
    CodegenResult cr;
    cr.module = "root";
    for (std::size_t k = 0; k < 60; ++k) {
        add_function(cr, "f" + std::to_string(k), "/");
        auto& fn = cr.functions.entries.back().second;
        const auto one = fn.asm_.front().second;
        fn.asm_.clear();
        for (std::size_t i = 0; i < 150 + 37 * (k % 5); ++i) {
            fn.asm_.emplace_back(i, one + std::to_string(k * 1000 + i));
        }
        fn.bytecode.clear();
        fn.instructions.clear();
    }
    const std::string want =
        Manifest::generate_taking(CodegenResult(cr), BinFormat::ASM, Version::V0_8_0)->to_json();

    JsonManifestTaker taker(BinFormat::ASM, Version::V0_8_0);
    CodegenResult frame = cr;
    for (auto& entry : frame.functions.entries) {
        entry.second = {};
    }
    taker.begin(frame);
    // All on this thread: the writer takes routines in as it waits for one, a few at once, and
    // each time it hands a piece on.
    std::size_t next = 0;
    auto take = [&](std::size_t count) {
        for (; count > 0 && next < cr.functions.entries.size(); --count, ++next) {
            taker.take(next, std::move(cr.functions.entries[next].second));
        }
    };
    std::string text;
    const bool whole = taker.stream_json(
        [&](std::string_view piece) {
            text += piece;
            take(20);
        },
        [&] {
            take(3);
            if (next == cr.functions.entries.size()) {
                ASSERT_TRUE(taker.finish(frame));
            }
        });
    EXPECT_TRUE(whole);
    EXPECT_EQ(text, want);
}

// Many more routines than the writer lets wait, taken by three threads in function order as the
// encoders take them, stream the text generate_taking gives. A function whose code is not made
// stops the stream, and no take waits for it, however far ahead.
TEST(Generate, StreamOfManyRoutinesTakenInOrder) {
    CodegenResult cr;
    cr.module = "root";
    add_function(cr, "f0", "/");
    // In bytecode only, the form the taker asks for.
    auto one = cr.functions.entries.front();
    one.second.asm_.clear();
    one.second.instructions.clear();
    cr.functions.entries.assign(1500, one);
    for (std::size_t k = 0; k < cr.functions.entries.size(); ++k) {
        cr.functions.entries[k].first.name = "f" + std::to_string(k);
    }
    const std::string want =
        Manifest::generate_taking(CodegenResult(cr), BinFormat::BIN, Version::V0_8_0)->to_json();
    CodegenResult frame = cr;
    for (auto& entry : frame.functions.entries) {
        entry.second = {};
    }
    const std::size_t n = cr.functions.entries.size();
    for (const std::size_t lost : {n, std::size_t{0}, std::size_t{5}, std::size_t{1200}}) {
        SCOPED_TRACE(lost);
        JsonManifestTaker taker(BinFormat::BIN, Version::V0_8_0);
        std::string text;
        bool whole = false;
        std::thread stream(
            [&] { whole = taker.stream_json([&](std::string_view piece) { text += piece; }); });
        taker.begin(frame);
        CodegenResult code_of = cr;
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> encoders;
        for (int t = 0; t < 3; ++t) {
            encoders.emplace_back([&] {
                for (std::size_t k; (k = next.fetch_add(1)) < n;) {
                    if (k == lost) {
                        taker.not_made(k);
                    } else {
                        taker.take(k, std::move(code_of.functions.entries[k].second));
                    }
                }
            });
        }
        for (auto& t : encoders) {
            t.join();
        }
        if (lost == n) {
            ASSERT_TRUE(taker.finish(frame));
        }
        stream.join();
        EXPECT_EQ(whole, lost == n);
        if (lost == n) {
            EXPECT_EQ(text, want);
        }
    }
}

// A stream of a making abandoned before it begins, or while its code is taken, stops and says
// its text is not whole.
TEST(Generate, AbandonedStreamStops) {
    for (const std::size_t taken : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        CodegenResult cr = result();
        JsonManifestTaker taker(BinFormat::ASM, Version::V0_8_0);
        std::string text;
        bool whole = true;
        std::thread stream(
            [&] { whole = taker.stream_json([&](std::string_view piece) { text += piece; }); });
        if (taken > 0) {
            CodegenResult frame = cr;
            taker.begin(frame);
            for (std::size_t k = 0; k < taken && k < cr.functions.entries.size(); ++k) {
                taker.take(k, std::move(cr.functions.entries[k].second));
            }
        }
        taker.abandon();
        stream.join();
        EXPECT_FALSE(whole) << taken << " taken";
    }
}

TEST(Generate, CorpusRoundTripsThroughJsonAndZorn) {
    for (auto format : {BinFormat::BIN, BinFormat::ASM, BinFormat::HEX}) {
        auto m = generate(result(), format);
        ASSERT_TRUE(m);
        const auto json = m->to_json();
        auto read = Manifest::from_json(json);
        ASSERT_TRUE(read) << read.error().to_string();
        EXPECT_EQ(read->elements.size(), m->elements.size());
        auto via_zorn = Manifest::from_zorn(std::string_view(read->to_zorn().value()));
        ASSERT_TRUE(via_zorn) << via_zorn.error().to_string();
        EXPECT_EQ(via_zorn->to_json(), json);
        EXPECT_EQ(via_zorn->elements, read->elements);
        EXPECT_EQ(via_zorn->compute_fuel(), read->compute_fuel());
    }
}

} // namespace
} // namespace ulvo::manifest
