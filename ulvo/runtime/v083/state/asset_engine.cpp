/*
 * Charges asset operations to the meters of a call context and builds asset engines, either empty
 * or from stored bytes.
 */
#include "ulvo/runtime/v083/state/asset_engine.h"

#include "ulvo/runtime/v083/interp/effort.h"

namespace ulvo::runtime::v083 {

bool EffortMeter::spend_called(uint64_t amount) {
    // Keeps only success or failure; a caller that needs the reason has to call Spend itself.
    return Spend(amount).has_value();
}

tl::expected<void, Error> CallContext::Effort(uint8_t code, uint64_t size) {
    auto effort = AssetEffort(code, size);
    if (!effort) {
        return tl::unexpected(std::move(effort.error()));
    }
    // The cost is worked out before this lookup, so an error from AssetEffort is returned even
    // without a meter. The v083:: prefix is needed because EffortMeter alone names the member
    // function here.
    v083::EffortMeter* m = EffortMeter();
    if (m == nullptr) {
        return {};
    }
    return m->Spend(*effort);
}

tl::expected<void, Error> CallContext::Volume(uint64_t size, uint64_t old, const Bytes32& first,
                                              const Bytes32& second) {
    v083::StorageMeter* m = StorageMeter();
    if (m == nullptr) {
        return {};
    }
    // Only the difference is metered, and the branch keeps the unsigned subtraction from wrapping:
    // old 100 and size 40 remove 60, old 40 and size 100 add 60, and equal sizes add 0.
    return old > size ? m->RemoveBytes(first, second, old - size)
                      : m->AddBytes(first, second, size - old);
}

LocalAssetEngine NewAssetEngine() {
    return LocalAssetEngine{};
}

tl::expected<LocalAssetEngine, zorn::Error> DecodeAssetEngine(std::span<const uint8_t> bytes) {
    auto s = asset::DecodeAssetStore(bytes);
    if (!s) {
        return tl::unexpected(std::move(s.error()));
    }
    LocalAssetEngine e;
    e.store = std::move(*s);
    return e;
}

} // namespace ulvo::runtime::v083
