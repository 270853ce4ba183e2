#pragma once

#include <map>
#include <string>
#include <string_view>

#include "zorn/containers.h"
#include "zorn/scalar.h"
#include "zorn/traits.h"

namespace zorn {

/// A record with named fields: text keys, in byte order, to standalone encodings that are
/// decoded only on demand. On the wire a Doc of Word keys and Raw values.
class Document {
public:
    using Map = std::map<std::string, Bytes, std::less<>>;

    Document() = default;
    explicit Document(Map entries) : entries_(std::move(entries)) {}

    /// Stores the value's encoding under the key, replacing an earlier one.
    template <Zornizable T> void set(std::string key, const T& value) {
        entries_.insert_or_assign(std::move(key), zorn::zornize(value));
    }

    /// Decodes the value stored under the key; a missing key is `MissingDocumentField`.
    template <Dezornizable T> Result<T> get(std::string_view key) const {
        const auto it = entries_.find(key);
        if (it == entries_.end()) {
            return fail(ZornError::missing_document_field(std::string(key)));
        }
        return zorn::dezornize<T>(it->second);
    }

    const Map& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

    /// Document({"key": [bytes, ...], ...})
    std::string debug_string() const;

    void write(ZornWriteBuffer& buf) const;
    static Result<Document> from_zorn(ZornBuffer& buf);

    bool operator==(const Document&) const = default;

private:
    Map entries_;
};

} // namespace zorn
