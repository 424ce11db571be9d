// A local stand-in of the maker's client service and of the OpenAI-style image relay,
// for running and testing the program without the real services. Listens on 127.0.0.1.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vips/vips8>

#include "base/atomic_file.h"
#include "standin_service.h"

namespace {

constexpr const char* kUsage =
    "usage: velmar_service_standin [--port N] [--port-file PATH] [--latency SECONDS]\n"
    "                              [--failure-rate P] [--image-key KEY] [--request-log PATH] "
    "[--seed N]\n"
    "                              [--offer-entry-bundle]\n"
    "  --port N            port on 127.0.0.1 (0, the default, picks a free one)\n"
    "  --port-file PATH    write the port there once listening\n"
    "  --latency SECONDS   time from an image task's creation to its completion (default 2)\n"
    "  --failure-rate P    share of image tasks that fail, 0 to 1 (default 0)\n"
    "  --image-key KEY     image key issued and required (default standin-image-key; \"\" issues "
    "none)\n"
    "  --request-log PATH  append one line per request\n"
    "  --seed N            seed of the failure draw (default 1)\n"
    "  --offer-entry-bundle  the update manifest offers one entry bundle (a catalog one version\n"
    "                      above the client's, with an image) for the program to install\n";

bool parse(int argc, char** argv, velmar::standin::StandinOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--help" || flag == "-h") return false;
    if (flag == "--offer-entry-bundle") {
      options.offer_entry_bundle = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    try {
      if (flag == "--port") {
        options.port = std::stoi(value);
      } else if (flag == "--port-file") {
        options.port_file = value;
      } else if (flag == "--latency") {
        options.latency = std::stod(value);
      } else if (flag == "--failure-rate") {
        options.failure_rate = std::stod(value);
      } else if (flag == "--image-key") {
        options.image_key = value;
      } else if (flag == "--request-log") {
        options.request_log = value;
      } else if (flag == "--seed") {
        options.seed = static_cast<std::uint32_t>(std::stoul(value));
      } else {
        return false;
      }
    } catch (const std::exception&) {
      return false;
    }
  }
  return options.port >= 0 && options.port < 65536 && options.latency >= 0 &&
         options.failure_rate >= 0 && options.failure_rate <= 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) {
    std::cerr << "velmar_service_standin: libvips did not start\n";
    return 1;
  }
  velmar::standin::StandinOptions options;
  if (!parse(argc, argv, options)) {
    std::cerr << kUsage;
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  velmar::standin::StandinService service(options);
  int port = 0;
  try {
    port = service.bind();
  } catch (const std::exception& error) {
    std::cerr << "velmar_service_standin: " << error.what() << "\n";
    return 1;
  }
  if (!options.port_file.empty()) {
    // Written whole under a fresh name first, so that a reader never sees half a number.
    try {
      velmar::atomic_replace(options.port_file, std::to_string(port) + "\n");
    } catch (const std::exception& error) {
      std::cerr << "velmar_service_standin: " << error.what() << "\n";
      return 1;
    }
  }
  std::cout << "velmar_service_standin listening on http://127.0.0.1:" << port << std::endl;
  // SIGTERM and SIGINT end the server from a thread of its own (they are blocked in every
  // other thread, which inherit the mask).
  std::thread stopper([&service, signals] {
    int signal = 0;
    sigwait(&signals, &signal);
    service.stop();
  });
  stopper.detach();
  const bool served = service.serve();
  return served ? 0 : 1;
}
