#include "support/json_writer.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

using velk::support::JsonWriter;

namespace {

void sample(JsonWriter& w) {
    w.begin_object();
    w.key("name");
    w.string("a\"b\\c\nd");
    w.key("list");
    w.begin_array();
    w.number(std::uint64_t{1});
    w.number(std::int64_t{-2});
    w.boolean(true);
    w.null();
    w.begin_array();
    w.end_array();
    w.begin_object();
    w.end_object();
    w.end_array();
    w.key("nested");
    w.begin_object();
    w.key("x");
    w.number(std::uint32_t{7});
    w.end_object();
    w.end_object();
}

TEST(JsonWriter, Compact) {
    std::string out;
    JsonWriter w(out);
    sample(w);
    EXPECT_EQ(out, R"({"name":"a\"b\\c\nd","list":[1,-2,true,null,[],{}],"nested":{"x":7}})");
}

TEST(JsonWriter, Pretty) {
    std::string out;
    JsonWriter w(out, "  ");
    sample(w);
    EXPECT_EQ(out, "{\n"
                   "  \"name\": \"a\\\"b\\\\c\\nd\",\n"
                   "  \"list\": [\n"
                   "    1,\n"
                   "    -2,\n"
                   "    true,\n"
                   "    null,\n"
                   "    [],\n"
                   "    {}\n"
                   "  ],\n"
                   "  \"nested\": {\n"
                   "    \"x\": 7\n"
                   "  }\n"
                   "}");
}

// A value written on its own at the depth it takes in a document, then placed there as raw
// text, reads exactly as the value written in place: first or later in its container, in an
// array or under a key, pretty or compact.
TEST(JsonWriter, ValueWrittenApartAtItsDepth) {
    for (const std::string_view indent : {"  ", "\t", ""}) {
        for (const bool keyed : {false, true}) {
            for (const bool first : {true, false}) {
                auto document = [&](auto&& value) {
                    std::string out;
                    JsonWriter w(out, indent);
                    w.begin_object();
                    w.key("elements");
                    keyed ? w.begin_object() : w.begin_array();
                    if (!first) {
                        keyed ? w.key("before") : void();
                        w.number(std::uint64_t{1});
                    }
                    keyed ? w.key("value") : void();
                    value(w);
                    keyed ? w.end_object() : w.end_array();
                    w.end_object();
                    return out;
                };
                std::string apart;
                JsonWriter piece(apart, indent, 2);
                sample(piece);
                EXPECT_EQ(document([&](JsonWriter& w) { w.raw(apart); }),
                          document([](JsonWriter& w) { sample(w); }))
                    << "indent '" << indent << "' keyed " << keyed << " first " << first;
            }
        }
    }
}

// A writer restarted at a depth writes what a writer made at that depth writes, whatever the
// value before it left: finished, open deeper than the next one, or waiting after a key.
TEST(JsonWriter, RestartedAsMadeAnew) {
    const std::vector<std::pair<const char*, void (*)(JsonWriter&)>> before = {
        {"finished", [](JsonWriter& w) { sample(w); }},
        {"left open",
         [](JsonWriter& w) {
             for (int i = 0; i < 12; ++i) {
                 w.begin_array();
                 w.number(std::uint64_t{1});
             }
         }},
        {"after a key",
         [](JsonWriter& w) {
             w.begin_object();
             w.key("k");
         }},
    };
    for (const std::string_view indent : {"  ", ""}) {
        for (const auto& [what, write] : before) {
            for (const std::size_t depth : {std::size_t{0}, std::size_t{2}, std::size_t{5}}) {
                std::string fresh;
                JsonWriter made(fresh, indent, depth);
                sample(made);
                std::string out;
                JsonWriter w(out, indent, 1);
                write(w);
                out.clear();
                w.restart(depth);
                sample(w);
                EXPECT_EQ(out, fresh) << "indent '" << indent << "' " << what << " depth " << depth;
            }
        }
    }
}

// Texts written at once read as the same texts written one by one: with or without one to
// escape, first in their array or after a member, under a key, at any depth.
TEST(JsonWriter, StringsAsOneByOne) {
    const std::vector<std::vector<std::string>> lists = {
        {},
        {""},
        {"a"},
        {"ADD $3 $3 $4", "a text longer than a word"},
        {"x", "q\"uote", "y"},
        {"tab\t", "z"}};
    for (const std::string_view indent : {"  ", "\t", ""}) {
        for (const std::size_t depth : {std::size_t{0}, std::size_t{3}}) {
            for (int place = 0; place < 3; ++place) {
                for (const auto& items : lists) {
                    auto written = [&](bool at_once) {
                        std::string out;
                        JsonWriter w(out, indent, depth);
                        w.begin_object();
                        w.key("k");
                        if (place != 2) {
                            w.begin_array();
                            if (place == 1) {
                                w.number(std::uint64_t{1});
                            }
                        }
                        if (at_once) {
                            w.strings(items);
                        } else {
                            for (const auto& s : items) {
                                w.string(s);
                            }
                        }
                        if (place != 2) {
                            w.end_array();
                        }
                        w.end_object();
                        return out;
                    };
                    if (place == 2 && items.size() != 1) {
                        continue;
                    }
                    EXPECT_EQ(written(true), written(false))
                        << "indent '" << indent << "' depth " << depth << " place " << place
                        << " items " << items.size();
                }
            }
        }
    }
}

// A member written at once reads as its key and its value written apart: with a key or a
// value to escape, a text too long to be made in one piece, first or after a member, deep.
TEST(JsonWriter, MemberAsKeyAndValue) {
    const std::string long_text(200, 'x');
    const std::vector<std::pair<std::string, std::string>> members = {
        {"k", ""},      {"name", "Calc0"},    {"q\"k", "v"},
        {"k", "tab\t"}, {"label", long_text}, {long_text, "v"}};
    const std::vector<std::uint64_t> numbers = {0, 7, 18446744073709551615ull};
    for (const std::string_view indent : {"  ", "\t", ""}) {
        for (const std::size_t depth : {std::size_t{0}, std::size_t{40}}) {
            for (const bool first : {true, false}) {
                auto written = [&](auto&& put) {
                    std::string out;
                    JsonWriter w(out, indent, depth);
                    w.begin_object();
                    if (!first) {
                        w.key("before");
                        w.null();
                    }
                    put(w);
                    w.end_object();
                    return out;
                };
                for (const auto& [k, v] : members) {
                    EXPECT_EQ(written([&](JsonWriter& w) { w.member(k, v); }),
                              written([&](JsonWriter& w) {
                                  w.key(k);
                                  w.string(v);
                              }))
                        << "indent '" << indent << "' depth " << depth << " key " << k;
                }
                for (const std::uint64_t n : numbers) {
                    for (const std::string& k : {std::string("ptr"), long_text}) {
                        EXPECT_EQ(written([&](JsonWriter& w) { w.member(k, n); }),
                                  written([&](JsonWriter& w) {
                                      w.key(k);
                                      w.number(n);
                                  }))
                            << "indent '" << indent << "' depth " << depth << " number " << n;
                    }
                }
            }
        }
    }
}

TEST(JsonWriter, TopLevelScalarsAndEmpty) {
    std::string out;
    JsonWriter w(out, "  ");
    w.begin_array();
    w.end_array();
    EXPECT_EQ(out, "[]");
    std::string s;
    JsonWriter(s, "\t").string("x");
    EXPECT_EQ(s, "\"x\"");
}

TEST(JsonWriter, StringEscapes) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\0\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        {"\x7f", "\"\x7f\""},
        {"é\xe2\x80\x8b", "\"é\xe2\x80\x8b\""},
        {"/'", "\"/'\""},
    };
    for (const auto& c : cases) {
        std::string out;
        JsonWriter::append_quoted(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

// Texts are scanned a word at a time, the last eight bytes as one word, and a text of four to
// seven bytes as its first four and last four in one word: every byte is escaped, or kept,
// wherever it stands in a word and whatever its neighbours are, bytes with the high bit set
// included; by the writer's calls as by append_quoted.
TEST(JsonWriter, StringEscapesAtEveryPlaceOfAWord) {
    auto escaped = [](unsigned char c) -> std::string {
        switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        default:
            break;
        }
        if (c < 0x20) {
            return fmt::format("\\u{:04x}", c);
        }
        return std::string(1, static_cast<char>(c));
    };
    // Neighbours one bit away from a byte that needs escaping, and bytes far from any.
    for (const char fill : {'x', '#', '!', '\x80', '\xa2', '\xdc', '\xff', ']'}) {
        for (const std::size_t length : {3, 4, 5, 7, 8, 9, 17, 19, 24, 32, 33}) {
            for (unsigned c = 0; c < 256; ++c) {
                for (std::size_t at = 0; at < length; ++at) {
                    std::string in(length, fill);
                    in[at] = static_cast<char>(c);
                    std::string want = "\"";
                    for (const char k : in) {
                        want += escaped(static_cast<unsigned char>(k));
                    }
                    want += '"';
                    std::string out;
                    JsonWriter::append_quoted(out, in);
                    ASSERT_EQ(out, want) << "byte " << c << " at " << at << " of " << length;
                    std::string written;
                    JsonWriter w(written);
                    w.begin_array();
                    w.string(in);
                    w.strings(std::span<const std::string>(&in, 1));
                    w.end_array();
                    ASSERT_EQ(written, "[" + want + "," + want + "]")
                        << "byte " << c << " at " << at << " of " << length;
                }
            }
        }
    }
}

} // namespace
