#pragma once

// A listening socket on a free loopback port, for tests and benchmarks that speak raw bytes
// (a server that trickles, lies about its length or fills the listen queue).

#include <arpa/inet.h>
#include <netinet/in.h>

namespace velmar {

/// A socket listening on a free loopback port, with its address.
struct LoopbackListener {
  /// The listening socket (close-on-exec); the owner closes it.
  int fd = -1;
  sockaddr_in address{};
  int port() const { return ntohs(address.sin_port); }
};

/// Listens on a free loopback port with a queue of `backlog` connections. Throws
/// std::runtime_error when the socket cannot be made, bound or listened on.
LoopbackListener listen_on_loopback(int backlog);

}  // namespace velmar
