/*
 * Writes callables and methods as packs and reads them back. Both begin with the same head, a pack
 * of the input and output tables followed by name and point, which write_head and read_head
 * handle; each type then adds its own parts. Parts are known only by their position, so a change
 * of order in a Zornize needs the same change in its Dezornize. The two Dezornize methods fill a
 * local object and move it into place at the end, so an error part way leaves the target
 * untouched.
 */
#include "ulvo/runtime/v040/callable.h"

namespace ulvo::runtime::v040 {

namespace {

// Descriptor calls report the runtime's Error while the codec expects its own type; only the
// message text is carried over.
tl::unexpected<zorn::Error> codec(const Error& e) {
    return tl::unexpected(zorn::PlainError(e.message()));
}

// An absent or empty table is written as null and read back as an empty one.
tl::expected<void, zorn::Error> write_fields(zorn::Zornizer& z, const datatypes::TypeFieldsPtr& f) {
    // The null keeps the table's position. If nothing were written, a reader would take the
    // following element for this table.
    if (!f) {
        z.ZornizeNull();
        return {};
    }
    auto t = f->Zornize();
    if (!t) {
        return codec(t.error());
    }
    z.embed(*t);
    return {};
}

// The table is built aside and handed to out only once it is complete, so a failure leaves out as
// it was.
tl::expected<void, zorn::Error> read_fields(zorn::Dezornizer& d, datatypes::TypeFieldsPtr& out) {
    auto t = std::make_shared<datatypes::TypeFields>();
    if (auto r = t->Dezornize(d); !r) {
        return codec(r.error());
    }
    out = std::move(t);
    return {};
}

// Deduces the type from the target, so the callers below can read access and instructions with the
// same call.
template <class T> tl::expected<void, zorn::Error> read_into(zorn::Dezornizer& d, T& out) {
    return d.Dezornize(&out);
}

// The fields, name and point that callables and methods begin with.
tl::expected<void, zorn::Error> write_head(zorn::Zornizer& z, const CallFields& f,
                                           const std::string& name, uint64_t point) {
    if (auto r = f.write(z); !r) {
        return r;
    }
    z.ZornizeString(name);
    z.ZornizeUint(point);
    return {};
}

// Mirrors write_head. The name and point are set together after both have been read, but f is
// filled first and may already be changed when a later read fails; the callers pass parts of a
// temporary object.
tl::expected<void, zorn::Error> read_head(zorn::Dezornizer& d, CallFields& f, std::string& name,
                                          uint64_t& point) {
    if (auto r = f.read(d); !r) {
        return r;
    }
    auto n = d.DezornizeString();
    if (!n) {
        return tl::unexpected(std::move(n.error()));
    }
    auto p = d.DezornizeUint64();
    if (!p) {
        return tl::unexpected(std::move(p.error()));
    }
    name = std::move(*n);
    point = *p;
    return {};
}

} // namespace

// The two tables share a pack of their own, so they take up one element of the enclosing pack,
// ahead of the name.
tl::expected<void, zorn::Error> CallFields::write(zorn::Zornizer& z) const {
    zorn::Zornizer inner = zorn::NewZornizer();
    if (auto r = write_fields(inner, Inputs); !r) {
        return r;
    }
    if (auto r = write_fields(inner, Outputs); !r) {
        return r;
    }
    z.ZornizePacked(&inner);
    return {};
}

tl::expected<void, zorn::Error> CallFields::read(zorn::Dezornizer& d) {
    if (d.IsNull()) { // consumed, leaving both tables empty
        // The null has to be taken out, or read_head would meet it again where it expects the
        // name.
        if (auto skip = d.DezornizeAny(); !skip) {
            return tl::unexpected(std::move(skip.error()));
        }
        return {};
    }
    auto pack = d.DezornizePacked();
    if (!pack) {
        return tl::unexpected(std::move(pack.error()));
    }
    // Inputs is replaced before Outputs is read, so an error in the second table leaves the first
    // one already changed.
    if (auto r = read_fields(*pack, Inputs); !r) {
        return r;
    }
    return read_fields(*pack, Outputs);
}

tl::expected<zorn::Zornizer, zorn::Error> DefinedCallable::Zornize() const {
    zorn::Zornizer z = zorn::NewZornizer();
    if (auto r = write_head(z, Fields, Name, Point); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    // Visibility is signed, unlike the point before it, and is read back with the signed call.
    z.ZornizeInt(Visibility);
    if (auto r = z.Zornize(Access); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    if (auto r = z.Zornize(Instructs); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    zorn::Zornizer outer = zorn::NewZornizer();
    outer.ZornizePacked(&z);
    return outer;
}

tl::expected<void, zorn::Error> DefinedCallable::Dezornize(zorn::Dezornizer& d) {
    if (d.IsNull()) {
        return {};
    }
    auto pack = d.DezornizePacked();
    if (!pack) {
        return tl::unexpected(std::move(pack.error()));
    }
    // A new object starts with two empty tables, which is what a null in place of the fields
    // leaves behind.
    DefinedCallable c;
    if (auto r = read_head(*pack, c.Fields, c.Name, c.Point); !r) {
        return r;
    }
    auto vis = pack->DezornizeInt64();
    if (!vis) {
        return tl::unexpected(std::move(vis.error()));
    }
    c.Visibility = *vis;
    if (auto r = read_into(*pack, c.Access); !r) {
        return r;
    }
    if (auto r = read_into(*pack, c.Instructs); !r) {
        return r;
    }
    *this = std::move(c);
    return {};
}

tl::expected<zorn::Zornizer, zorn::Error> DefinedMethod::Zornize() const {
    zorn::Zornizer z = zorn::NewZornizer();
    if (auto r = write_head(z, Fields, Name, Point); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    // Code is a byte, and the reader takes it with DezornizeUint8.
    z.ZornizeUint(Code);
    z.ZornizeBool(Mutable);
    if (auto r = z.Zornize(Instructs); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    // The descriptor can fail to encode, and its error has to pass through codec. It is encoded
    // apart and then added as one element after the instructions.
    auto t = datatypes::Encode(Datatype.get());
    if (!t) {
        return codec(t.error());
    }
    if (auto r = z.ZornizeAny(zorn::Any(std::move(*t))); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    zorn::Zornizer outer = zorn::NewZornizer();
    outer.ZornizePacked(&z);
    return outer;
}

tl::expected<void, zorn::Error> DefinedMethod::Dezornize(zorn::Dezornizer& d) {
    if (d.IsNull()) {
        return {};
    }
    auto pack = d.DezornizePacked();
    if (!pack) {
        return tl::unexpected(std::move(pack.error()));
    }
    DefinedMethod m;
    if (auto r = read_head(*pack, m.Fields, m.Name, m.Point); !r) {
        return r;
    }
    auto code = pack->DezornizeUint8();
    if (!code) {
        return tl::unexpected(std::move(code.error()));
    }
    auto mut = pack->DezornizeBool();
    if (!mut) {
        return tl::unexpected(std::move(mut.error()));
    }
    m.Code = *code;
    m.Mutable = *mut;
    if (auto r = read_into(*pack, m.Instructs); !r) {
        return r;
    }
    // The descriptor is decoded straight from the method's pack, so everything written before it
    // must have been read by now.
    auto t = datatypes::Decode(*pack);
    if (!t) {
        return codec(t.error());
    }
    m.Datatype = std::move(*t);
    *this = std::move(m);
    return {};
}

} // namespace ulvo::runtime::v040
