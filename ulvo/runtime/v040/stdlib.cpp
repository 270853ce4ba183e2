/*
 * Builds the native routines a machine runs: three digests, a signature check and the built-in
 * methods of the primitives. Each callable takes a register set and returns a new one with its
 * single result in register 0, or an exception. The method tables are flattened into one list with
 * an index by primitive and code; lookups go through that index, so it has to be filled before the
 * quick costs are read through it.
 */
#include "ulvo/runtime/v040/stdlib.h"

#include "support/digest.h"
#include "ulvo/runtime/v040/machine.h"
#include "ulvo/runtime/v040/values/text.h"

namespace ulvo::runtime::v040 {

using datatypes::Primitive;
using exception::Builtin;
using values::RegisterSet;
using values::Value;

namespace {

using velk::support::Digest32;
using Output = tl::expected<RegisterSet, exception::Exception>;

template <Digest32 (*Digest)(std::span<const uint8_t>)> Output digest(Machine&, RegisterSet& in) {
    const Digest32 d = Digest(values::TextBytes(in.Get(0)));
    RegisterSet out;
    // Big-endian: the first digest byte becomes the most significant byte of the number.
    out.Set(0, Value::U256(U256::from_be32(d.data())));
    return out;
}

Output signature_verify(Machine& m, RegisterSet& in) {
    Cryptography* c = m.cryptography();
    if (c == nullptr) {
        return tl::unexpected(exception::NewException(Builtin::ReferenceNotFound,
                                                      "cryptography runtime is unavailable"));
    }
    auto data = values::TextBytes(in.Get(0));
    auto sig = values::TextBytes(in.Get(1));
    auto key = values::TextBytes(in.Get(2));
    if (!c->IsSignature(sig)) {
        return tl::unexpected(
            exception::NewException(Builtin::CallFailure, "insufficient length for signature"));
    }
    // A signature that does not match is no exception: the call succeeds with false. Only an error
    // from the check itself raises RuntimeFailure.
    auto ok = c->AuthenticateSignature(data, sig, key);
    if (!ok) {
        return tl::unexpected(
            exception::NewException(Builtin::RuntimeFailure, ok.error().message()));
    }
    RegisterSet out;
    out.Set(0, Value::Bool(*ok));
    return out;
}

CallFields fields(std::vector<datatypes::TypeField> in, datatypes::TypeField out) {
    return {datatypes::NewFields(std::move(in)), datatypes::NewFields({std::move(out)})};
}

} // namespace

StandardLibrary NewStandardLibrary() {
    const auto& bytes = datatypes::primitive(Primitive::Bytes);
    const datatypes::TypeField hash{"hash", datatypes::primitive(Primitive::U256)};
    StandardLibrary lib;
    // callable() finds an entry by its position, so the numbers 0 to 3 written here must stay
    // equal to the order of the list.
    lib.callables = {
        {fields({{"data", bytes}}, hash), "SHA256", 50, 0, digest<velk::support::sha256>},
        {fields({{"data", bytes}}, hash), "Keccak256", 50, 1, digest<velk::support::sha3_256>},
        {fields({{"data", bytes}}, hash), "BLAKE2b", 50, 2, digest<velk::support::blake2b_256>},
        {fields({{"data", bytes}, {"signature", bytes}, {"pubkey", bytes}},
                {"ok", datatypes::primitive(Primitive::Bool)}),
         "SignatureVerify", 50, 3, signature_verify},
    };
    auto primitive = [](const datatypes::Datatype& t) { return datatypes::primitive_of(t); };
    // Null is left out: its row of bound_at stays all 0, so builtin() gives null for every code.
    for (Primitive p : {Primitive::Bool, Primitive::Bytes, Primitive::String, Primitive::Identifier,
                        Primitive::U64, Primitive::I64, Primitive::U256}) {
        const auto i = static_cast<std::size_t>(p);
        lib.methods[i] = values::BuiltinMethods(p);
        for (const auto& m : lib.methods[i]) {
            if (m) {
                lib.bound.push_back({m.get(), m->Type->String(),
                                     FieldForms(m->Inputs.get(), primitive),
                                     FieldForms(m->Outputs.get(), primitive)});
                // Taken after the push, so it is the place plus one: the first method is bound[0]
                // and gets 1, which leaves 0 to mean none.
                lib.bound_at[i][m->Code] = static_cast<uint16_t>(lib.bound.size());
            }
        }
    }
    lib.quick = quick::Costs::read<Primitive>(
        [&lib](Primitive p, uint8_t code) { return lib.method(p, code); });
    return lib;
}

} // namespace ulvo::runtime::v040
