// Benchmark of the package download of the automatic update: a 16 MiB and a 200 MiB package
// streamed from a loopback server into a file, with the growth of the resident memory during
// each (constant: the body is never held whole), the download rate, and the SHA-256 rate of
// the check over the written file. Prints its figures.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "runtime/update_download.h"
#include "testing/loopback_listener.h"
#include "testing/temp_dir.h"
#include "bench_checks.h"

namespace {

constexpr std::size_t MIB = 1024 * 1024;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// A value of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

/// Makes the peak resident size start again from the current one.
bool reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear);
}

/// A loopback HTTP server that answers every GET of "/<bytes>" with that many bytes, a
/// Content-Length and a pattern generated on the fly (nothing held whole).
class PatternServer {
 public:
  PatternServer() {
    const velmar::LoopbackListener listener = velmar::listen_on_loopback(8);
    listener_ = listener.fd;
    port_ = listener.port();
    thread_ = std::thread([this] { serve(); });
  }
  ~PatternServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string url(std::size_t bytes) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::to_string(bytes);
  }

 private:
  void serve() {
    std::string block(256 * 1024, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 7919) >> 5);
    while (!stopping_) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      const std::size_t start = request.find(' ') + 2;
      const std::size_t total =
          std::stoull(request.substr(start, request.find(' ', start) - start));
      const std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
          std::to_string(total) + "\r\nConnection: close\r\n\r\n";
      bool ok = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
      for (std::size_t sent = 0; ok && sent < total;) {
        const std::size_t length = std::min(block.size(), total - sent);
        const ssize_t done = ::send(client, block.data(), length, MSG_NOSIGNAL);
        ok = done > 0;
        if (ok) sent += static_cast<std::size_t>(done);
      }
      ::close(client);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

/// One download of `bytes`: time, rate, reports and the resident growth meanwhile.
void download(const PatternServer& server, const velmar::TempDir& folder, std::size_t bytes,
              const std::string& expected, const char* label) {
  const std::filesystem::path target = folder / "package.zip";
  std::filesystem::remove(target);
  const bool reset = reset_peak();
  const long before = status_kib("VmRSS");
  int reports = 0;
  const auto start = std::chrono::steady_clock::now();
  velmar::_download(server.url(bytes), target, expected,
                    [&](int, const std::string&) { ++reports; });
  const double seconds = seconds_since(start);
  const long peak = status_kib("VmHWM");
  std::printf("%-34s %6zu MiB  %6.2f s  %7.1f MiB/s  %4d reports  resident +%.1f MiB%s\n", label,
              bytes / MIB, seconds, static_cast<double>(bytes) / MIB / seconds, reports,
              static_cast<double>(peak - before) / 1024.0, reset ? "" : " (peak not reset)");
}

}  // namespace

int run_benchmark() {
  velmar::TempDir folder;
  PatternServer server;
  std::printf("resident at start: %.1f MiB\n", static_cast<double>(status_kib("VmRSS")) / 1024.0);

  download(server, folder, 16 * MIB, "", "download, no check");
  download(server, folder, 200 * MIB, "", "download, no check");

  const auto start = std::chrono::steady_clock::now();
  const std::string digest = velmar::_sha256(folder / "package.zip");
  const double seconds = seconds_since(start);
  std::printf("%-34s %6zu MiB  %6.2f s  %7.1f MiB/s\n", "SHA-256 of the written file",
              200 * MIB / MIB, seconds, 200.0 / seconds);

  download(server, folder, 200 * MIB, digest, "download with SHA-256 check");
  return 0;
}

int main() { return velmar::bench::finish([] { return run_benchmark(); }); }
