#pragma once

// The document form of records with named fields: each field under its name as a standalone
// encoding, read back field by field.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "zorn/codec.h"
#include "zorn/document.h"

namespace ulvo::engine {

// One field of a document form: its key and where its value lives.
template <class T> struct Member {
    std::string_view key;
    T& value;
};

template <class... T> zorn::Document document_of(Member<T>... members) {
    zorn::Document doc;
    (doc.set(std::string(members.key), members.value), ...);
    return doc;
}

// Reads the members in order; the first missing or unreadable key decides the error.
template <class... T>
zorn::Result<void> read_document(const zorn::Document& doc, Member<T>... members) {
    std::optional<zorn::ZornError> error;
    auto one = [&]<class F>(Member<F>& m) {
        auto v = doc.get<F>(m.key);
        if (!v) {
            error = std::move(v.error());
            return false;
        }
        m.value = std::move(*v);
        return true;
    };
    (one(members) && ...);
    if (error) {
        return zorn::fail(std::move(*error));
    }
    return {};
}

template <class R, class F> zorn::Result<R> record_from(F fields) {
    R r;
    if (auto read = fields(r); !read) {
        return zorn::fail(std::move(read.error()));
    }
    return r;
}

} // namespace ulvo::engine

// The member with its key; const when the record is.
#define MEMBER(record, name)                                                                       \
    ::ulvo::engine::Member<std::remove_reference_t<decltype((record.name))>> {                     \
#name, record.name                                                                         \
    }
