/*
 * Checks that a storage handler belongs to the expected address and key, deletes its value, and
 * converts state modes to and from their names. Deletion goes through the handler's slot driver as
 * an empty write, so it takes effect only when that driver is flushed. Modes are encoded by name,
 * not by number.
 */
#include "ulvo/runtime/v032/state/storage.h"

#include "support/fatal.h"

namespace ulvo::runtime::v032::state {

using exception::Builtin;
using exception::NewException;

constinit const OnFirstUse<exception::Untraced> ExceptSlotAddressMismatch = on_first_use<[] {
    return NewException(Builtin::StorageError, "slot address does not match driver");
}>();
constinit const OnFirstUse<exception::Untraced> ExceptStorageKeyMismatch = on_first_use<[] {
    return NewException(Builtin::StorageError, "storage key does not match slot");
}>();

std::optional<exception::Untraced> StorageHandler::Sweep() const {
    if (!SlotSweep()) {
        return NewException(Builtin::RuntimeFailure, "failed to sweep value");
    }
    return std::nullopt;
}

std::optional<exception::Untraced> StorageHandler::StorageMatch(const Bytes32& address,
                                                                const U256& key) const {
    if (!runtime::same_key(driver_->Address(), address)) {
        return ExceptSlotAddressMismatch;
    }
    if (basekey_ != key) {
        return ExceptStorageKeyMismatch;
    }
    return std::nullopt;
}

namespace {

// Indexed by the numeric value of Mode, so the order must match the enum.
constexpr std::string_view mode_names[] = {"readonly", "ephemeral", "persistent"};

} // namespace

std::string_view String(Mode m) {
    // The signed cast lets the range check catch the -1 that a failed Dezornize leaves.
    auto n = static_cast<int64_t>(m);
    if (n < 0 || n > 2) {
        velk::support::fatal("unknown state.Mode variant");
    }
    return mode_names[n];
}

Result<Mode> newModeFromString(std::string_view name) {
    // The match is exact: "persistent" gives 2, while "Persistent" is an error.
    for (int64_t i = 0; i < 3; ++i) {
        if (mode_names[i] == name) {
            return static_cast<Mode>(i);
        }
    }
    return tl::unexpected(plain_error("invalid state.Mode variant: " + std::string(name)));
}

zorn::Zornizer Zornize(Mode m) {
    zorn::Zornizer z;
    z.ZornizeString(String(m));
    return z;
}

Result<void> Dezornize(Mode& m, zorn::older::Dezornizer& d) {
    auto text = d.DezornizeString();
    if (!text) {
        // A failed read leaves the mode untouched; only an unknown name sets it to -1.
        return pass(text.error());
    }
    auto mode = newModeFromString(*text);
    if (!mode) {
        m = static_cast<Mode>(-1);
        return tl::unexpected(mode.error());
    }
    m = *mode;
    return {};
}

} // namespace ulvo::runtime::v032::state
