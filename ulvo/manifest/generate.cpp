// Building a manifest from the compiler's result.

#include <spdlog/logger.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "parser/ast/text.h"
#include "support/fatal.h"
#include "support/log/log.h"
#include "support/ordered_queue.h"
#include "ulvo/manifest/json_form.h"
#include "ulvo/manifest/manifest.h"

namespace ulvo::manifest {

namespace {

constexpr std::string_view kTarget = "ulvo_manifest::manifest";
constexpr std::string_view kUnresolved = "VAR_TYPE_ERROR";

std::string method_key(std::string_view class_name, unsigned code) {
    return fmt::format("{}_{}", class_name, code);
}

void append_shifted(std::vector<Position>& out, const std::vector<std::uint64_t>* indices,
                    Position first) {
    if (indices) {
        for (auto i : *indices) {
            out.push_back(i + first);
        }
    }
}

std::vector<Position> shifted(const std::vector<std::uint64_t>* indices, Position first) {
    std::vector<Position> out;
    if (indices) {
        out.reserve(indices->size());
    }
    append_shifted(out, indices, first);
    return out;
}

const std::vector<std::uint64_t>* lookup(const codegen::output::NumberLists& table,
                                         const std::string& key) {
    auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

class Builder {
public:
    Builder(const Manifest& m) : m_(m) {}

    // Fields numbered by position; a type left unresolved or a slot past 255 is refused.
    tl::expected<std::vector<UlvoTypeField>, UlvoError>
    fields(const std::vector<codegen::output::Field>& in) const {
        if (in.size() > 256) {
            return tl::unexpected(UlvoError::ManifestError("integer overflow"));
        }
        std::vector<UlvoTypeField> out;
        out.reserve(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            auto f = field(static_cast<std::uint8_t>(i), in[i].name, in[i].ty);
            if (!f) {
                return tl::unexpected(std::move(f.error()));
            }
            out.push_back(std::move(*f));
        }
        return out;
    }

    tl::expected<std::vector<UlvoTypeField>, UlvoError>
    state_fields(const std::vector<codegen::output::StateField>& in) const {
        std::vector<UlvoTypeField> out;
        out.reserve(in.size());
        for (const auto& sf : in) {
            auto f = field(sf.slot, sf.name, sf.ty);
            if (!f) {
                return tl::unexpected(std::move(f.error()));
            }
            out.push_back(std::move(*f));
        }
        return out;
    }

    tl::expected<UlvoTypeField, UlvoError> field(std::uint8_t slot, const std::string& name,
                                                 const velk::ast::VarType& ty) const {
        auto text = m_.classify(ty);
        if (text.find(kUnresolved) != std::string::npos) {
            return tl::unexpected(
                UlvoError::ManifestError(fmt::format("unresolved type of {}: {}", name, text)));
        }
        return UlvoTypeField{slot, name, std::move(text)};
    }

private:
    const Manifest& m_;
};

std::string_view default_mode(Version version) {
    switch (version) {
    case Version::V0_3_2:
        return "readonly";
    case Version::V0_4_0:
    case Version::V0_5_0:
        return "static";
    default:
        return "pure";
    }
}

} // namespace

ClassIdsByName class_ids_by_name(const std::map<std::uint64_t, codegen::output::Class>& classes) {
    ClassIdsByName out;
    for (const auto& [id, c] : classes) {
        out.try_emplace(c.name, id);
    }
    return out;
}

tl::expected<void, UlvoError>
update_method_ptr_map(std::map<std::string, Position, std::less<>>& method_ptrs,
                      const std::map<std::uint64_t, codegen::output::Class>& classes,
                      const ClassIdsByName& by_name, const Routine& routine, Position position) {
    auto log = velk::log::logger(kTarget);
    if (log->should_log(spdlog::level::trace)) {
        std::string table = "{";
        for (const auto& [id, c] : classes) {
            table += fmt::format("{}{}: {}", table.size() > 1 ? ", " : "", id, c.debug());
        }
        table += "}";
        log->trace("{}", routine.debug());
        log->trace("{}", table);
    }
    if (auto id = by_name.find(routine.class_); id != by_name.end()) {
        for (const auto& [name, code] : classes.at(id->second).methods) {
            if (name == routine.name) {
                auto it = method_ptrs.find(method_key(routine.class_, code.value));
                if (it != method_ptrs.end()) {
                    it->second = position;
                }
                return {};
            }
        }
    }
    // The compiler lists every method routine under its class.
    return tl::unexpected(UlvoError::CompilerError(fmt::format(
        "method {} of class {} is not in the compiled classes", routine.name, routine.class_)));
}

// Not in the unnamed namespace: the taker's parts hold one.
namespace making {

// All of a manifest that its routines' code does not give: the elements before the routines,
// the place of every routine, the state positions and the method pointers of the classes.
struct Outline {
    Manifest m;
    // Apart from every other outline of the process, for what is kept of one between calls.
    std::uint64_t generation = 0;
    Position c0 = 0, t0 = 0, k0 = 0, e0 = 0, r0 = 0;
    // Per function of the result: its routine's position and whether it is held back to the
    // end, its context naming no class.
    std::vector<Position> positions;
    std::vector<bool> held_back;
    std::map<std::string, Position, std::less<>> method_ptrs;
    ClassIdsByName class_ids;
    std::map<std::uint8_t, Position> state_positions;
};

} // namespace making

namespace {

using making::Outline;

bool is_method(const codegen::output::FunctionSignature& sig) {
    return sig.context != "/";
}

// The elements before the routines, with room for the routines' elements where they are to be
// made.
tl::expected<Outline, UlvoError> outline(const codegen::CodegenResult& cr, Version version,
                                         bool routine_room) {
    const auto& deps = cr.dependencies;
    static std::atomic<std::uint64_t> generations{0};
    Outline o;
    o.generation = generations.fetch_add(1, std::memory_order_relaxed) + 1;
    Manifest& m = o.m;
    m.root_module = cr.module;
    for (const auto& [id, c] : cr.classes) {
        m.class_names.push_back(c.name);
    }
    o.class_ids = class_ids_by_name(cr.classes);
    for (const auto& [id, e] : cr.events) {
        m.event_names.push_back(e.name);
    }
    m.version = version;
    m.kind = cr.is_asset ? ManifestKind::Asset : ManifestKind::Logic;
    Builder b(m);

    o.c0 = 0;
    o.t0 = o.c0 + cr.constants.size();
    o.k0 = o.t0 + cr.typedefs.size();
    o.e0 = o.k0 + cr.classes.size();
    const Position s0 = o.e0 + cr.events.size();
    const Position x0 = s0 + cr.states.size();
    o.r0 = x0 + cr.externs.size();
    const Position k0 = o.k0;
    auto& out = m.elements;
    out.reserve(o.r0 + (routine_room ? cr.functions.entries.size() : 0) + 1);

    for (const auto& [id, c] : cr.constants) {
        out.push_back(Element{Value{c.first, c.second}});
    }
    for (const auto& [id, t] : cr.typedefs) {
        out.push_back(Element{Typedef{t.name, shifted(&t.classes, k0)}});
    }
    for (const auto& [id, c] : cr.classes) {
        Class k;
        k.name = c.name;
        k.deps = shifted(lookup(deps.nested_classes, c.name), k0);
        auto fields = b.fields(c.fields);
        if (!fields) {
            return tl::unexpected(std::move(fields.error()));
        }
        k.fields = std::move(*fields);
        for (const auto& [name, code] : c.methods) {
            k.methods.push_back(UlvoMethod{0, code.value});
            o.method_ptrs.insert_or_assign(method_key(c.name, code.value), 0);
        }
        out.push_back(Element{std::move(k)});
    }
    for (const auto& [id, e] : cr.events) {
        auto fields = b.fields(e.fields);
        if (!fields) {
            return tl::unexpected(std::move(fields.error()));
        }
        out.push_back(Element{Event{e.name, e.topics, std::move(*fields)}});
    }
    const auto state_deps = shifted(&deps.state_classes, k0);
    for (const auto& s : cr.states) {
        auto fields = b.state_fields(s.fields);
        if (!fields) {
            return tl::unexpected(std::move(fields.error()));
        }
        o.state_positions.insert_or_assign(static_cast<std::uint8_t>(s.mode), out.size());
        out.push_back(Element{State{std::move(*fields), state_deps, s.mode}});
    }
    for (const auto& x : cr.externs) {
        Extern ext;
        ext.name = x.name;
        ext.deps = shifted(lookup(deps.interface_classes, x.name), k0);
        for (auto [from, to, mode] : {std::tuple{&x.logic, &ext.logic, StateMode::Logic},
                                      std::tuple{&x.actor, &ext.actor, StateMode::Actor}}) {
            if (!from->fields.empty()) {
                auto fields = b.state_fields(from->fields);
                if (!fields) {
                    return tl::unexpected(std::move(fields.error()));
                }
                *to = State{std::move(*fields), ext.deps, mode};
            }
        }
        // The endpoints already hold the asset endpoints, under the mode "asset".
        if (!x.endpoints.empty()) {
            ext.endpoint.emplace();
            for (const auto& ep : x.endpoints) {
                auto accepts = b.fields(ep.accepts);
                if (!accepts) {
                    return tl::unexpected(std::move(accepts.error()));
                }
                auto returns = b.fields(ep.returns);
                if (!returns) {
                    return tl::unexpected(std::move(returns.error()));
                }
                ext.endpoint->push_back(
                    {ep.name, ep.mode, std::move(*accepts), std::move(*returns)});
            }
        }
        out.push_back(Element{std::move(ext)});
    }

    // The routines follow in function order, those held back after all others.
    const auto& entries = cr.functions.entries;
    o.positions.resize(entries.size());
    o.held_back.resize(entries.size());
    Position next = o.r0;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const auto& sig = entries[k].first;
            const bool back =
                is_method(sig) && velk::ast::ScopedIdent::from(sig.context).name == "/";
            if (back == (pass == 1)) {
                o.held_back[k] = back;
                o.positions[k] = next++;
            }
        }
    }
    return o;
}

// The field lists of routines by their compiler fields: most routines of a module take and
// give the same fields, and a list is found faster than it is made. One thread's, for one
// outline at a time.
class RoutineFields {
public:
    // Writes the list of `in` over `out`, whose room is kept.
    tl::expected<void, UlvoError> of(const Outline& o,
                                     const std::vector<codegen::output::Field>& in,
                                     std::vector<UlvoTypeField>& out) {
        if (generation_ != o.generation) {
            generation_ = o.generation;
            for (Entry& e : entries_) {
                e.made = false;
            }
        }
        for (const Entry& e : entries_) {
            if (e.made && e.in == in) {
                out = e.out;
                return {};
            }
        }
        auto made = Builder(o.m).fields(in);
        if (!made) {
            return tl::unexpected(std::move(made.error()));
        }
        Entry& e = entries_[next_++ % entries_.size()];
        e.in = in;
        e.out = *made;
        e.made = true;
        out = std::move(*made);
        return {};
    }

private:
    struct Entry {
        bool made = false;
        std::vector<codegen::output::Field> in;
        std::vector<UlvoTypeField> out;
    };
    std::uint64_t generation_ = 0;
    std::size_t next_ = 0;
    std::array<Entry, 4> entries_;
};

// The routine of one function but its code, made in `r`, whose code and catches are left as
// they are; on an error, `r` is left half made.
tl::expected<void, UlvoError> make_routine(const codegen::CodegenResult& cr, const Outline& o,
                                           const codegen::output::FunctionSignature& sig,
                                           Version version, Routine& r) {
    const auto& routines = cr.dependencies.routines;
    r.deps.clear();
    const auto& state_positions = o.state_positions;
    if (auto it = routines.find(sig.full_name_with_path()); it != routines.end()) {
        const codegen::RoutineDependencies& used = it->second;
        // The positions of the constants, types, classes, events and routines it uses, in
        // that order, made in one piece, then those of the states it touches.
        const std::pair<const std::vector<std::uint64_t>*, Position> lists[] = {
            {&used.constants, o.c0},
            {&used.typedefs, o.t0},
            {&used.classes, o.k0},
            {&used.events, o.e0},
            {&used.routine_calls, o.r0}};
        std::size_t count = used.states.size();
        for (const auto& [indices, first] : lists) {
            count += indices->size();
        }
        r.deps.reserve(count);
        for (const auto& [indices, first] : lists) {
            append_shifted(r.deps, indices, first);
        }
        for (auto kind : used.states) {
            if (auto s = state_positions.find(static_cast<std::uint8_t>(kind));
                s != state_positions.end()) {
                r.deps.push_back(s->second);
            }
        }
    }
    if (sig.qualifier == velk::ast::EndpointQualifier::Deploy && !state_positions.empty()) {
        auto s = state_positions.find(static_cast<std::uint8_t>(StateMode::Logic));
        if (s == state_positions.end()) {
            s = state_positions.find(static_cast<std::uint8_t>(StateMode::Persistent));
        }
        if (s != state_positions.end() &&
            std::find(r.deps.begin(), r.deps.end(), s->second) == r.deps.end()) {
            r.deps.push_back(s->second);
        }
    }
    r.name = sig.name;
    r.mode = sig.state_qualifier ? velk::ast::to_text(*sig.state_qualifier)
                                 : std::string(default_mode(version));
    r.kind = sig.qualifier ? velk::ast::to_text(*sig.qualifier) : std::string("internal");
    if (is_method(sig)) {
        r.class_ = sig.context;
    } else {
        r.class_.clear();
    }
    r.mutable_ = sig.method_mutates;
    thread_local RoutineFields lists;
    if (auto accepts = lists.of(o, sig.args, r.accepts); !accepts) {
        return accepts;
    }
    return lists.of(o, sig.returns, r.returns);
}

// The code of a routine in `format`; from a function that is not const, the code is taken and
// the function's storage given back.
template <class Function>
void set_code(UlvoInstructions& code, Function& fn, velkbrax::BinFormat format) {
    constexpr bool take = !std::is_const_v<Function>;
    auto give = [](auto& from) -> decltype(auto) {
        if constexpr (take) {
            return std::move(from);
        } else {
            return std::as_const(from);
        }
    };
    code.instructions = give(fn.instructions);
    switch (format) {
    case velkbrax::BinFormat::BIN:
        code.bin = give(fn.bytecode);
        break;
    case velkbrax::BinFormat::ASM:
        code.asm_.reserve(fn.asm_.size());
        for (auto& line : fn.asm_) {
            code.asm_.push_back(give(line.second));
        }
        break;
    case velkbrax::BinFormat::HEX:
        code.hex = code_hex(fn.bytecode);
        break;
    }
    if constexpr (take) {
        fn = {};
    }
}

// Records the position of the routine `r` of function `k` for its class when it is a method.
// Routines held back name no compiled class, and so map no method.
tl::expected<void, UlvoError> record_method(Outline& o, const codegen::CodegenResult& cr,
                                            std::size_t k, const Routine& r) {
    if (is_method(cr.functions.entries[k].first)) {
        auto u = update_method_ptr_map(o.method_ptrs, cr.classes, o.class_ids, r, o.positions[k]);
        if (!u && !o.held_back[k]) {
            return u;
        }
    }
    return {};
}

// Puts the routine of function `k` in its place, recorded as `record_method` records it.
tl::expected<void, UlvoError> place(Outline& o, const codegen::CodegenResult& cr, std::size_t k,
                                    Routine r) {
    if (auto recorded = record_method(o, cr, k, r); !recorded) {
        return recorded;
    }
    const Position at = o.positions[k];
    auto& out = o.m.elements;
    if (out.size() <= at) {
        out.resize(at + 1);
    }
    out[at] = Element{std::move(r)};
    return {};
}

// The class method pointers, once every method's routine is recorded.
void fill_method_ptrs(Outline& o) {
    for (auto& e : o.m.elements) {
        if (auto* k = std::get_if<Class>(&e.value)) {
            for (auto& method : k->methods) {
                auto it = o.method_ptrs.find(method_key(k->name, method.code));
                method.ptr = it == o.method_ptrs.end() ? 0 : it->second;
            }
        }
    }
}

// The class method pointers and the asset element, once every routine is placed.
Manifest complete(Outline& o, const codegen::CodegenResult& cr) {
    fill_method_ptrs(o);
    if (cr.is_asset) {
        o.m.elements.push_back(Element{Asset{}});
    }
    return std::move(o.m);
}

// Everything but the compiled functions, which the caller copies or moves in. From a result
// that is not const, each routine takes its code and the function's storage is given back.
template <class Result>
tl::expected<Manifest, UlvoError> build_manifest(Result& cr, velkbrax::BinFormat format,
                                                 Version version) {
    auto o = outline(cr, version, true);
    if (!o) {
        return tl::unexpected(std::move(o.error()));
    }
    auto log = velk::log::logger(kTarget);
    // The held back routines are placed last, in their order.
    std::vector<std::pair<std::size_t, Routine>> held_back;
    for (std::size_t k = 0; k < cr.functions.entries.size(); ++k) {
        auto& [sig, fn] = cr.functions.entries[k];
        if (log->should_log(spdlog::level::trace)) {
            log->trace("{}:{}:{}", k, is_method(sig) ? "method" : "function",
                       sig.full_name_with_path());
        }
        Routine r;
        if (auto made = make_routine(cr, *o, sig, version, r); !made) {
            return tl::unexpected(std::move(made.error()));
        }
        set_code(r.executes, fn, format);
        if (o->held_back[k]) {
            held_back.emplace_back(k, std::move(r));
        } else if (auto placed = place(*o, cr, k, std::move(r)); !placed) {
            return tl::unexpected(std::move(placed.error()));
        }
    }
    for (auto& [k, r] : held_back) {
        (void)place(*o, cr, k, std::move(r));
    }
    return complete(*o, cr);
}

} // namespace

tl::expected<Manifest, UlvoError>
Manifest::generate_from(std::span<const codegen::CodegenResult> results, velkbrax::BinFormat format,
                        Version version) {
    if (results.empty()) {
        return tl::unexpected(
            UlvoError::CompilerError("trying to generate manifest without any generated code"));
    }
    if (results.size() > 1) {
        return tl::unexpected(UlvoError::NotImplemented(fmt::format(
            "generating manifest from multiple ({}) compiled modules is not supported yet",
            results.size())));
    }
    auto m = build_manifest(results.front(), format, version);
    if (m) {
        m->compiled_functions = results.front().functions;
    }
    return m;
}

tl::expected<Manifest, UlvoError> Manifest::generate_from(codegen::CodegenResult&& result,
                                                          velkbrax::BinFormat format,
                                                          Version version) {
    auto m = build_manifest(std::as_const(result), format, version);
    if (m) {
        m->compiled_functions = std::move(result.functions);
    }
    return m;
}

tl::expected<Manifest, UlvoError> Manifest::generate_taking(codegen::CodegenResult&& result,
                                                            velkbrax::BinFormat format,
                                                            Version version) {
    auto m = build_manifest(result, format, version);
    result.functions = {};
    return m;
}

struct JsonManifestTaker::Parts {
    velkbrax::BinFormat format;
    Version version;
    const codegen::CodegenResult* frame = nullptr;
    tl::expected<Outline, UlvoError> outline = tl::unexpected(UlvoError::CompilerError(""));
    // Per function, once its code is taken: whether its routine was made, or the error of
    // making it, kept apart as errors are few. Its element's text stands for the routine,
    // which the signature places.
    enum class Taken : std::uint8_t { Not, Made, Failed };
    std::vector<Taken> routines;
    std::mutex failed_mutex;
    std::map<std::size_t, UlvoError> failed;
    // The first method routine, not held back, that names no method of the compiled classes,
    // with its error.
    std::optional<std::pair<std::size_t, UlvoError>> unlisted;
    ManifestKind kind = ManifestKind::Logic;
    // The element texts in the document's order, for its writer: all but the routines' at the
    // start, the method pointers of the classes given by the places of the routines; each
    // routine's as its code is taken.
    velk::support::OrderedQueue<std::string> texts;
    // Texts the writer has written, given back with their room: a routine's text is copied
    // into one that holds it, so that the next texts take the pages of those written.
    std::mutex spare_mutex;
    std::vector<std::string> spare;

    // Puts the text of element `i`.
    void put_element(std::size_t i, const Element& e) {
        std::string text;
        velk::support::JsonWriter w(text, kJsonIndent, kElementDepth);
        write_element(w, e, i);
        texts.put(i, std::move(text));
    }

    // `text` in the spare text of least room that holds it, else in one of its exact size: a
    // text may be held until the end, and the room a growing text leaves would add a quarter
    // to it.
    std::string copy_of(std::string_view text) {
        std::string out;
        {
            const std::lock_guard lock(spare_mutex);
            std::size_t best = spare.size();
            for (std::size_t i = 0; i < spare.size(); ++i) {
                if (spare[i].capacity() >= text.size() &&
                    (best == spare.size() || spare[i].capacity() < spare[best].capacity())) {
                    best = i;
                }
            }
            if (best < spare.size()) {
                std::swap(spare[best], spare.back());
                out = std::move(spare.back());
                spare.pop_back();
            }
        }
        out.assign(text);
        return out;
    }

    // A written text, kept for a later one where too few are.
    void give_back(std::string&& text) {
        constexpr std::size_t kMostSpare = 64;
        const std::lock_guard lock(spare_mutex);
        if (spare.size() < kMostSpare) {
            spare.push_back(std::move(text));
        }
    }
};

JsonManifestTaker::JsonManifestTaker(velkbrax::BinFormat format, Version version)
    : parts_(std::make_unique<Parts>()) {
    parts_->format = format;
    parts_->version = version;
}

JsonManifestTaker::~JsonManifestTaker() = default;

bool JsonManifestTaker::traced() {
    return velk::log::logger(kTarget)->should_log(spdlog::level::trace);
}
JsonManifestTaker::JsonManifestTaker(JsonManifestTaker&&) noexcept = default;
JsonManifestTaker& JsonManifestTaker::operator=(JsonManifestTaker&&) noexcept = default;

void JsonManifestTaker::begin(const codegen::CodegenResult& frame) {
    Parts& p = *parts_;
    p.frame = &frame;
    p.outline = outline(frame, p.version, false);
    const std::size_t n = frame.functions.entries.size();
    p.routines.resize(n);
    if (!p.outline) {
        p.texts.close();
        return;
    }
    Outline& o = *p.outline;
    p.kind = o.m.kind;
    p.texts.open(o.r0 + n + (frame.is_asset ? 1 : 0));
    // Each method's routine is recorded as `make_routine` names it, those held back last.
    for (std::size_t pass = 0; pass < 2 && !p.unlisted; ++pass) {
        for (std::size_t k = 0; k < n; ++k) {
            const auto& sig = frame.functions.entries[k].first;
            if (o.held_back[k] != (pass == 1) || !is_method(sig)) {
                continue;
            }
            Routine named;
            named.name = sig.name;
            named.class_ = sig.context;
            if (auto recorded = record_method(o, frame, k, named); !recorded && pass == 0) {
                p.unlisted.emplace(k, std::move(recorded.error()));
                break;
            }
        }
    }
    if (p.unlisted) {
        // The making fails at the finish: nothing is streamed.
        p.texts.close();
    }
    fill_method_ptrs(o);
    if (o.m.elements.size() != o.r0) {
        velk::support::fatal("the manifest's elements are not those its outline counted");
    }
    for (Position i = 0; i < o.r0; ++i) {
        p.put_element(i, o.m.elements[i]);
    }
    if (frame.is_asset) {
        p.put_element(o.r0 + n, Element{Asset{}});
    }
    // Their texts stand for the elements now.
    std::vector<Element>().swap(o.m.elements);
}

codegen::CodeForms JsonManifestTaker::forms() const {
    // The element text is all a taken routine leaves: its lines in the assembly form, else its
    // bytecode.
    const bool lines = parts_->format == velkbrax::BinFormat::ASM;
    return {.bytecode = !lines, .asm_ = lines, .instructions = false};
}

void JsonManifestTaker::take(std::size_t k, codegen::CompiledFunction&& code) {
    Parts& p = *parts_;
    if (!p.outline) {
        return;
    }
    const Outline& o = *p.outline;
    // This thread's, made anew over the last one, keeping the room of its lists.
    thread_local Routine made;
    if (auto done = make_routine(*p.frame, o, p.frame->functions.entries[k].first, p.version, made);
        !done) {
        {
            const std::lock_guard lock(p.failed_mutex);
            p.failed.insert_or_assign(k, std::move(done.error()));
        }
        p.routines[k] = Parts::Taken::Failed;
        // The making fails at the finish: no routine is to wait for this one.
        p.texts.close();
        return;
    }
    const Position at = o.positions[k];
    // Those held back come after all others, which their wait would hold up.
    if (!o.held_back[k]) {
        p.texts.wait_for_room(at);
    }
    // Written into this thread's buffer, then copied to be held until it is written.
    thread_local std::string written;
    thread_local velk::support::JsonWriter w(written, kJsonIndent, kElementDepth);
    written.clear();
    w.restart(kElementDepth);
    write_routine_element(w, made, at, code, p.format);
    p.routines[k] = Parts::Taken::Made;
    p.texts.put(at, p.copy_of(written));
}

void JsonManifestTaker::not_made(std::size_t /*k*/) {
    parts_->texts.close();
}

tl::expected<void, UlvoError> JsonManifestTaker::finish(const codegen::CodegenResult& /*result*/) {
    Parts& p = *parts_;
    if (p.frame == nullptr) {
        velk::support::fatal("the manifest is finished before its frame is given");
    }
    if (!p.outline) {
        return tl::unexpected(std::move(p.outline.error()));
    }
    // The first refusal in function order, as `generate_taking` gives it.
    for (std::size_t k = 0; k < p.routines.size(); ++k) {
        if (p.routines[k] == Parts::Taken::Not) {
            velk::support::fatal("a compiled function's code was not taken");
        }
        if (p.routines[k] == Parts::Taken::Failed) {
            return tl::unexpected(std::move(p.failed.at(k)));
        }
        if (p.unlisted && p.unlisted->first == k) {
            return tl::unexpected(std::move(p.unlisted->second));
        }
    }
    return {};
}

void JsonManifestTaker::write_json(const velk::support::TextSink& put) {
    if (!stream_json(put)) {
        velk::support::fatal("a finished manifest was not written whole");
    }
}

bool JsonManifestTaker::stream_json(const velk::support::TextSink& put,
                                    const std::function<void()>& idle) {
    Parts& p = *parts_;
    // The routines' texts this far ahead of the writer wait, so that a writer that falls behind
    // holds a bounded part of the text; a narrower window holds less but has the encoders wait
    // for a writer that a loaded machine holds up.
    constexpr std::size_t kWindow = 1024;
    p.texts.limit(kWindow);
    const std::optional<std::size_t> count = p.texts.count();
    if (!count) {
        return false;
    }
    bool whole = true;
    write_document(
        p.version, p.kind, *count,
        [&](velk::support::JsonWriter& w, std::size_t) {
            std::optional<std::string> text = whole ? p.texts.take() : std::nullopt;
            if (!text) {
                whole = false;
                return;
            }
            w.raw(*text);
            p.give_back(std::move(*text));
        },
        put, idle ? std::function<bool()>([&] { return p.texts.ready(); }) : nullptr, idle);
    return whole;
}

void JsonManifestTaker::abandon() {
    parts_->texts.close();
}

} // namespace ulvo::manifest
