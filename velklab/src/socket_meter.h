#pragma once

// How much a TCP connection has delivered to its reader.

#include <cstdint>
#include <optional>

namespace velklab {

/// The bytes read from a connected TCP socket so far: what the system took in from the
/// peer, less what still waits unread; none when the socket cannot tell.
std::optional<std::uint64_t> socket_bytes_read(int socket);

} // namespace velklab
