/*
 * Puts a storage error into words, with a prefix chosen by its kind.
 */
#include "velklab/storage/lab_storage.h"

namespace velklab {

std::string StorageError::to_string() const {
    switch (kind) {
    case Kind::NotFound:
        return "not found: " + message;
    case Kind::Serialization:
        return "serialization error: " + message;
    // Backend leaves the switch for the final return, so each path yields a string.
    case Kind::Backend:
        break;
    }
    return "storage backend error: " + message;
}

} // namespace velklab
