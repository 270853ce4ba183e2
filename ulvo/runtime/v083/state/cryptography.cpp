/*
 * Provides the built-in hash and signature routines that a running program can call, as a table
 * built once and keyed by Point. The hash routines need only their input, while signature checking
 * goes through the cryptography service of the machine's runtime and fails without it.
 */
#include "ulvo/runtime/v083/state/cryptography.h"

#include "support/digest.h"
#include "ulvo/runtime/v083/primitive.h"
#include "ulvo/runtime/v083/state/runtime.h"

namespace ulvo::runtime::v083 {

namespace {

using Digest = velk::support::Digest32 (*)(std::span<const uint8_t>);

// The digest function is a template argument, so each instance is an ordinary function that fits
// the table without carrying data.
template <Digest D> tl::expected<RegisterSet, Untraced> hash(Machine&, RegisterSet& in) {
    const auto d = D(in.get(0)->as_bytes()->Value());
    RegisterSet out(1);
    // Read as big-endian: byte 0 of the digest is the most significant, so 31 zero bytes followed
    // by 1 give the number 1.
    out.set(0, MemoryU256::make(U256::from_be32(d.data())));
    return out;
}

constinit const OnFirstUse<Untraced> ExceptNoCryptography = on_first_use<[] {
    return builtin_exception(Builtin::ReferenceNotFound, "cryptography runtime is unavailable");
}>();
constinit const OnFirstUse<Untraced> ExceptNotASignature = on_first_use<[] {
    return builtin_exception(Builtin::CallFailure, "insufficient length for signature");
}>();

tl::expected<RegisterSet, Untraced> verify(Machine& m, RegisterSet& in) {
    // Either the runtime or its cryptography service may be absent, and both cases end in the same
    // exception.
    Cryptography* c = m.runtime() != nullptr ? m.runtime()->cryptography() : nullptr;
    if (c == nullptr) {
        return tl::unexpected(ExceptNoCryptography);
    }
    auto data = in.get(0)->as_bytes()->Value();
    auto signature = in.get(1)->as_bytes()->Value();
    auto key = in.get(2)->as_bytes()->Value();
    // Checked first, so that input which is no signature raises an exception and is not reported
    // as a failed match.
    if (!c->IsSignature(signature)) {
        return tl::unexpected(ExceptNotASignature);
    }
    auto ok = c->AuthenticateSignature(data, signature, key);
    // Only an error of the service raises an exception here; a signature that does not match is a
    // normal result and returns false in register 0.
    if (!ok) {
        return tl::unexpected(builtin_exception(Builtin::RuntimeFailure, ok.error().message()));
    }
    RegisterSet out(1);
    out.set(0, MemoryBool::make(*ok));
    return out;
}

datatypes::CallFields fields(std::vector<datatypes::TypeField> in, datatypes::TypeField out) {
    return {datatypes::NewFields(std::move(in)), datatypes::NewFields({std::move(out)})};
}

} // namespace

const BuiltinLibrary& StandardCallables() {
    // A function-local static is built on the first call, and the language guarantees that this
    // happens once even with several threads.
    static const BuiltinLibrary table = [] {
        using datatypes::primitive;
        const auto& bytes = primitive(Primitive::Bytes);
        const auto& u256 = primitive(Primitive::U256);
        auto digest = fields({{"data", bytes}}, {"hash", u256});
        BuiltinLibrary t;
        for (BuiltinCallable c : {
                 BuiltinCallable{digest, "SHA256", 50, 0, hash<velk::support::sha256>},
                 BuiltinCallable{digest, "Keccak256", 50, 1, hash<velk::support::sha3_256>},
                 BuiltinCallable{digest, "BLAKE2b", 50, 2, hash<velk::support::blake2b_256>},
                 BuiltinCallable{fields({{"data", bytes}, {"signature", bytes}, {"pubkey", bytes}},
                                        {"ok", primitive(Primitive::Bool)}),
                                 "SignatureVerify", 50, 3, verify},
             }) {
            // Copied out before the move, because the order in which emplace's arguments are
            // evaluated must not matter. The loop variable is a copy since initialiser list
            // elements are const and cannot be moved from.
            const uint64_t code = c.Point;
            t.emplace(code, std::move(c));
        }
        return t;
    }();
    return table;
}

} // namespace ulvo::runtime::v083
