/*
 * Builds command values for a table-driven bottom-up parser. For each reduction, reduce() looks up
 * the production, Parts checks its right side on the symbol stack against the grammar tables,
 * build() moves the needed values out, and finish() puts one new symbol in their place. After the
 * last reduction accept() takes the finished command off the stack. Mistakes in the user's line
 * come back as a LexicalError, while a disagreement between tables and stack ends in a fatal or
 * mismatch call. No state is kept between reductions except the stack itself.
 */
#include "velklab/parser/grammar.h"

#include <bit>
#include <limits>
#include <utility>

#include "support/fatal.h"
#include "velklab/parser/lab_grammar.h"

namespace velklab {

namespace {

using velk::ast::LexicalError;
using Entry = velk::parser::StackEntry<LabValue, Location>;

// The values double as alternative indices of LabValue: accept() compares value.index() with
// CommandKind. A change of order here must therefore be matched in LabValue and in the kind
// tables.
enum Kind : std::uint8_t {
    TokenKind_,
    CommandKind,
    TextKind,
    TextListKind,
    ParticipantKind,
    ParticipantListKind,
    CallerKind,
    GetPrefixKind,
    GetSuffixKind,
    SetPrefixKind,
    SetSuffixKind,
    WipePrefixKind,
    WipeSuffixKind,
    KeyElementKind,
    KeyElementListKind,
};

// The right side of one production, addressed by the position of each symbol in its form
// line; the entries stay on the stack until the builder has taken what it needs.
class Parts {
public:
    // `production` must already be in range, since it indexes the tables unchecked; reduce() sees
    // to that.
    Parts(LabSemantics::Symbols& symbols, std::uint16_t production,
          const std::optional<Location>& lookahead_start)
        : symbols_(symbols), form_(production_forms[production]) {
        const std::size_t n = production_summaries[production].length;
        // Must come before the subtraction below, which is unsigned and would wrap on a stack that
        // is too short.
        if (symbols.size() < n) {
            velk::parser::symbol_type_mismatch();
        }
        base_ = symbols.size() - n;
        const auto rhs = velk::parser::production_symbols(lab_grammar, production);
        // Checks from the top of the stack down. On a mismatch the wrong symbol and those above it
        // are dropped before the failure is reported. The loop form also copes with n == 0, where
        // an unsigned index counting down to zero would wrap.
        for (std::size_t i = n; i-- > 0;) {
            if (symbols[base_ + i].value.index() !=
                velk::parser::symbol_kind(lab_grammar, rhs[i])) {
                symbols.resize(base_ + i);
                velk::parser::symbol_type_mismatch();
            }
        }
        // An empty right side has no symbols to take a span from, so the location comes from the
        // stack and the lookahead instead.
        if (n == 0) {
            start_ = end_ = velk::parser::empty_span_location(symbols, lookahead_start);
        } else {
            // Copied, not referenced: finish() still needs the span after it has removed these
            // entries.
            start_ = symbols[base_].start;
            end_ = symbols.back().end;
        }
    }

    // Bit i of `present` tells whether this production contains the symbol at position i of the
    // form line. That lets one builder serve the productions with and without an optional clause
    // under the same position numbers.
    bool has(unsigned position) const { return (form_.present >> position & 1u) != 0; }

    // Moves the value out, so a position can be taken once; a second take would get a moved-from
    // value. T must be the alternative held, or std::get throws.
    template <class T> T take(unsigned position) {
        return std::move(std::get<T>(at(position).value));
    }
    std::string text(unsigned position) { return take<std::string>(position); }
    std::optional<std::string> optional_text(unsigned position) {
        // The presence test has to come first, because at() treats an absent position as fatal.
        return has(position) ? std::optional<std::string>(text(position)) : std::nullopt;
    }
    std::string token_text(unsigned position) { return take<Token>(position).text; }
    // Reads without moving, so the token can still be taken afterwards.
    TokenKind token_kind(unsigned position) { return std::get<Token>(at(position).value).kind; }
    LabValue take_value(unsigned position) { return std::move(at(position).value); }

    const Location& start() const { return start_; }

    // Replaces the right side with the new symbol.
    void finish(LabValue value) {
        // The builder's result no longer depends on these entries, so they can go before the new
        // symbol is pushed. Symbols below base_ belong to productions still open and stay
        // untouched.
        symbols_.resize(base_);
        symbols_.push_back({start_, std::move(value), end_});
    }

    // The command gets the span of the whole right side, from its first symbol to its last.
    Located<Cmd> command(Cmd::Value cmd) const { return {start_, end_, Cmd{std::move(cmd)}}; }

private:
    Entry& at(unsigned position) {
        if (!has(position)) {
            velk::support::fatal("symbol type mismatch");
        }
        // Counts the present symbols before `position` to get the offset on the stack. With
        // positions 0, 1, 3 and 5 present, position 3 masks down to bits 0 and 1, so it is entry
        // base_ + 2.
        const std::uint32_t below = form_.present & ((1u << position) - 1u);
        return symbols_[base_ + static_cast<std::size_t>(std::popcount(below))];
    }

    LabSemantics::Symbols& symbols_;
    const ProductionForm& form_;
    std::size_t base_ = 0;
    Location start_{};
    Location end_{};
};

LexicalError refuse(std::string text) {
    return LexicalError::parser_error(std::move(text));
}

// Any kind other than the three listed gives "logics", so another keyword accepted as a word needs
// its own case.
std::string keyword_text(TokenKind kind) {
    switch (kind) {
    case TokenKind::Get:
        return "get";
    case TokenKind::Set:
        return "set";
    case TokenKind::Users:
        return "users";
    default:
        return "logics";
    }
}

// Takes the list at position 0 and adds the element at position 1. The list is moved through each
// reduction, so a long one isn't copied for each element, and source order is kept.
template <class List> LabValue append_to(Parts& parts) {
    auto list = parts.take<List>(0);
    list.push_back(parts.take<typename List::value_type>(1));
    return list;
}

// Starts the list that append_to then extends.
template <class List> LabValue one_of(Parts& parts) {
    List list;
    list.push_back(parts.take<typename List::value_type>(0));
    return list;
}

// "default" and friends, for the get, set and wipe targets and fields.
template <class Target, class Alt> LabValue unit_of() {
    return Target{Alt{}};
}

// Works for a target that has an Other alternative; WipeSuffix has none.
template <class Target> LabValue other_of(Parts& parts) {
    return Target{typename Target::Other{parts.text(0)}};
}

// The grammar accepts the optional words in combinations that make no sense, and they are sorted
// out here. Positions 2, 3, 4 and 6 are 'from', 'manifest', 'velk' and the file path.
tl::expected<LabValue, LexicalError> compile(Parts& parts) {
    const bool from = parts.has(2);
    const bool manifest = parts.has(3);
    const bool velk = parts.has(4);
    const bool path = parts.has(6);
    const std::string at = parts.start().display();
    // The first failing check decides the message: 'from' with both 'manifest' and 'velk' but no
    // path reports the missing path, not the clash.
    if (from && !manifest && !velk) {
        return tl::unexpected(
            refuse("'from' specified, but neither 'manifest' nor 'velk' is provided at " + at));
    }
    if (from && !path) {
        return tl::unexpected(refuse("'from' specified, but 'filepath' is missing at " + at));
    }
    if (manifest && velk) {
        return tl::unexpected(
            refuse("Invalid: 'manifest' and 'velk' can't be used together at " + at));
    }
    Cmd::Compile c{parts.text(1), {}, {}};
    // Without a path the text is empty, so naming just 'manifest' leaves the command's manifest
    // empty.
    std::string text = path ? parts.text(6) : std::string();
    if (manifest) {
        c.manifest = std::move(text);
    } else if (velk) {
        c.velk = std::move(text);
    }
    return parts.command(std::move(c));
}

// Relies on the three command types having the same field names and on their form lines sharing
// positions. An absent participant clause leaves an empty list, while an absent sender becomes
// nullopt.
template <class C> Cmd::Value interaction(Parts& parts, std::optional<std::uint64_t> fuel) {
    C c;
    c.logic = parts.text(3);
    c.callsite = parts.text(5);
    c.calldata = parts.text(7);
    c.sender = parts.optional_text(10);
    if (parts.has(12)) {
        c.participants = parts.take<std::vector<Participant>>(12);
    }
    c.fuel = fuel;
    return c;
}

// The keyword, "invoke", "deploy" or "enlist", is one of the first three symbols.
tl::expected<LabValue, LexicalError> interact(Parts& parts) {
    std::optional<std::uint64_t> fuel;
    // An absent fuel clause stays nullopt and is not an error; a clause that is present must hold
    // a number that fits in 64 bits.
    if (parts.has(14)) {
        fuel = read_decimal(parts.text(14), std::numeric_limits<std::uint64_t>::max());
        if (!fuel) {
            return tl::unexpected(refuse("fuel value is not a valid number"));
        }
    }
    if (parts.has(0)) {
        return parts.command(interaction<Cmd::Invoke>(parts, fuel));
    }
    if (parts.has(1)) {
        return parts.command(interaction<Cmd::Deploy>(parts, fuel));
    }
    // Neither of the first two keywords is present, so the third one is.
    return parts.command(interaction<Cmd::Enlist>(parts, fuel));
}

tl::expected<LabValue, LexicalError> storage_key(Parts& parts) {
    // The limit of 255 makes the later cast to eight bits lossless: "255" is accepted, "256" is
    // refused.
    const auto slot = read_decimal(parts.text(1), 255);
    if (!slot) {
        return tl::unexpected(refuse("slot value is not a u8"));
    }
    std::optional<std::vector<StorageKeyElement>> keys;
    if (parts.has(2)) {
        keys = parts.take<std::vector<StorageKeyElement>>(2);
    }
    return parts.command(Cmd::StorageKey{static_cast<std::uint8_t>(*slot), std::move(keys)});
}

// Each filter clause may be missing on its own, and its absence is passed on as nullopt.
tl::expected<LabValue, LexicalError> get_events(Parts& parts) {
    EventsFilter filter{parts.optional_text(5), parts.optional_text(7), parts.optional_text(9),
                        std::nullopt};
    if (parts.has(12)) {
        filter.topics = parts.take<std::vector<std::string>>(12);
    }
    std::optional<GetSuffix> suffix;
    if (parts.has(3)) {
        // The field arrives as plain text in this form, so it becomes Other and not Sender or
        // Basefuel.
        suffix = GetSuffix{GetSuffix::Other{parts.text(3)}};
    }
    return parts.command(
        Cmd::Get{GetPrefix{GetPrefix::Events{std::move(filter)}}, std::move(suffix)});
}

// Without a level clause the level stays nullopt, which is distinct from the explicit level
// "none". An unknown level refuses the line with the message from try_from.
tl::expected<LabValue, LexicalError> participant(Parts& parts) {
    Participant p{parts.text(0), std::nullopt};
    if (parts.has(2)) {
        auto level = AccessLevel::try_from(parts.text(2));
        if (!level) {
            return tl::unexpected(refuse(std::move(level.error())));
        }
        p.second = std::move(*level);
    }
    return p;
}

// The keyword, "idx", "fld" or "key", is one of the first three symbols.
StorageKeyElement key_element(Parts& parts) {
    // The text sits at the same position whichever keyword is present, so it is taken once before
    // the choice.
    std::string text = parts.text(4);
    if (parts.has(0)) {
        return {StorageKeyElement::Arridx{std::move(text)}};
    }
    if (parts.has(1)) {
        return {StorageKeyElement::Clsfld{std::move(text)}};
    }
    return {StorageKeyElement::Mapkey{std::move(text)}};
}

// Runs the action of one production. `kind` is the value kind of the symbol being built; builders
// shared by several nonterminals use it to pick the result type, which must match that kind or the
// next reduction's check fails.
tl::expected<LabValue, LexicalError> build(Parts& parts, Builder builder, std::uint8_t kind) {
    switch (builder) {
    case Builder::pass:
        // Hands the value up unchanged, so the symbol on the right must already have the kind of
        // the one on the left.
        return parts.take_value(0);
    case Builder::users:
        return parts.command(Cmd::Users{});
    case Builder::logics:
        return parts.command(Cmd::Logics{});
    case Builder::engines:
        return parts.command(Cmd::Engines{});
    case Builder::get: {
        auto prefix = parts.take<GetPrefix>(1);
        std::optional<GetSuffix> suffix;
        if (parts.has(3)) {
            suffix = parts.take<GetSuffix>(3);
        }
        return parts.command(Cmd::Get{std::move(prefix), std::move(suffix)});
    }
    case Builder::get_events:
        return get_events(parts);
    case Builder::register_user:
        return parts.command(Cmd::Register{parts.text(1), parts.optional_text(3)});
    case Builder::errdecode:
        return parts.command(Cmd::ErrorDecode{parts.text(1), parts.optional_text(3)});
    case Builder::compile:
        return compile(parts);
    case Builder::interact:
        return interact(parts);
    case Builder::create:
        return parts.command(Cmd::Create{parts.text(1), parts.text(3), parts.optional_text(6)});
    case Builder::wipe: {
        auto prefix = parts.take<WipePrefix>(1);
        std::optional<WipeSuffix> suffix;
        if (parts.has(3)) {
            suffix = parts.take<WipeSuffix>(3);
        }
        return parts.command(Cmd::Wipe{std::move(prefix), std::move(suffix)});
    }
    case Builder::set: {
        auto prefix = parts.take<SetPrefix>(1);
        std::optional<SetSuffix> suffix;
        if (parts.has(3)) {
            suffix = parts.take<SetSuffix>(3);
        }
        return parts.command(Cmd::Set{std::move(prefix), std::move(suffix), parts.text(5)});
    }
    case Builder::storagekey:
        return storage_key(parts);
    case Builder::doc:
        // The keyword, "docencode" or "docdecode", is one of the first two symbols.
        if (parts.has(0)) {
            return parts.command(Cmd::DocEndec{parts.text(2), std::nullopt});
        }
        return parts.command(Cmd::DocEndec{std::nullopt, parts.text(2)});
    case Builder::observe:
        return parts.command(Cmd::ObserveStorageKey{parts.take<std::vector<std::string>>(1)});
    case Builder::grant: {
        // Both constraints are taken without a presence test, so a production using this builder
        // must contain them.
        auto caller = parts.take<CallerConstraint>(5);
        auto origin = parts.take<CallerConstraint>(9);
        return parts.command(Cmd::Grant{parts.text(12), parts.optional_text(14), std::move(caller),
                                        std::move(origin)});
    }
    case Builder::wipe_access:
        return parts.command(Cmd::WipeStorageMutate{parts.text(3), parts.optional_text(5)});
    case Builder::get_access:
        // Unlike wipe_access, the logic may be left out here.
        return parts.command(Cmd::GetStorageMutate{parts.optional_text(3), parts.optional_text(5)});
    case Builder::token_text:
        return parts.token_text(0);
    case Builder::keyword_word:
        // The word comes from the token's kind, not from its text.
        return keyword_text(parts.token_kind(0));
    case Builder::star:
        return std::string("*");
    case Builder::builtin_log:
        return std::string("builtin.Log");
    case Builder::trimmed_text:
        return trim_quotes(parts.token_text(0));
    case Builder::dot:
        return std::string(".");
    case Builder::empty:
        // Participant and text lists are the two that can start empty; an empty list of key
        // elements would need its own case, as it would get a text list here.
        if (kind == ParticipantListKind) {
            return std::vector<Participant>{};
        }
        return std::vector<std::string>{};
    case Builder::one:
        if (kind == ParticipantListKind) {
            return one_of<std::vector<Participant>>(parts);
        }
        if (kind == KeyElementListKind) {
            return one_of<std::vector<StorageKeyElement>>(parts);
        }
        return one_of<std::vector<std::string>>(parts);
    case Builder::append:
        if (kind == ParticipantListKind) {
            return append_to<std::vector<Participant>>(parts);
        }
        if (kind == KeyElementListKind) {
            return append_to<std::vector<StorageKeyElement>>(parts);
        }
        return append_to<std::vector<std::string>>(parts);
    case Builder::participant:
        return participant(parts);
    case Builder::any:
        return CallerConstraint{CallerConstraint::Any{}};
    case Builder::caller_set:
        return CallerConstraint{CallerConstraint::Set{parts.take<std::vector<std::string>>(0)}};
    case Builder::default_target:
        // Kinds other than get and set fall through to the wipe target, so a further target type
        // must be tested before that return.
        if (kind == GetPrefixKind) {
            return unit_of<GetPrefix, GetPrefix::Default>();
        }
        if (kind == SetPrefixKind) {
            return unit_of<SetPrefix, SetPrefix::Default>();
        }
        return unit_of<WipePrefix, WipePrefix::Default>();
    case Builder::other_target:
        if (kind == GetPrefixKind) {
            return other_of<GetPrefix>(parts);
        }
        if (kind == SetPrefixKind) {
            return other_of<SetPrefix>(parts);
        }
        return other_of<WipePrefix>(parts);
    case Builder::users_target:
        return unit_of<WipePrefix, WipePrefix::Users>();
    case Builder::logics_target:
        return unit_of<WipePrefix, WipePrefix::Logics>();
    case Builder::sender_field:
        // Same pattern for fields: get, then set, and wipe as the remaining kind.
        if (kind == GetSuffixKind) {
            return unit_of<GetSuffix, GetSuffix::Sender>();
        }
        if (kind == SetSuffixKind) {
            return unit_of<SetSuffix, SetSuffix::Sender>();
        }
        return unit_of<WipeSuffix, WipeSuffix::Sender>();
    case Builder::basefuel_field:
        if (kind == GetSuffixKind) {
            return unit_of<GetSuffix, GetSuffix::Basefuel>();
        }
        // Wipe has no basefuel field, so set is the one kind left.
        return unit_of<SetSuffix, SetSuffix::Basefuel>();
    case Builder::other_field:
        if (kind == GetSuffixKind) {
            return other_of<GetSuffix>(parts);
        }
        return other_of<SetSuffix>(parts);
    case Builder::key_element:
        return key_element(parts);
    }
    // The cases above all return, so this is reached only by a builder value without a case.
    velk::support::fatal("invalid reduction index");
}

} // namespace

// Accepts one leading '+' and leading zeros, so "+007" gives 7. An empty text, a lone "+", a
// second sign, a space or another non-digit gives nullopt, and so does a number above `max`, which
// is itself allowed.
std::optional<std::uint64_t> read_decimal(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(ch - '0');
        // Tests before multiplying, so the value can't overflow. With max 255 and value 25, digit
        // 5 passes since 25 is not above 250 / 10, but digit 6 fails since 249 / 10 is 24. `max`
        // must be at least 9, or max - digit could wrap.
        if (value > (max - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// Strips quotes only when both ends have one, and then removes the whole run at each end: ""ab""
// becomes ab, while "ab stays as it is. Quotes inside the text are kept, and a lone quote is too
// short to be trimmed.
std::string trim_quotes(std::string text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        return text;
    }
    const std::size_t first = text.find_first_not_of('"');
    // The text consists of quotes alone; without this return the substr below would start past the
    // end and throw.
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of('"');
    return text.substr(first, last - first + 1);
}

tl::expected<void, LabSemantics::UserError>
LabSemantics::reduce(std::string_view, std::uint16_t production,
                     const std::optional<Location>& lookahead_start, Symbols& symbols) {
    // The number indexes several tables below, so it is checked before the first use.
    if (production >= production_count) {
        velk::support::fatal("invalid reduction index " + std::to_string(production));
    }
    Parts parts(symbols, production, lookahead_start);
    const std::uint8_t kind = nonterminal_kinds[production_summaries[production].nonterminal];
    auto value = build(parts, production_forms[production].builder, kind);
    // On a refusal finish() is not called: the right side stays on the stack with some of its
    // values already moved out, so parsing can't simply carry on from it.
    if (!value) {
        return tl::unexpected(std::move(value.error()));
    }
    parts.finish(std::move(*value));
    return {};
}

// Expects the finished command on top of the stack and removes that one symbol. The value is moved
// out before the pop, which destroys the entry.
LabSemantics::Result LabSemantics::accept(Symbols& symbols) {
    if (symbols.empty() || symbols.back().value.index() != CommandKind) {
        velk::parser::symbol_type_mismatch();
    }
    Result out = std::move(std::get<Located<Cmd>>(symbols.back().value));
    symbols.pop_back();
    return out;
}

} // namespace velklab
