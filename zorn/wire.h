#pragma once

#include "zorn/traits.h"

namespace zorn {

/// One value kept in its standalone encoding: its one-byte tag (offset 0), then its data.
/// Reading one copies a value's bytes without decoding them; writing it back gives the same
/// bytes.
struct Wire {
    Bytes bytes;

    /// A tag of the stored wire type, then the stored data. An empty `Wire` holds no value
    /// and is written as a Null.
    void write(ZornWriteBuffer& buf) const;
    static Result<Wire> from_zorn(ZornBuffer& buf);

    bool operator==(const Wire&) const = default;
};

} // namespace zorn
