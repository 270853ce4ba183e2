/*
 * Builds the tables this runtime version works from: the standard library of builtins by number,
 * the builtin classes and methods, and the opcode handlers. The runners read their arguments from
 * fixed input registers and return either a new register set or an exception. NewBuiltinSet takes
 * in the standard library and adds the classes, the method tables of the primitives and their
 * matching call forms.
 */
#include "support/digest.h"
#include "ulvo/runtime/common/held_generic.h"
#include "ulvo/runtime/v032/instance.h"
#include "ulvo/runtime/v032/values/context.h"
#include "ulvo/runtime/v032/values/text.h"

namespace ulvo::runtime::v032 {

using Err = exception::Builtin;
using exception::NewException;

namespace {

using Digest = std::array<uint8_t, 32> (*)(std::span<const uint8_t>);

// The hash function is a template argument, so each one yields a plain function that fits
// BuiltinRunner without carrying state.
template <Digest D> tl::expected<RegisterSet, Untraced> digest(Instance&, RegisterSet& in) {
    const auto d = D(values::TextBytes(in.Get(0)));
    RegisterSet out;
    // The first digest byte is the most significant: 31 zero bytes followed by 05 would give the
    // number 5.
    out.Set(0, Value::U256(U256::from_be32(d.data())));
    return out;
}

// Registers 0, 1 and 2 are data, signature and public key, in the order NewStandardLibrary
// declares them. A signature that does not verify is a normal result, false in register 0;
// exceptions are kept for an absent driver, a signature that fails validation and an error from
// the driver.
tl::expected<RegisterSet, Untraced> signature_verify(Instance& rt, RegisterSet& in) {
    drivers::Cryptography* c = rt.GetCryptoDriver();
    if (c == nullptr) {
        return tl::unexpected(
            NewException(Err::ReferenceNotFound, "cannot reference cryptography"));
    }
    auto data = values::TextBytes(in.Get(0));
    auto sig = values::TextBytes(in.Get(1));
    auto key = values::TextBytes(in.Get(2));
    if (!c->ValidateSignature(sig)) {
        return tl::unexpected(NewException(Err::CallFailure, "insufficient length for signature"));
    }
    auto ok = c->VerifySignature(data, sig, key);
    if (!ok) {
        return tl::unexpected(NewException(Err::RuntimeFailure, ok.error().message()));
    }
    RegisterSet out;
    out.Set(0, Value::Bool(*ok));
    return out;
}

datatypes::TypeField field(const char* name, datatypes::Primitive p) {
    return {name, datatypes::primitive(p)};
}

// point is stored in the builtin and is also the key under which NewStandardLibrary files it, so
// the two must change together.
Builtin hash_builtin(uint64_t point, const char* name, BuiltinRunner run) {
    using datatypes::Primitive;
    return Builtin{{datatypes::NewFields({field("data", Primitive::Bytes)}),
                    datatypes::NewFields({field("hash", Primitive::U256)})},
                   name,
                   50,
                   point,
                   run};
}

} // namespace

std::map<uint64_t, Builtin> NewStandardLibrary() {
    using datatypes::Primitive;
    std::map<uint64_t, Builtin> lib;
    lib.emplace(0, hash_builtin(0, "SHA256", digest<velk::support::sha256>));
    lib.emplace(1, hash_builtin(1, "Keccak256", digest<velk::support::sha3_256>));
    lib.emplace(2, hash_builtin(2, "BLAKE2b", digest<velk::support::blake2b_256>));
    lib.emplace(3, Builtin{{datatypes::NewFields({field("data", Primitive::Bytes),
                                                  field("signature", Primitive::Bytes),
                                                  field("pubkey", Primitive::Bytes)}),
                            datatypes::NewFields({field("ok", Primitive::Bool)})},
                           "SignatureVerify",
                           50,
                           3,
                           signature_verify});
    return lib;
}

BuiltinLibrary NewBuiltinSet() {
    BuiltinLibrary b;
    b.Library = NewStandardLibrary();
    b.Classes.emplace("Interaction",
                      BuiltinClass{values::InteractionType(), values::InteractionMethods()});
    b.Classes.emplace("Environment",
                      BuiltinClass{values::EnvironmentType(), values::EnvironmentMethods()});
    b.Classes.emplace("Participant",
                      BuiltinClass{values::ParticipantType(), values::ParticipantMethods()});
    auto primitive = [](const datatypes::Datatype& t) { return datatypes::primitive_of(t); };
    // The integer p is both the Primitive code and the key in Methods and Forms.
    for (int64_t p = 1; p <= 7; ++p) {
        const auto& table =
            b.Methods.emplace(p, values::BuiltinMethods(static_cast<datatypes::Primitive>(p)))
                .first->second;
        MethodFormsTable& forms = b.Forms[p];
        const values::MethodBodies bodies =
            values::BuiltinBodies(static_cast<datatypes::Primitive>(p));
        for (std::size_t code = 0; code < table.size(); ++code) {
            // Empty slots are passed over without closing the gap, so an index means the same
            // method in table, forms and bodies.
            if (const auto& m = table[code]) {
                forms[code] = {FieldForms(m->Inputs.get(), primitive),
                               FieldForms(m->Outputs.get(), primitive), bodies[code]};
            }
        }
    }
    return b;
}

InstructionSet NewInstructionSet() {
    return handler_table<InstructionSet>(std::span<const opcode::OpInfo>(opcode::op_table));
}

InstructionSet GenericInstructionSet() {
    return ULVO_GENERIC_TABLE(InstructionSet, NewInstructionSet());
}

} // namespace ulvo::runtime::v032
