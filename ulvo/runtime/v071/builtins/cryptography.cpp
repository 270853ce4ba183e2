/*
 * Supplies the hash and signature built-ins as a constant table of rows, each joining a name, a
 * cost and field tables to a runner function. The three hashes are instances of one template and
 * ignore the service, so they also work when it is absent. Signature checking depends on it
 * entirely.
 */
#include "ulvo/runtime/v071/builtins/cryptography.h"

#include <array>

#include "support/digest.h"
#include "support/fatal.h"
#include "ulvo/runtime/v071/values/primitive.h"

namespace ulvo::runtime::v071 {

namespace {

using Digest = velk::support::Digest32 (*)(std::span<const uint8_t>);

// The declared fields make every input slot hold bytes.
std::span<const uint8_t> bytes_at(const RegisterSet& in, uint8_t slot) {
    // An empty slot also ends in the fatal branch, since dynamic_cast of a null pointer gives
    // null. The returned span owns nothing, so the register set must outlive it.
    const auto* b = dynamic_cast<const MemoryBytes*>(in.get(slot).get());
    if (b == nullptr) {
        velk::support::fatal("built-in input is not bytes");
    }
    return b->Value();
}

template <Digest D>
tl::expected<RegisterSet, Exception> hash(Cryptography*, const RegisterSet& in) {
    const auto d = D(bytes_at(in, 0));
    RegisterSet out;
    // The digest is read as a big-endian number: 31 zero bytes followed by 5 give 5.
    out.set(0, MemoryU256::make(U256::from_be32(d.data())));
    return out;
}

tl::expected<RegisterSet, Exception> verify(Cryptography* service, const RegisterSet& in) {
    if (service == nullptr) {
        return raise(
            NewException(Builtin::ReferenceNotFound, "cryptography runtime is unavailable"));
    }
    auto data = bytes_at(in, 0);
    auto signature = bytes_at(in, 1);
    auto key = bytes_at(in, 2);
    // The signature's form is tested first, so a malformed one is a CallFailure, while an error
    // during authentication is a RuntimeFailure. A check that completes with false is an ordinary
    // output.
    if (!service->IsSignature(signature)) {
        return raise(NewException(Builtin::CallFailure, "insufficient length for signature"));
    }
    auto ok = service->AuthenticateSignature(data, signature, key);
    if (!ok) {
        return raise(NewException(Builtin::RuntimeFailure, ok.error().message()));
    }
    RegisterSet out;
    out.set(0, make_bool(*ok));
    return out;
}

} // namespace

std::span<const CryptoBuiltin> CryptographyBuiltins() {
    // Built on the first call and kept for the program's life, so the returned span stays valid.
    static const std::array<CryptoBuiltin, 4> rows = [] {
        using datatypes::NewFields;
        const auto& bytes = primitive_type(Primitive::Bytes);
        const auto digest_in = NewFields({{"data", bytes}});
        const auto digest_out = NewFields({{"hash", primitive_type(Primitive::U256)}});
        return std::array<CryptoBuiltin, 4>{{
            {0, "SHA256", 50, digest_in, digest_out, hash<velk::support::sha256>},
            {1, "Keccak256", 50, digest_in, digest_out, hash<velk::support::sha3_256>},
            {2, "BLAKE2b", 50, digest_in, digest_out, hash<velk::support::blake2b_256>},
            {3, "SignatureVerify", 50,
             NewFields({{"data", bytes}, {"signature", bytes}, {"pubkey", bytes}}),
             NewFields({{"ok", primitive_type(Primitive::Bool)}}), verify},
        }};
    }();
    return rows;
}

} // namespace ulvo::runtime::v071
