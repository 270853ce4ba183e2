/*
 * Feeds the pieces of every file into one running digest, so the hash depends on the order of the
 * files.
 */
#include "ulvo/codegen/symbols/hash.h"

#include "parser/ast/file_bytes.h"

namespace ulvo::codegen {

FilesHash velk_files_hash(std::span<const velk::ast::VelkFile> files) {
    velk::support::Blake2b256 digest;
    for (const auto& file : files) {
        write_bytes(file, [&](std::span<const std::uint8_t> piece) { digest.update(piece); });
    }
    return digest.finish();
}

} // namespace ulvo::codegen
