#include "ulvo/runtime/v032/routine.h"

namespace ulvo::runtime::v032 {

namespace {

using zorn::older::Dezornizer;

// The pack at the decoder's next element, or nothing for a Null.
Result<std::optional<Dezornizer>> open(Dezornizer& d) {
    auto p = d.DezornizePacked();
    if (!p) {
        if (p.error().is(zorn::ErrorKind::NullPack)) {
            return std::optional<Dezornizer>();
        }
        return pass(p.error());
    }
    return std::optional<Dezornizer>(std::move(*p));
}

template <class T> Result<void> read(Dezornizer& d, T& out) {
    if (auto r = d.Dezornize(&out); !r) {
        return pass(r.error());
    }
    return {};
}

Result<datatypes::TypeFieldsPtr> read_fields(Dezornizer& d) {
    auto f = std::make_shared<datatypes::TypeFields>();
    if (auto r = f->Dezornize(d); !r) {
        return tl::unexpected(r.error());
    }
    return datatypes::TypeFieldsPtr(std::move(f));
}

void write_fields(zorn::Zornizer& z, const datatypes::TypeFieldsPtr& f) {
    if (!f || f->empty()) {
        z.ZornizeNull();
        return;
    }
    auto inner = f->Zornize();
    z.ZornizePacked(&*inner);
}

// A record read from its pack by `body`; a Null gives the empty record.
template <class R, class Body> Result<R> decode_record(std::span<const uint8_t> bytes, Body body) {
    auto d = zorn::older::NewDezornizer(bytes);
    if (!d) {
        return pass(d.error());
    }
    R out;
    auto p = open(*d);
    if (!p) {
        return tl::unexpected(p.error());
    }
    if (!*p) {
        return out;
    }
    auto& in = **p;
    if (auto r = out.CallFields.Dezornize(in); !r) {
        return tl::unexpected(r.error());
    }
    if (auto r = read(in, out.Name); !r) {
        return tl::unexpected(r.error());
    }
    if (auto r = read(in, out.Point); !r) {
        return tl::unexpected(r.error());
    }
    if (auto r = body(in, out); !r) {
        return tl::unexpected(r.error());
    }
    return out;
}

} // namespace

namespace logic {

Result<void> CallFields::Dezornize(Dezornizer& d) {
    auto p = open(d);
    if (!p) {
        return tl::unexpected(p.error());
    }
    if (!*p) {
        Inputs = datatypes::NewFields({});
        Outputs = datatypes::NewFields({});
        return {};
    }
    auto in = read_fields(**p);
    if (!in) {
        return tl::unexpected(in.error());
    }
    auto out = read_fields(**p);
    if (!out) {
        return tl::unexpected(out.error());
    }
    Inputs = std::move(*in);
    Outputs = std::move(*out);
    return {};
}

Result<zorn::Zornizer> CallFields::Zornize() const {
    zorn::Zornizer z;
    write_fields(z, Inputs);
    write_fields(z, Outputs);
    return z;
}

} // namespace logic

Result<Routine> Routine::Decode(std::span<const uint8_t> bytes) {
    return decode_record<Routine>(bytes, [](Dezornizer& in, Routine& out) -> Result<void> {
        if (auto r = read(in, out.Endpoint); !r) {
            return r;
        }
        if (auto r = state::Dezornize(out.Mode, in); !r) {
            return r;
        }
        return read(in, out.Instructs);
    });
}

zorn::Buffer Routine::Encode() const {
    zorn::Zornizer z;
    auto cf = CallFields.Zornize();
    z.ZornizePacked(&*cf);
    z.ZornizeString(Name);
    z.ZornizeUint(Point);
    z.ZornizeBool(Endpoint);
    z.ZornizeString(state::String(Mode));
    (void)z.Zornize(Instructs);
    return z.Packed();
}

Result<RoutineMethod> RoutineMethod::Decode(std::span<const uint8_t> bytes) {
    return decode_record<RoutineMethod>(bytes,
                                        [](Dezornizer& in, RoutineMethod& out) -> Result<void> {
                                            if (auto r = read(in, out.Code); !r) {
                                                return r;
                                            }
                                            if (auto r = read(in, out.Mutable); !r) {
                                                return r;
                                            }
                                            if (auto r = read(in, out.Instructs); !r) {
                                                return r;
                                            }
                                            auto type = datatypes::Decode(in);
                                            if (!type) {
                                                return tl::unexpected(type.error());
                                            }
                                            out.Datatype = std::move(*type);
                                            return {};
                                        });
}

Result<zorn::Buffer> RoutineMethod::Encode() const {
    zorn::Zornizer z;
    auto cf = CallFields.Zornize();
    z.ZornizePacked(&*cf);
    z.ZornizeString(Name);
    z.ZornizeUint(Point);
    z.ZornizeUint(Code);
    z.ZornizeBool(Mutable);
    (void)z.Zornize(Instructs);
    auto t =
        Datatype ? Datatype->Encode() : tl::unexpected(plain_error("cannot encode nil datatype"));
    if (!t) {
        return tl::unexpected(t.error());
    }
    z.embed(*t);
    return z.Packed();
}

Result<values::Value> Constant::IntoRegister() const {
    if (Held) {
        return *Held;
    }
    if (Type < -2 || Type > 7) {
        return tl::unexpected(plain_error("malformed constant: invalid primitive type value: " +
                                          std::to_string(Type)));
    }
    auto v =
        values::NewMemoryRegister(datatypes::primitive(static_cast<datatypes::Primitive>(Type)),
                                  std::span<const uint8_t>(Data));
    if (!v) {
        return tl::unexpected(plain_error("malformed constant: " + v.error().message()));
    }
    return v;
}

void Constant::Hold() {
    if (auto v = IntoRegister(); v && !v->object()) {
        Held = std::move(*v);
    }
}

Result<Constant> Constant::Decode(std::span<const uint8_t> bytes) {
    Constant c;
    if (auto r = zorn::older::Dezornize(&c, bytes); !r) {
        return pass(r.error());
    }
    return c;
}

} // namespace ulvo::runtime::v032
