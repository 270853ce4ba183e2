/*
 * Moves the two exception records to and from the zorn buffer and document forms, and renders them
 * as text. Both records go through the same helpers: write_fields and document_of take the trace
 * as a pointer that may be null, while read_fields and fields_from_document return a Fields value
 * that each record converts to its own type. The records differ in an absent trace, which
 * CallException turns into an empty list and UtilException keeps as absent.
 */
#include "ulvo/execute/exception.h"

#include "support/unicode.h"

namespace ulvo::execute {

namespace {

using Trace = std::vector<std::string>;

// The order class, error, revert, trace is the one read_fields reads back, so the two must change
// together. A null `trace` still fills the fourth place with Null, while a pointer to an empty
// list writes an empty list, which keeps absent and empty apart.
void write_fields(zorn::ZornWriteBuffer& buf, const std::string& cls, const std::string& error,
                  bool revert, const Trace* trace) {
    buf.write_pack();
    buf.write_load();
    zorn::write(buf, cls);
    zorn::write(buf, error);
    zorn::write(buf, revert);
    if (trace != nullptr) {
        zorn::write(buf, *trace);
    } else {
        buf.write_tag(zorn::WireType::Null);
    }
    buf.repack();
}

// The trace stays optional here so that each record can decide for itself what absence means.
struct Fields {
    std::string cls;
    std::string error;
    bool revert = false;
    std::optional<Trace> trace;
};

// The pack's four fields; elements after them are left unread.
zorn::Result<Fields> read_fields(zorn::ZornBuffer& buf) {
    if (auto entered = zorn::enter_pack(buf); !entered) {
        return zorn::fail(std::move(entered.error()));
    }
    Fields f;
    auto cls = zorn::from_zorn<std::string>(buf);
    if (!cls) {
        return zorn::fail(std::move(cls.error()));
    }
    f.cls = std::move(*cls);
    auto error = zorn::from_zorn<std::string>(buf);
    if (!error) {
        return zorn::fail(std::move(error.error()));
    }
    f.error = std::move(*error);
    auto revert = zorn::from_zorn<bool>(buf);
    if (!revert) {
        return zorn::fail(std::move(revert.error()));
    }
    f.revert = *revert;
    auto trace = zorn::from_zorn<std::optional<Trace>>(buf);
    if (!trace) {
        return zorn::fail(std::move(trace.error()));
    }
    f.trace = std::move(*trace);
    // Reached only when all four reads succeed; a failed read returns its error without leaving
    // the pack.
    buf.leave_compound();
    return f;
}

// Looks fields up by name, so unlike read_fields it does not depend on their order. The first
// lookup that fails ends the read with its error, and no partly filled record gets out.
zorn::Result<Fields> fields_from_document(const zorn::Document& doc) {
    Fields f;
    auto cls = doc.get<std::string>("class");
    if (!cls) {
        return zorn::fail(std::move(cls.error()));
    }
    auto error = doc.get<std::string>("error");
    if (!error) {
        return zorn::fail(std::move(error.error()));
    }
    auto revert = doc.get<bool>("revert");
    if (!revert) {
        return zorn::fail(std::move(revert.error()));
    }
    auto trace = doc.get<std::optional<Trace>>("trace");
    if (!trace) {
        return zorn::fail(std::move(trace.error()));
    }
    return Fields{std::move(*cls), std::move(*error), *revert, std::move(*trace)};
}

zorn::Document document_of(const std::string& cls, const std::string& error, bool revert,
                           const Trace* trace) {
    zorn::Document::Map m;
    m["class"] = zorn::zornize(cls);
    m["error"] = zorn::zornize(error);
    m["revert"] = zorn::zornize(revert);
    // The "trace" key is present in either case; without a list its value is the single byte 0x00.
    m["trace"] = trace != nullptr ? zorn::zornize(*trace) : zorn::Bytes{0x00};
    return zorn::Document(std::move(m));
}

void quoted(std::string& out, const std::string& s) {
    velk::support::append_debug_str(out, s);
}

} // namespace

void CallException::write(zorn::ZornWriteBuffer& buf) const {
    write_fields(buf, cls, error, revert, &trace);
}

zorn::Result<CallException> CallException::from_zorn(zorn::ZornBuffer& buf) {
    return read_fields(buf).map([](Fields&& f) {
        // A record read with a Null trace holds an empty list, so writing it again gives an empty
        // list, not Null.
        return CallException{std::move(f.cls), std::move(f.error), f.revert,
                             f.trace.value_or(Trace{})};
    });
}

zorn::Document CallException::to_document() const {
    return document_of(cls, error, revert, &trace);
}

zorn::Result<CallException> CallException::try_from(const zorn::Document& doc) {
    return fields_from_document(doc).map([](Fields&& f) {
        return CallException{std::move(f.cls), std::move(f.error), f.revert,
                             f.trace.value_or(Trace{})};
    });
}

std::string CallException::debug_string() const {
    std::string out = "Exception { class: ";
    quoted(out, cls);
    out += ", error: ";
    quoted(out, error);
    out += revert ? ", revert: true, trace: [" : ", revert: false, trace: [";
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (i != 0) {
            out += ", ";
        }
        quoted(out, trace[i]);
    }
    out += "] }";
    return out;
}

void UtilException::write(zorn::ZornWriteBuffer& buf) const {
    // The pointer refers to the list inside the optional, so no copy is made; it has to last only
    // for this call.
    write_fields(buf, cls, error, revert, trace ? &*trace : nullptr);
}

zorn::Result<UtilException> UtilException::from_zorn(zorn::ZornBuffer& buf) {
    return read_fields(buf).map([](Fields&& f) {
        return UtilException{std::move(f.cls), std::move(f.error), f.revert, std::move(f.trace)};
    });
}

zorn::Result<UtilException> UtilException::dezornize(zorn::ByteView bytes) {
    return zorn::dezornize<UtilException>(bytes);
}

zorn::Document UtilException::to_document() const {
    return document_of(cls, error, revert, trace ? &*trace : nullptr);
}

zorn::Result<UtilException> UtilException::try_from(const zorn::Document& doc) {
    return fields_from_document(doc).map([](Fields&& f) {
        return UtilException{std::move(f.cls), std::move(f.error), f.revert, std::move(f.trace)};
    });
}

std::string UtilException::display() const {
    std::string out = "ulvo.Exception [" + cls + "] [Revert: " + (revert ? "true" : "false") +
                      "]\nerror: " + error + "\n";
    if (trace) {
        const std::size_t n = trace->size();
        // The test runs before the decrement, so the body sees n - 1 down to 0 and the unsigned
        // index is never used after wrapping. An empty list adds no lines, just like an absent
        // one.
        for (std::size_t i = n; i-- > 0;) {
            // The last entry has no dashes and each earlier one gets two more: for a trace of a,
            // b, c the lines are "| c", "--| b" and "----| a".
            const std::string dashes(2 * (n - 1 - i), '-');
            out += dashes + "| " + (*trace)[i] + "\n";
        }
    }
    return out;
}

} // namespace ulvo::execute
