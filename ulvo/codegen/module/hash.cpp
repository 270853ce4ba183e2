/*
 * Joins the byte forms of the files in the order given and takes one 256-bit BLAKE2b hash over the
 * result.
 */
#include "ulvo/codegen/module/hash.h"

#include <vector>

namespace ulvo::codegen {

FilesHash velk_files_hash(std::span<const velk::ast::VelkFile> files) {
    std::vector<std::uint8_t> buffer;
    for (const auto& file : files) {
        auto bytes = file.to_bytes();
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    }
    return velk::support::blake2b_256(buffer);
}

} // namespace ulvo::codegen
