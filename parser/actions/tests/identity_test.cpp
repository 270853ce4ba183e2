#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/parse_input.h"
#include "parser/actions/grammar.h"
#include "parser/actions/tests/random_source.h"
#include "parser/ast/forms.h"

// The trees, spans and error texts of a recorded corpus: the benchmark's generated module in
// full, and random files, damaged copies of them and random expressions by digest. With
// VELK_IDENTITY_RECORD set to a folder the tests write their results there instead.

namespace velk::parser {
namespace {

std::string fixture_path(const std::string& name) {
    return std::string(VELK_SOURCE_DIR) + "/parser/actions/tests/fixtures/" + name;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "missing " << path;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Writes the result when recording and returns true; else compares it line by line.
bool record_or_compare(const std::string& name, const std::string& got) {
    if (const char* dir = std::getenv("VELK_IDENTITY_RECORD")) {
        std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << got;
        return true;
    }
    std::istringstream got_lines(got);
    std::istringstream want_lines(read_file(fixture_path(name)));
    std::string g;
    std::string w;
    int line = 1;
    while (std::getline(want_lines, w)) {
        if (!std::getline(got_lines, g)) {
            ADD_FAILURE() << name << ": line " << line << " missing";
            return false;
        }
        if (g != w) {
            ADD_FAILURE() << name << ": line " << line << " differs\n  got:  " << g
                          << "\n  want: " << w;
            return false;
        }
        ++line;
    }
    EXPECT_FALSE(std::getline(got_lines, g)) << name << ": more lines than recorded";
    return false;
}

std::string file_form(const ast::VelkFile& f) {
    std::string out =
        f.module + " " + (f.qualifier ? std::string(ast::enum_name(*f.qualifier)) : "-") + "\n";
    for (const auto& s : f.body) {
        out += ast::debug(s);
        out += '\n';
    }
    return out;
}

std::string digest(const std::string& text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char ch : text) {
        h = (h ^ ch) * 0x100000001b3ULL;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return std::string(buf) + " " + std::to_string(text.size());
}

std::string file_outcome(const std::string& text) {
    auto f = parse(text);
    return f ? "ok " + digest(file_form(*f)) : "error " + f.error().message();
}

TEST(TreeIdentity, GeneratedModuleInFull) {
    auto f = parse(bench::generated_module(2));
    ASSERT_TRUE(f) << f.error().message();
    record_or_compare("generated.expected", file_form(*f));
}

// Random files and copies with a few bytes cut out, which end in every kind of error.
TEST(TreeIdentity, RandomFilesAndDamagedCopies) {
    std::string got;
    int parsed = 0;
    for (std::uint64_t seed = 0; seed < 16; ++seed) {
        testing::RandomSource source(seed);
        const std::string text = source.file(1 + static_cast<int>(seed % 2));
        const std::string outcome = file_outcome(text);
        parsed += outcome.starts_with("ok") ? 1 : 0;
        got += "file " + std::to_string(seed) + ": " + outcome + "\n";
        for (int cut = 0; cut < 2; ++cut) {
            std::string damaged = text;
            const std::size_t at = source.below(static_cast<std::uint32_t>(damaged.size()));
            damaged.erase(at, 1 + source.below(4));
            got += "cut " + std::to_string(seed) + "." + std::to_string(cut) + ": " +
                   file_outcome(damaged) + "\n";
        }
    }
    // The generator is meant to write valid files.
    EXPECT_GE(parsed, 14);
    record_or_compare("random_files.expected", got);
}

// The byte form written a block at a time, against the same bytes put together piece by piece
// from the debug text, over files that cross the block boundary inside statements, escaped
// texts and numbers included.
std::string joined_byte_form(const ast::VelkFile& f) {
    std::string out = f.module;
    for (const auto& s : f.body) {
        for (const auto& at : {s.location.to_bytes(), s.end_location.to_bytes()}) {
            out.append(at.begin(), at.end());
        }
        out += ast::debug(s.node);
    }
    out += f.file_name;
    out += static_cast<char>(f.qualifier ? static_cast<std::uint8_t>(*f.qualifier) : 0);
    return out;
}

TEST(TreeIdentity, ByteForms) {
    std::vector<std::string> texts = {bench::generated_module(2), bench::generated_module(6),
                                      bench::calls_module(200)};
    for (std::uint64_t seed = 0; seed < 6; ++seed) {
        texts.push_back(testing::RandomSource(seed).file(2));
    }
    texts.push_back("velk asset a\n\nconst S String = \"t\u00e4\U0001F600 \\\"q\\\" \\\\\"\n");
    std::string got;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto f = parse(texts[i]);
        if (!f) {
            got += "text " + std::to_string(i) + ": error\n";
            continue;
        }
        f->file_name = "f" + std::to_string(i) + ".velk";
        const auto bytes = f->to_bytes();
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(text, joined_byte_form(*f)) << "text " << i;
        got += "text " + std::to_string(i) + ": " + digest(text) + "\n";
    }
    record_or_compare("byte_forms.expected", got);
}

// Names and texts past the sizes the byte form writes at once: a name longer than a span's
// room, a plain text and an escaped text longer than a block.
TEST(TreeIdentity, ByteFormsOfLongTexts) {
    const std::string name(300, 'n');
    const std::string plain(20'000, 'p');
    const std::string escaped = std::string(9'000, 'e') + "\\\"" + std::string(9'000, 'e');
    for (const std::string& text :
         {"velk a\n\nconst " + name + " U64 = 1\n",
          "velk a\n\nconst S String = \"" + plain + "\"\n",
          "velk a\n\nconst S String = \"" + escaped + "\"\n",
          "velk a\n\nfunction f() -> (r U64):\n    r = lib::" + name + "(x: " + name + ")\n"}) {
        auto f = parse(text);
        ASSERT_TRUE(f) << f.error().message();
        const auto bytes = f->to_bytes();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), joined_byte_form(*f));
    }
}

TEST(TreeIdentity, RandomExpressions) {
    std::string got;
    for (std::uint64_t seed = 0; seed < 120; ++seed) {
        testing::RandomSource source(seed + 1000);
        const std::string text = source.expression();
        auto e = parse_expr(text);
        got += "expr " + std::to_string(seed) + ": " +
               (e ? "ok " + digest(ast::debug(*e)) : "error " + e.error().message()) + "\n";
    }
    record_or_compare("random_exprs.expected", got);
}

} // namespace
} // namespace velk::parser
