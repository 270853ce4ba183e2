/*
 * Sends requests to an engine built over a fake run function and reads the answers back as JSON.
 * The verb helpers pass through one function that attaches the environment header, and the
 * returned text is then parsed. Setup helpers build their bodies from escaped strings, expect a
 * success status and hand back a value from the answer's data. Engine and fake live together in
 * one object, so a test's requests build on the state left by earlier ones.
 */
#pragma once

// An engine over a scripted bridge, asked as the lab asks it: method, path, body, header.

#include <gtest/gtest.h>

#include <string>

#include "support/hex.h"
#include "support/json_value.h"
#include "ulvo/engine/engine.h"
#include "ulvo/engine/tests/fixture.h"

namespace velk::support {
// Failures show the compact text.
inline void PrintTo(const JsonValue& v, std::ostream* os) {
    *os << v.to_compact();
}
} // namespace velk::support

namespace ulvo::engine::testing {

using protocol::HttpMethod;
using velk::support::JsonValue;

// Invalid text records a test failure but does not stop the test; the caller goes on with a
// default value.
inline JsonValue parse(std::string_view text) {
    auto v = velk::support::parse_json_value(text);
    EXPECT_TRUE(v) << text;
    return v ? std::move(*v) : JsonValue();
}

// A JSON text written with single quotes for readability.
inline JsonValue J(std::string text) {
    // Every single quote is replaced, so {'a':1} becomes {"a":1} and no string inside can hold an
    // apostrophe.
    for (char& c : text) {
        if (c == '\'') {
            c = '"';
        }
    }
    return parse(text);
}

// Quotes the text and puts a backslash before each quote or backslash, so a"b becomes "a\"b".
// Other characters pass unchanged.
inline std::string json_str(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// A non-object or an absent key gives a shared null, so lookups can be nested without checks.
// Otherwise the reference points into v, which must outlive it.
inline const JsonValue& member(const JsonValue& v, std::string_view key) {
    static const JsonValue null;
    const auto* o = v.as_object();
    if (o == nullptr) {
        return null;
    }
    auto it = o->find(key);
    return it == o->end() ? null : it->second;
}

inline std::string text_of(const JsonValue& v) {
    return v.as_string() ? *v.as_string() : std::string("<not a string>");
}

struct Lab {
    // Declared before the engine because members initialize in order and the engine's initializer
    // calls fake.fn().
    FakeRun fake;
    Engine engine{fake.fn()};

    // The answer text, or "request error: " and the error's text.
    std::string raw(HttpMethod method, std::string_view path, std::string_view body = {},
                    std::string_view env = "main") {
        protocol::Headers headers;
        // An empty env sends no header at all, rather than one with an empty value.
        if (!env.empty()) {
            headers.emplace(protocol::kEnvironmentHeader, env);
        }
        auto r = engine.make_request(path, method, body, headers);
        return r ? *r : "request error: " + r.error().text;
    }
    JsonValue ask(HttpMethod method, std::string_view path, std::string_view body = {},
                  std::string_view env = "main") {
        // A failed request comes back as plain text and fails in parse, so tests that expect one
        // use raw.
        return parse(raw(method, path, body, env));
    }
    JsonValue get(std::string_view path, std::string_view body = {}) {
        return ask(HttpMethod::Get, path, body);
    }
    JsonValue post(std::string_view path, std::string_view body) {
        return ask(HttpMethod::Post, path, body);
    }
    JsonValue del(std::string_view path, std::string_view body = {}) {
        return ask(HttpMethod::Delete, path, body);
    }

    // Registers a user and answers its address ("0x" form).
    std::string user(const std::string& name, std::optional<std::string> address = std::nullopt) {
        std::string body = "{\"username\":" + json_str(name);
        if (address) {
            body += ",\"address\":" + json_str(*address);
        }
        auto a = post("/users", body + "}");
        EXPECT_EQ(text_of(member(a, "status")), "success") << a.to_compact();
        return text_of(member(member(a, "data"), "address"));
    }
    void sender(const std::string& name) {
        auto a = post("/defaults/sender", "{\"username\":" + json_str(name) + "}");
        EXPECT_EQ(text_of(member(a, "status")), "success") << a.to_compact();
    }
    // Adds a logic from its zorn manifest and answers its logic id text.
    std::string logic(const std::string& name, const manifest::Manifest& m) {
        auto a = post("/logics", add_body(name, "ZORN", velk::support::to_hex(m.zornize())));
        EXPECT_EQ(text_of(member(a, "status")), "success") << a.to_compact();
        return text_of(member(member(a, "data"), "logic_id"));
    }
    static std::string add_body(const std::string& name, const std::string& encoding,
                                const std::string& content) {
        return "{\"name\":" + json_str(name) + ",\"manifest\":{\"encoding\":" + json_str(encoding) +
               ",\"content\":" + json_str(content) + "}}";
    }
    Environment& env() {
        // Tests look inside between requests, when no guard is held.
        return const_cast<Environment&>(*(*engine.environment("main"))->read());
    }
};

// The error answer of the envelope.
inline JsonValue error_answer(const std::string& message) {
    return parse("{\"status\":\"error\",\"message\":" + json_str(message) + ",\"data\":null}");
}

// The data is pasted in as it stands, so it must already be valid JSON, with strings quoted.
inline JsonValue success_answer(const std::string& data_json) {
    return parse("{\"status\":\"success\",\"message\":null,\"data\":" + data_json + "}");
}

// Each state goes to the front, so modes {A, B} yield B, A, then the manifest's own elements.
inline manifest::Manifest with_state(manifest::Manifest m, std::vector<manifest::StateMode> modes) {
    for (auto mode : modes) {
        manifest::State s;
        s.mode = mode;
        m.elements.insert(m.elements.begin(), manifest::Element{s});
    }
    return m;
}

} // namespace ulvo::engine::testing
