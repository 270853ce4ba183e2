/*
 * Turns JSON text into a `JsonValue` tree and writes such a tree back out. Reading picks a branch
 * from the next character and calls itself for nested items and members, with the reader's depth
 * budget bounding the recursion. Each branch builds its result locally and assigns `out` last, so
 * a failed read leaves `out` as it was. Writing visits the held alternative and recurses the same
 * way, stopping at the first number the writer refuses.
 */
#include "support/json_value.h"

namespace velk::support {

JsonResult<void> JsonRead<JsonValue>::read(JsonReader& r, JsonValue& out) {
    const int c = r.peek();
    switch (c) {
    case -1:
        return json_fail(r.peek_error("EOF while parsing a value"));
    case 'n':
        // `read_literal_rest` expects the first letter to be consumed already, while `read_bool`
        // below starts from the unread `t` or `f`.
        r.eat();
        if (auto e = r.read_literal_rest("ull"); !e) {
            return e;
        }
        out = JsonValue();
        return {};
    case 't':
    case 'f': {
        auto b = r.read_bool();
        if (!b) {
            return json_fail(std::move(b.error()));
        }
        out = JsonValue(*b);
        return {};
    }
    case '"': {
        std::string s;
        if (auto e = r.read_string_into(s); !e) {
            return e;
        }
        out = JsonValue(std::move(s));
        return {};
    }
    case '[': {
        if (auto e = r.enter(); !e) {
            return e;
        }
        JsonValue::Array items;
        bool first = true;
        for (;;) {
            auto more = r.next_element(first);
            if (!more) {
                // Each exit after a successful `enter` gives the depth unit back exactly once; a
                // missed `leave` would shrink the budget for the rest of the input.
                r.leave();
                return json_fail(std::move(more.error()));
            }
            if (!*more) {
                break;
            }
            items.emplace_back();
            if (auto v = read(r, items.back()); !v) {
                r.leave();
                return v;
            }
        }
        // `next_element` has seen the closing bracket but not consumed it; `end_array` does that.
        r.leave();
        if (auto e = r.end_array(); !e) {
            return e;
        }
        out = JsonValue(std::move(items));
        return {};
    }
    case '{': {
        if (auto e = r.enter(); !e) {
            return e;
        }
        JsonValue::Object members;
        std::string key;
        bool first = true;
        for (;;) {
            auto more = r.next_key(key, first);
            if (!more) {
                r.leave();
                return json_fail(std::move(more.error()));
            }
            if (!*more) {
                break;
            }
            JsonValue v;
            if (auto e = r.colon(); !e) {
                r.leave();
                return e;
            }
            if (auto e = read(r, v); !e) {
                r.leave();
                return e;
            }
            // `key` is copied here because `next_key` fills the same string again. A repeated key
            // keeps the last value: `{"a":1,"a":2}` gives `a` = 2.
            members.insert_or_assign(key, std::move(v));
        }
        r.leave();
        if (auto e = r.end_object(); !e) {
            return e;
        }
        out = JsonValue(std::move(members));
        return {};
    }
    default:
        // The character is only peeked, as `read_number_rest` needs the sign or first digit still
        // unread.
        if (c == '-' || (c >= '0' && c <= '9')) {
            auto n = r.read_number_rest();
            if (!n) {
                return json_fail(std::move(n.error()));
            }
            out = JsonValue(*n);
            return {};
        }
        return json_fail(r.peek_error("expected value"));
    }
}

JsonResult<JsonValue> parse_json_value(std::string_view text) {
    // The whole text must be one value: `1 2` reads the 1, then fails with "trailing characters".
    return json_from_text<JsonValue>(text);
}

bool JsonValue::write(JsonWriter& w) const {
    struct Visit {
        JsonWriter& w;
        bool operator()(std::nullptr_t) const {
            w.null();
            return true;
        }
        bool operator()(bool b) const {
            w.boolean(b);
            return true;
        }
        bool operator()(const JsonNumber& n) const {
            // The kind selects the writer overload, so an integer 1 stays `1` and a floating point
            // 1 is written `1.0`.
            switch (n.kind) {
            case JsonNumber::Kind::U64:
                w.number(n.u);
                return true;
            case JsonNumber::Kind::I64:
                w.number(n.i);
                return true;
            case JsonNumber::Kind::F64:
                break;
            }
            return w.number(n.f);
        }
        bool operator()(const std::string& s) const {
            w.string(s);
            return true;
        }
        bool operator()(const Array& a) const {
            w.begin_array();
            for (const auto& item : a) {
                if (!item.write(w)) {
                    // What was already written stays in the output, with the array left unclosed.
                    return false;
                }
            }
            w.end_array();
            return true;
        }
        bool operator()(const Object& o) const {
            w.begin_object();
            // Members come out in key order, not input order: `b` read before `a` is written after
            // it.
            for (const auto& [k, v] : o) {
                w.key(k);
                if (!v.write(w)) {
                    return false;
                }
            }
            w.end_object();
            return true;
        }
    };
    return std::visit(Visit{w}, value_);
}

std::string JsonValue::to_compact() const {
    std::string out;
    JsonWriter w(out);
    write(w);
    return out;
}

} // namespace velk::support
