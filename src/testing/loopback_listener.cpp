#include "testing/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace velmar {

LoopbackListener listen_on_loopback(int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is still 0, so bind picks a free one and getsockname must follow it to
  // fill in the real number.
  socklen_t size = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if (::bind(fd, raw, size) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, raw, &size) != 0) {
    // Saved before close, which may overwrite errno.
    const int code = errno;
    ::close(fd);
    throw std::runtime_error(std::string("cannot listen on loopback: ") + std::strerror(code));
  }
  return LoopbackListener{.fd = fd, .address = address};
}

}  // namespace velmar
