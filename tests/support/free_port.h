#pragma once
// A loopback TCP port nobody listens on just now: the kernel's pick for a socket bound to
// port 0, closed again. Another process may take it before the caller does; callers start
// their server on it and fail plainly if it was taken.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velta::test {

inline int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace velta::test
