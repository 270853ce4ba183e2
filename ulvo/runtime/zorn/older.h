#pragma once

// The older copy of the runtime codec, used by the 0.3.2 engine. It writes the same bytes
// as the current codec; its decoder differs: it reads the caller's bytes without copying
// them, takes byte strings only in the form the configuration names, refuses a Null where a
// compound is asked for by hand ("null pack element"), reports record field failures as
// text only, and hands self-decoding types a decoder without configuration. It offers no
// IsNull, Unpacked, DezornizeBool, DezornizeBytes32 or width-specific integer reads.

#include <initializer_list>
#include <span>

#include "ulvo/runtime/zorn/dezornizer.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::zorn::older {

using zorn::Any;
using zorn::Buffer;
using zorn::Document;
using zorn::Error;
using zorn::ErrorKind;
using zorn::Key;
using zorn::KeySort;
using zorn::NewKey;
using zorn::NewZornizer;
using zorn::Raw;
using zorn::ValueCmp;
using zorn::ValueLt;
using zorn::ValueSort;
using zorn::Zornize;
using zorn::Zornizer;

using Dezornizer = BasicDezornizer<OlderCodec>;

// The decoder reads `bytes` in place: they must stay unchanged while it is in use.
inline tl::expected<Dezornizer, Error> NewDezornizer(std::span<const uint8_t> bytes,
                                                     std::initializer_list<Option> options = {}) {
    return Dezornizer::make(bytes, make_config(options));
}

template <class T>
tl::expected<void, Error> Dezornize(T* target, std::span<const uint8_t> bytes,
                                    std::initializer_list<Option> options = {}) {
    auto d = older::NewDezornizer(bytes, options);
    if (!d) {
        return tl::unexpected(std::move(d.error()));
    }
    return d->Dezornize(target);
}

} // namespace ulvo::runtime::zorn::older
