// Apart from the HTTP client: the system's TCP header is not the C library's.
#include "velklab/src/socket_meter.h"

#include <algorithm>
#include <cstddef>

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace velklab {

std::optional<std::uint64_t> socket_bytes_read(int socket) {
    tcp_info info{};
    socklen_t size = sizeof info;
    // The kernel reports in size how much it filled. A shorter struct lacks the counter, and its
    // zero must not pass for a real count.
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
        return std::nullopt;
    }
    int waiting = 0;
    if (::ioctl(socket, SIOCINQ, &waiting) != 0 || waiting < 0) {
        waiting = 0;
    }
    const std::uint64_t received = info.tcpi_bytes_received;
    // The two readings are taken at different moments, so min stops the unsigned subtraction from
    // wrapping: 100 received with 120 waiting gives 0.
    return received - std::min<std::uint64_t>(received, static_cast<std::uint64_t>(waiting));
}

} // namespace velklab
