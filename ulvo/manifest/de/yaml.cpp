// The YAML reader: events collected with libyaml, and the value readers over them.

#include "ulvo/manifest/de/yaml.h"

#include <unordered_map>

#include <yaml.h>

#include "support/unicode.h"
#include "ulvo/manifest/de/yaml_scalar.h"

namespace ulvo::manifest {

namespace {

using Type = YamlEvent::Type;
using Style = YamlEvent::Style;
using Tag = YamlEvent::Tag;

// Marks keep libyaml's zero-based line and column; one is added only when an error is printed.
YamlMark mark_of(const yaml_mark_t& m) {
    return {m.index, m.line, m.column};
}

// Sorts a resolved tag into the classes the readers tell apart. For example, `!!int` arrives as
// "tag:yaml.org,2002:int" and gives Int, `!thing` gives Local, and a core name outside the five
// below, such as "set", gives Other.
Tag tag_of(const yaml_char_t* tag) {
    if (tag == nullptr) {
        return Tag::None;
    }
    const std::string_view t(reinterpret_cast<const char*>(tag));
    constexpr std::string_view core = "tag:yaml.org,2002:";
    if (t.substr(0, core.size()) == core) {
        const auto name = t.substr(core.size());
        if (name == "null") {
            return Tag::Null;
        }
        if (name == "bool") {
            return Tag::Bool;
        }
        if (name == "int") {
            return Tag::Int;
        }
        if (name == "float") {
            return Tag::Float;
        }
        if (name == "str") {
            return Tag::Str;
        }
        return Tag::Other;
    }
    return !t.empty() && t[0] == '!' ? Tag::Local : Tag::Other;
}

Style style_of(yaml_scalar_style_t s) {
    switch (s) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
        return Style::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
        return Style::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE:
        return Style::Literal;
    case YAML_FOLDED_SCALAR_STYLE:
        return Style::Folded;
    default:
        return Style::Plain;
    }
}

YamlReadError parser_failure(const yaml_parser_t& p) {
    YamlMark problem = mark_of(p.problem_mark);
    // A reader error, such as a malformed byte sequence, carries a byte offset instead of a
    // problem mark. Line and column stay 0 so that the message falls back to "at position N".
    if (p.error == YAML_READER_ERROR) {
        problem = YamlMark{p.problem_offset, 0, 0};
    }
    return YamlReadError::parse(p.problem != nullptr ? p.problem : "YAML parse error", problem,
                                p.context != nullptr ? p.context : "", mark_of(p.context_mark));
}

// Owns one libyaml parser for its whole life. libyaml reads from the caller's buffer without
// copying it, so the input must outlive this object. Copying is deleted because two copies would
// release the same libyaml buffers.
class Parser {
public:
    explicit Parser(std::string_view input) {
        yaml_parser_initialize(&p_);
        yaml_parser_set_input_string(&p_, reinterpret_cast<const unsigned char*>(input.data()),
                                     input.size());
        // With the encoding set, libyaml does not try to detect one from a byte order mark.
        yaml_parser_set_encoding(&p_, YAML_UTF8_ENCODING);
    }
    ~Parser() { yaml_parser_delete(&p_); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // The next event, or false with the parser's failure.
    bool next(yaml_event_t& ev) { return yaml_parser_parse(&p_, &ev) != 0; }
    const yaml_parser_t& raw() const { return p_; }

private:
    yaml_parser_t p_;
};

// Mappings and sequences may nest this deep, skipped values included. libyaml's work for
// each token grows with the flow nesting, so deeper input is refused while it is parsed.
constexpr std::size_t kNestingLimit = 512;

// Releases the event on each way out of a loop pass, `continue` and `return` included. Create it
// only after a successful `next`.
struct EventGuard {
    yaml_event_t& ev;
    ~EventGuard() { yaml_event_delete(&ev); }
};

// Collects the first document's events. Returns false when the input held no document.
// Sets `ended` once the first document's end has been read.
void collect(Parser& parser, YamlDocument& doc, bool& ended) {
    ended = false;
    // Maps an anchor name to the index of its event. A repeated name overwrites the earlier entry,
    // so an alias means the latest anchor before it.
    std::unordered_map<std::string, std::uint32_t> anchors;
    // Indexes of the starts still waiting for their end. They are indexes and not pointers because
    // `events` reallocates as it grows.
    std::vector<std::uint32_t> open;
    bool in_document = false;
    // Must run before the event is pushed, since the current size of `events` is the index that
    // event will get.
    auto anchor = [&](const yaml_char_t* name) {
        if (name != nullptr) {
            anchors[reinterpret_cast<const char*>(name)] =
                static_cast<std::uint32_t>(doc.events.size());
        }
    };
    for (;;) {
        yaml_event_t raw;
        if (!parser.next(raw)) {
            // The failure is stored beside the events collected so far instead of being returned.
            // Readers can still work through those events and meet the failure only when they run
            // past them.
            doc.failure = parser_failure(parser.raw());
            return;
        }
        EventGuard guard{raw};
        YamlEvent ev;
        ev.mark = mark_of(raw.start_mark);
        switch (raw.type) {
        case YAML_STREAM_START_EVENT:
        case YAML_NO_EVENT:
            continue;
        case YAML_STREAM_END_EVENT:
            // A stream without a document still gets one Empty event, so that the root reader has
            // a node to read: a null for an optional, an empty list for a sequence.
            if (!in_document) {
                ev.type = Type::Empty;
                doc.events.push_back(ev);
            }
            ended = true;
            return;
        case YAML_DOCUMENT_START_EVENT:
            in_document = true;
            continue;
        case YAML_DOCUMENT_END_EVENT:
            // Stopping here leaves the parser just behind the first document, where
            // read_yaml_document looks for anything that follows.
            ended = true;
            return;
        case YAML_ALIAS_EVENT: {
            // A collection's anchor is registered at its start, so an alias inside its own node,
            // as in `&a [*a]`, resolves as well. The jump count and the nesting budget bound such
            // a loop when it is read.
            auto it = anchors.find(reinterpret_cast<const char*>(raw.data.alias.anchor));
            if (it == anchors.end()) {
                doc.failure = YamlReadError::at(YamlReadError::Kind::UnknownAnchor, ev.mark);
                return;
            }
            ev.type = Type::Alias;
            ev.link = it->second;
            doc.events.push_back(ev);
            continue;
        }
        case YAML_SCALAR_EVENT: {
            const auto& s = raw.data.scalar;
            ev.type = Type::Scalar;
            ev.style = style_of(s.style);
            // A plain scalar without tag resolves by its text; "!" makes it a text.
            ev.tag = tag_of(s.tag);
            // The text is kept as an offset and a size because `texts` may reallocate while
            // collecting. With 5 bytes stored, the scalar `abc` gets begin 5 and size 3.
            ev.text_begin = static_cast<std::uint32_t>(doc.texts.size());
            ev.text_size = static_cast<std::uint32_t>(s.length);
            doc.texts.append(reinterpret_cast<const char*>(s.value), s.length);
            anchor(s.anchor);
            doc.events.push_back(ev);
            continue;
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
            // Checked before the push: 512 collections may be open at once, and the start of the
            // 513th is refused.
            if (open.size() == kNestingLimit) {
                doc.failure = YamlReadError::at(YamlReadError::Kind::RecursionLimit, ev.mark);
                return;
            }
            const bool seq = raw.type == YAML_SEQUENCE_START_EVENT;
            ev.type = seq ? Type::SequenceStart : Type::MappingStart;
            ev.tag = tag_of(seq ? raw.data.sequence_start.tag : raw.data.mapping_start.tag);
            anchor(seq ? raw.data.sequence_start.anchor : raw.data.mapping_start.anchor);
            open.push_back(static_cast<std::uint32_t>(doc.events.size()));
            doc.events.push_back(ev);
            continue;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
            ev.type = raw.type == YAML_SEQUENCE_END_EVENT ? Type::SequenceEnd : Type::MappingEnd;
            if (!open.empty()) {
                // Links the start to the index its end event is about to take. For `[a, b]` the
                // start is event 0 and the end is event 3, so events[0].link becomes 3. An end can
                // never be event 0, which leaves 0 free to mean that the end was not read.
                doc.events[open.back()].link = static_cast<std::uint32_t>(doc.events.size());
                open.pop_back();
            }
            doc.events.push_back(ev);
            continue;
        }
    }
}

bool valid_text(const YamlReader& y, const YamlEvent& e) {
    return velk::support::is_valid_utf8(y.text(e));
}

} // namespace

// ---- Reader state --------------------------------------------------------------------

const YamlEvent* YamlReader::peek_node() const {
    const YamlEvent* ev = peek();
    // One step is enough: anchors are recorded only for scalars, sequences and mappings, so a link
    // never leads to another alias. No jump is counted here; that happens when `node` reads the
    // alias.
    if (ev != nullptr && ev->type == Type::Alias) {
        return &doc_.events[ev->link];
    }
    return ev;
}

YamlResult<void> YamlReader::jump(const YamlEvent& alias) {
    // Each jump counts the events it reads again, so aliases cannot multiply the work or
    // the size of what is built beyond the limit.
    const YamlEvent& target = doc_.events[alias.link];
    const bool compound = target.type == Type::SequenceStart || target.type == Type::MappingStart;
    std::uint64_t span = 1;
    if (compound) {
        // Counts both the start and the end: a target from event 2 to event 6 costs 5. A target
        // whose end was not read counts up to the last collected event.
        span = target.link != 0 ? target.link - alias.link + 1 : doc_.events.size() - alias.link;
    }
    jumps_ += span;
    // The sum runs over the reader's whole life. With 10 events the limit is 1000, so a target of
    // 5 events can be followed 200 times and the next jump fails. Aliases inside a target are
    // charged separately when they are read.
    if (jumps_ > kJumpsPerEvent * doc_.events.size()) {
        return tl::unexpected(YamlReadError::of(YamlReadError::Kind::RepetitionLimit));
    }
    return {};
}

YamlResult<void> YamlReader::skip() {
    // An alias is a single event, so taking it already skips it, at no cost in jumps.
    const YamlEvent* ev = take();
    if (ev == nullptr) {
        return tl::unexpected(past_end());
    }
    if (ev->type == Type::SequenceStart || ev->type == Type::MappingStart) {
        // The input broke off inside this node. Moving to the end makes later reads report the
        // same failure instead of reading the node's children as siblings.
        if (ev->link == 0) {
            pos_ = doc_.events.size();
            return tl::unexpected(past_end());
        }
        pos_ = ev->link + 1;
    }
    return {};
}

YamlResult<void> YamlReader::enter(const YamlEvent& start) {
    // Allows 128 levels at once and refuses the 129th. Each success must be paired with one
    // `leave()`; a refusal takes nothing and needs none. Input nested deeper than this, up to the
    // collecting limit, can still be skipped.
    if (budget_ <= 0) {
        return tl::unexpected(YamlReadError::at(YamlReadError::Kind::RecursionLimit, start.mark));
    }
    --budget_;
    return {};
}

YamlReadError YamlReader::past_end() const {
    // A stored failure explains why the events ran out, so it goes before the plain end of input.
    // It is copied because several readers may ask for it.
    if (doc_.failure) {
        return *doc_.failure;
    }
    return YamlReadError::of(YamlReadError::Kind::EndOfInput);
}

YamlResult<std::string> YamlReader::describe(const YamlEvent& e) const {
    switch (e.type) {
    case Type::SequenceStart:
        return "sequence";
    case Type::MappingStart:
        return "map";
    case Type::Empty:
        return "unit value";
    default:
        break;
    }
    const auto t = text(e);
    // Tested before the tag cases, because those put the text itself into the message.
    if (!velk::support::is_valid_utf8(t)) {
        return "byte array";
    }
    auto mismatch = [&](std::string_view expected) {
        return tl::unexpected(YamlReadError::invalid_value(describe_string(t), expected));
    };
    switch (e.tag) {
    case Tag::None:
        // Only a plain scalar is classified by its text: `12` is described as a number, while
        // `"12"` in quotes stays a string.
        if (e.style == Style::Plain) {
            return classify_plain(t).describe(t);
        }
        return describe_string(t);
    case Tag::Null:
        // An empty text under a null tag is a mismatch, the same rule that read_null applies.
        if (null_word(t) && !t.empty()) {
            return "unit value";
        }
        return mismatch("null");
    case Tag::Bool: {
        const int b = bool_word(t);
        if (b < 0) {
            return mismatch("a boolean");
        }
        return b ? "boolean `true`" : "boolean `false`";
    }
    case Tag::Int: {
        const auto c = classify_plain(t);
        if (c.kind != PlainScalar::Kind::Int) {
            return mismatch("an integer");
        }
        return c.describe(t);
    }
    case Tag::Float: {
        // Built by hand because the tag has already settled the class; float_form only checks the
        // text and fills in the number.
        PlainScalar c;
        c.kind = PlainScalar::Kind::Float;
        if (!float_form(t, c.number)) {
            return mismatch("a float");
        }
        return c.describe(t);
    }
    default:
        return describe_string(t);
    }
}

YamlReadError YamlReader::invalid_type(const YamlEvent& e, std::string_view expected) const {
    // A tag that its own text contradicts is the more basic error and replaces the type message.
    // For example, `!!int abc` read as a flag reports an invalid value that expected an integer,
    // not a missing boolean.
    auto found = describe(e);
    if (!found) {
        return std::move(found.error());
    }
    return YamlReadError::invalid_type(*found, expected);
}

// ---- Value readers -------------------------------------------------------------------

namespace detail {

// Gives the next key, or false once the mapping's end has been taken, which leaves the position
// just past the mapping. After each true the caller must read or skip exactly one value before
// asking again, or that value would be taken for a key.
YamlResult<bool> YamlEntries::next_key(std::string_view& key) {
    const YamlEvent* ev = y_.peek();
    if (ev == nullptr) {
        return tl::unexpected(y_.past_end());
    }
    if (ev->type == Type::MappingEnd) {
        y_.take();
        return false;
    }
    // Reading through `node` lets a key be an alias and locates a bad key at its own position.
    auto r = y_.node([&](const YamlEvent& k) -> YamlResult<void> {
        if (k.type != Type::Scalar && k.type != Type::Empty) {
            return tl::unexpected(y_.invalid_type(k, "field identifier"));
        }
        if (!valid_text(y_, k)) {
            return tl::unexpected(YamlReadError::invalid_type("byte array", "field identifier"));
        }
        // Points into the document's text store, so it stays valid while the document lives.
        // read_value uses it as the path step of the value.
        key_ = y_.text(k);
        return {};
    });
    if (!r) {
        return tl::unexpected(std::move(r.error()));
    }
    key = key_;
    return true;
}

// Takes any scalar by its text, whatever its style or tag: `5`, `true` and `"x"` give the strings
// 5, true and x. An empty node gives an empty string.
YamlResult<void> read_text(YamlReader& y, std::string& out) {
    return y.node([&](const YamlEvent& ev) -> YamlResult<void> {
        if (ev.type == Type::Empty) {
            out.clear();
            return {};
        }
        if (ev.type != Type::Scalar) {
            return tl::unexpected(y.invalid_type(ev, "a string"));
        }
        if (!valid_text(y, ev)) {
            return tl::unexpected(YamlReadError::invalid_type("byte array", "a string"));
        }
        out.assign(y.text(ev));
        return {};
    });
}

namespace {
// A plain scalar (untagged or with `tag`), or a literal block with `tag`.
bool typed_scalar(const YamlEvent& ev, Tag tag) {
    if (ev.type != Type::Scalar) {
        return false;
    }
    if (ev.style == Style::Plain) {
        // Quoted and folded scalars never pass, so `"true"` is not a flag, and neither is `!!str
        // true`.
        return ev.tag == Tag::None || ev.tag == tag;
    }
    return ev.style == Style::Literal && ev.tag == tag;
}
} // namespace

YamlResult<void> read_flag(YamlReader& y, bool& out) {
    return y.node([&](const YamlEvent& ev) -> YamlResult<void> {
        // A wrong kind of node and a wrong word both fall through to the error below, with `out`
        // untouched.
        if (typed_scalar(ev, Tag::Bool)) {
            if (const int b = bool_word(y.text(ev)); b >= 0) {
                out = b == 1;
                return {};
            }
        }
        return tl::unexpected(y.invalid_type(ev, "a boolean"));
    });
}

YamlResult<void> read_unsigned(YamlReader& y, std::uint64_t max, std::string_view name,
                               std::uint64_t& out) {
    return y.node([&](const YamlEvent& ev) -> YamlResult<void> {
        if (typed_scalar(ev, Tag::Int)) {
            const auto t = y.text(ev);
            std::uint64_t v = 0;
            if (classify_plain(t).as_u64(v)) {
                // The value is parsed at 64 bits and then held against the target's maximum, which
                // lets the caller narrow it without loss. With a maximum of 255, `300` is an
                // invalid value rather than an invalid type.
                if (v > max) {
                    return tl::unexpected(
                        YamlReadError::invalid_value("integer `" + std::to_string(v) + "`", name));
                }
                out = v;
                return {};
            }
        }
        return tl::unexpected(y.invalid_type(ev, name));
    });
}

YamlResult<bool> read_null(YamlReader& y) {
    // Only peeks, because a node that is not null must stay in place for the reader of the actual
    // value.
    const YamlEvent* ev = y.peek_node();
    if (ev == nullptr) {
        return tl::unexpected(y.past_end());
    }
    const auto t = y.text(*ev);
    // The word counts only when plain and untagged: `"null"` and `!!str null` are texts.
    const bool null =
        ev->type == Type::Empty || (ev->type == Type::Scalar && ev->tag == Tag::None &&
                                    ev->style == Style::Plain && null_word(t));
    const bool tagged = ev->type == Type::Scalar && ev->tag == Tag::Null;
    if (!null && !tagged) {
        return false;
    }
    // Takes the node through `node` even though it is already known, so that an alias is charged
    // and an error is located.
    auto r = y.node([&](const YamlEvent&) -> YamlResult<void> {
        if (tagged && (t.empty() || !null_word(t))) {
            return tl::unexpected(YamlReadError::invalid_value(describe_string(t), "null"));
        }
        return {};
    });
    if (!r) {
        return tl::unexpected(std::move(r.error()));
    }
    return true;
}

YamlResult<void> read_sequence(YamlReader& y, const std::function<YamlResult<void>()>& item) {
    return y.node([&](const YamlEvent& ev) -> YamlResult<void> {
        // A key with nothing after it, as in `items:`, reads as an empty list.
        if (YamlReader::empty_node(ev)) {
            return {};
        }
        if (ev.type != Type::SequenceStart) {
            return tl::unexpected(y.invalid_type(ev, "a sequence"));
        }
        if (auto e = y.enter(ev); !e) {
            return e;
        }
        for (std::size_t i = 0;; ++i) {
            const YamlEvent* next = y.peek();
            // The events stopped before the sequence's end. The level is given back on this path
            // too, as on every exit after `enter`.
            if (next == nullptr) {
                y.leave();
                return tl::unexpected(y.past_end());
            }
            if (next->type == Type::SequenceEnd) {
                y.take();
                break;
            }
            // The step lives for one pass only, and `under` restores the outer path before it goes
            // away. `item` must read exactly one node, or the index and the position drift apart.
            const NodePath step{&y.path(), {}, i};
            if (auto r = y.under(step, item); !r) {
                y.leave();
                return r;
            }
        }
        y.leave();
        return {};
    });
}

} // namespace detail

// ---- The document --------------------------------------------------------------------

YamlResult<void> read_yaml_document(std::string_view input,
                                    const std::function<YamlResult<void>(YamlReader&)>& read_root) {
    Parser parser(input);
    YamlDocument doc;
    bool ended = false;
    // A failure is not returned yet. The root is read from the events before it, so a type error
    // early in the input is reported ahead of a syntax error further down.
    collect(parser, doc, ended);
    {
        YamlReader reader(doc);
        if (auto r = read_root(reader); !r) {
            return r;
        }
    }
    // Needed even when the root was read completely, since the input may break after it. It must
    // also precede the next parser call: after an error libyaml reports success with no event,
    // which would pass below as a proper end.
    if (doc.failure) {
        return tl::unexpected(*doc.failure);
    }
    yaml_event_t raw;
    // Whatever follows the first document is refused with this one error, even text that libyaml
    // cannot parse.
    if (!parser.next(raw)) {
        return tl::unexpected(YamlReadError::of(YamlReadError::Kind::MoreThanOneDocument));
    }
    EventGuard guard{raw};
    // An input without a document has already had its stream end read by `collect`; libyaml then
    // gives no event, which is accepted too.
    if (raw.type != YAML_STREAM_END_EVENT && raw.type != YAML_NO_EVENT) {
        return tl::unexpected(YamlReadError::of(YamlReadError::Kind::MoreThanOneDocument));
    }
    return {};
}

} // namespace ulvo::manifest
