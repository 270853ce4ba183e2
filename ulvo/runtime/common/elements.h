#pragma once

// A machine's cache of decoded artifact elements, over the generation's element variant: the
// lookup of one element by pointer and the load walk over a callable's pointer list.
//
// The generation passes `fetch(pointer)`, giving its raw artifact element or null, and the
// decoders. A decoded element is cached for the machine's life and never replaced.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/common/last_found.h"

namespace ulvo::runtime {

template <class... Kinds> class ElementCache {
public:
    using Element = std::variant<Kinds...>;

    // The element at a pointer as T: cached, or fetched and decoded with `decode(raw)`
    // (a tl::expected<T, Error>; its error is returned unchanged and nothing is cached).
    // Errors: "could not find element at %#x"; cached as another kind, `wrong_kind`
    // filled with the pointer and `what` (by default "element %#x is not a %v").
    template <class T, class Fetch, class Decode>
    tl::expected<const T*, Error> lookup(uint64_t ptr, Fetch&& fetch, Decode&& decode,
                                         std::string_view what,
                                         std::string_view wrong_kind = "element %#x is not a %v") {
        if (const Element* e = last_.find(elements_, ptr)) {
            if (const T* v = std::get_if<T>(e)) {
                return v;
            }
            return tl::unexpected(Error::format(wrong_kind, ptr, what));
        }
        const auto* raw = fetch(ptr);
        if (raw == nullptr) {
            return tl::unexpected(Error::format("could not find element at %#x", ptr));
        }
        tl::expected<T, Error> v = decode(*raw);
        if (!v) {
            return tl::unexpected(std::move(v.error()));
        }
        auto [it, _] = elements_.emplace(ptr, Element(std::in_place_type<T>, std::move(*v)));
        return &std::get<T>(it->second);
    }

    // Loads the pointers in order: "missing element %#x" for one the artifact lacks; the
    // first pointer already cached ends the walk with success (the rest come with it or are
    // looked up when needed). `decode(raw)` gives a tl::expected<std::optional<Element>,
    // Error>, none for an element kind this engine cannot load ("cannot load element [%#x]
    // into engine: unsupported element kind"). Elements decoded before an error stay.
    template <class Fetch, class Decode>
    tl::expected<void, Error> load(std::span<const uint64_t> pointers, Fetch&& fetch,
                                   Decode&& decode) {
        for (uint64_t ptr : pointers) {
            const auto* raw = fetch(ptr);
            if (raw == nullptr) {
                return tl::unexpected(Error::format("missing element %#x", ptr));
            }
            if (elements_.contains(ptr)) {
                return {};
            }
            tl::expected<std::optional<Element>, Error> e = decode(*raw);
            if (!e) {
                return tl::unexpected(std::move(e.error()));
            }
            if (!*e) {
                return tl::unexpected(Error::format(
                    "cannot load element [%#x] into engine: unsupported element kind", ptr));
            }
            elements_.emplace(ptr, std::move(**e));
        }
        return {};
    }

    // A cached element of kind T, or null.
    template <class T> const T* cached(uint64_t ptr) const {
        auto it = elements_.find(ptr);
        return it == elements_.end() ? nullptr : std::get_if<T>(&it->second);
    }
    bool contains(uint64_t ptr) const { return elements_.contains(ptr); }
    std::size_t size() const { return elements_.size(); }

private:
    std::unordered_map<uint64_t, Element> elements_;
    // Entries are never removed.
    LastFound<std::unordered_map<uint64_t, Element>> last_;
};

// The callable of a call site: `lookup(name)` gives its pointer or none ("callsite '%v' does
// not exist"); the pointer and then `deps(pointer)` are loaded (an error is wrapped with
// "unable to load logic elements"); then the callable is looked up (an error is wrapped with
// "callable not found for callsite").
template <class Callable, class... K, class Lookup, class Deps, class Fetch, class ByKind,
          class AsCallable>
tl::expected<const Callable*, Error>
find_callsite(ElementCache<K...>& cache, std::string_view callsite, Lookup&& lookup, Deps&& deps,
              Fetch&& fetch, ByKind&& by_kind, AsCallable&& as_callable,
              std::string_view what = "callable",
              std::string_view wrong_kind = "element %#x is not a %v") {
    std::optional<uint64_t> ptr = lookup(callsite);
    if (!ptr) {
        return tl::unexpected(Error::format("callsite '%v' does not exist", callsite));
    }
    std::vector<uint64_t> list{*ptr};
    for (uint64_t d : deps(*ptr)) {
        list.push_back(d);
    }
    if (auto loaded = cache.load(list, fetch, by_kind); !loaded) {
        return tl::unexpected(Error::wrap("unable to load logic elements", loaded.error()));
    }
    auto callable = cache.template lookup<Callable>(*ptr, fetch, as_callable, what, wrong_kind);
    if (!callable) {
        return tl::unexpected(Error::wrap("callable not found for callsite", callable.error()));
    }
    return *callable;
}

} // namespace ulvo::runtime
