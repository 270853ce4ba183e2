/*
 * Makes the missing-key exception on first use and decides whether two domains name one stored
 * location.
 */
#include "ulvo/runtime/v071/storage/slot.h"

namespace ulvo::runtime::v071 {

constinit const OnFirstUse<Exception> ExceptStorageKeyNotFound =
    on_first_use<[] { return StorageIssue(std::string(storage_key_not_found)); }>();

bool Domain::Equal(const Domain& other) const {
    // An unbound domain equals only another unbound one with the same base.
    if (slot == nullptr || other.slot == nullptr) {
        return slot == other.slot && base == other.base;
    }
    return slot->Identifier() == other.slot->Identifier() && slot->scope() == other.slot->scope() &&
           base == other.base;
}

} // namespace ulvo::runtime::v071
