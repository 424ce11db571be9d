// Benchmark of the three image pipelines against a straightforward Pillow version of
// the same rules (bench/peer_pillow.py): upload compression of a 4000 × 3000 photo,
// keying of a 2048 × 2048 product image to a transparent PNG, and resizing of a
// 2048 × 2048 PNG to a 1024 × 1536 JPEG and WEBP.
//
// Usage: image_bench [--repeats N] [--rounds R] [--dir DIR] [--peer PATH] [--orc off]
// Each pipeline runs in a child process of its own (this program with --child, or the
// peer under /usr/bin/python3), so that peak memory is measured per pipeline; a child
// runs the pipeline N times (default 3) and reports its fastest run. The two sides take
// turns, R rounds each (default 5), so that both meet the same load on a shared machine;
// the median of each side's rounds counts, and the highest peak.
// --orc off: our children run with libvips' run-time compiled loops switched off after its
// start, as the program ran before they were guarded.
//
// Printed per pipeline: wall and CPU seconds of each side, the speed-ups (peer time over
// ours, in wall and CPU time), the peak resident memory of each side and its ratio (ours
// over the peer's), the output bytes and their ratio, and whether the goals are met: the
// pipeline's speed-up over the peer in wall and CPU time (`speed_goal`), no more peak
// memory, and output within 2 % of the peer's bytes or smaller.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/json.h"
#include "bench_checks.h"
#include "image_inputs.h"
#include "images/resize.h"
#include "images/test_support.h"
#include "images/transparency.h"
#include "images/upload.h"
#include "images/vips_image.h"
#include "process_meters.h"
// After libvips' own headers, which it needs.
#include <vips/vector.h>

namespace fs = std::filesystem;
using namespace velmar;
using namespace velmar::bench;
using vips::VImage;

namespace {

constexpr std::array<const char*, 4> kPipelines = {"upload", "keying", "resize_jpeg",
                                                   "resize_webp"};

/// The size and quality of an upload copy, found by encoding the photo again at each
/// quality (outside the timed part).
Json describe_upload_copy(const fs::path& src, const std::string& copy) {
  const VImage decoded_copy = test_images::decode(copy);
  const DecodedImage decoded = decode_image_file(src, ReadOrder::random);
  const VImage img = composite_on_white(split_colour_alpha(upright(decoded))).copy_memory();
  VImage work = img;
  if (decoded_copy.width() != img.width()) {
    work = LanczosShrinker(img).resize(decoded_copy.width(), decoded_copy.height());
  }
  Json quality = nullptr;
  for (int q : UPLOAD_QUALITY_LADDER) {
    if (encode_jpeg(work, q) == copy) quality = q;
  }
  return Json{{"width", decoded_copy.width()},
              {"height", decoded_copy.height()},
              {"quality", quality},
              {"bytes", copy.size()}};
}

int run_child(const std::string& pipeline, const fs::path& dir, int repeats, bool orc) {
  ensure_vips_started();
  if (!orc) vips_vector_set_enabled(FALSE);
  double best_wall = 1e300;
  double best_cpu = 1e300;
  std::string last;
  const fs::path temp =
      fs::temp_directory_path() / ("vmst_upload_bench_" + std::to_string(getpid()));
  for (int i = 0; i < repeats; ++i) {
    fs::create_directories(temp);
    const double wall0 = wall_seconds();
    const double cpu0 = cpu_seconds();
    if (pipeline == "upload") {
      const fs::path copy = compress_image_to_jpg_under_200k(dir / "photo_4000x3000.jpg", temp, 1);
      last = read_file_bytes(copy);
    } else if (pipeline == "keying") {
      last = ensure_transparent_png_bytes(read_file_bytes(dir / "product_2048.png"));
    } else {
      last = resize_generated_image_bytes(read_file_bytes(dir / "generated_2048.png"), "1024x1536",
                                          pipeline == "resize_jpeg" ? "jpg" : "webp");
    }
    best_wall = std::min(best_wall, wall_seconds() - wall0);
    best_cpu = std::min(best_cpu, cpu_seconds() - cpu0);
    fs::remove_all(temp);
  }
  const long peak = peak_kib();
  const Json result = pipeline == "upload" ? describe_upload_copy(dir / "photo_4000x3000.jpg", last)
                                           : Json{{"bytes", last.size()}};
  std::cout
      << Json{{"wall", best_wall}, {"cpu", best_cpu}, {"peak_kib", peak}, {"result", result}}.dump()
      << std::endl;
  return 0;
}

std::optional<Json> run_command(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  if (pclose(pipe) != 0) return std::nullopt;
  try {
    return Json::parse(output.substr(output.find('{')));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

/// One side's figures for a pipeline: each round's times, the highest peak.
struct Side {
  std::vector<double> walls;
  std::vector<double> cpus;
  long peak_kib = 0;
  Json result;
};

void merge(Side& side, const Json& run) {
  side.walls.push_back(run["wall"].get<double>());
  side.cpus.push_back(run["cpu"].get<double>());
  side.peak_kib = std::max(side.peak_kib, run["peak_kib"].get<long>());
  side.result = run["result"];
}

/// The median of `values` (the mean of the middle two for an even count).
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// The speed-up over the peer each pipeline must reach in wall and CPU time: the upload
/// copy and the resizes where they stood before libvips' compiled loops were switched off
/// (8.4-8.6x, 1.42-1.51x, 1.05-1.08x), the keying where it stands (1.12-1.29x; bound by the
/// PNG encoder, which those loops do not touch).
double speed_goal(const std::string& pipeline) {
  if (pipeline == "upload") return 7.5;
  if (pipeline == "resize_jpeg") return 1.4;
  if (pipeline == "resize_webp") return 1.0;
  return 1.1;
}

/// The output bytes of a side's result.
double output_bytes(const Json& result) { return result["bytes"].get<double>(); }

}  // namespace

int run_benchmark(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if ((args.size() == 4 || args.size() == 5) && args[0] == "--child")
    return run_child(args[1], args[2], std::stoi(args[3]), args.size() == 4);

  int repeats = 3;
  int rounds = 5;
  fs::path dir = fs::temp_directory_path() / "velmar_image_bench";
  fs::path peer = fs::path(__FILE__).parent_path() / "peer_pillow.py";
  bool orc = true;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--repeats") repeats = std::stoi(args[i + 1]);
    if (args[i] == "--rounds") rounds = std::stoi(args[i + 1]);
    if (args[i] == "--dir") dir = args[i + 1];
    if (args[i] == "--peer") peer = args[i + 1];
    if (args[i] == "--orc") orc = args[i + 1] != "off";
  }
  ensure_vips_started();
  make_inputs(dir);
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  std::printf("%-12s %9s %9s %9s %9s %7s %7s %9s %9s %6s %10s %10s %6s  %s\n", "pipeline",
              "wall ours", "wall peer", "cpu ours", "cpu peer", "wall x", "cpu x", "peak ours",
              "peak peer", "peak", "bytes ours", "bytes peer", "bytes", "goals");
  std::vector<std::string> notes;
  bool all_met = true;
  for (const char* pipeline : kPipelines) {
    const std::string n = std::to_string(repeats);
    Side ours;
    Side theirs;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
      const auto mine = run_command(quoted(self) + " --child " + pipeline + " " +
                                    quoted(dir.string()) + " " + n + (orc ? "" : " off"));
      const auto other = run_command("/usr/bin/python3 " + quoted(peer.string()) + " " + pipeline +
                                     " " + quoted(dir.string()) + " " + n);
      failed = !mine || !other;
      if (!failed) {
        merge(ours, *mine);
        merge(theirs, *other);
      }
    }
    if (!velmar::bench::check(!failed, std::string(pipeline) + ": both sides ran every round")) {
      std::printf("%-12s failed\n", pipeline);
      all_met = false;
      continue;
    }
    const double our_wall = median(ours.walls);
    const double their_wall = median(theirs.walls);
    const double our_cpu = median(ours.cpus);
    const double their_cpu = median(theirs.cpus);
    const double wall_x = their_wall / our_wall;
    const double cpu_x = their_cpu / our_cpu;
    const double peak_ratio =
        static_cast<double>(ours.peak_kib) / static_cast<double>(theirs.peak_kib);
    const double bytes_ratio = output_bytes(ours.result) / output_bytes(theirs.result);
    std::vector<std::string> missed;
    if (wall_x < speed_goal(pipeline)) missed.push_back("wall");
    if (cpu_x < speed_goal(pipeline)) missed.push_back("cpu");
    if (peak_ratio > 1.0) missed.push_back("peak");
    if (bytes_ratio > 1.02) missed.push_back("bytes");
    std::string goals = "met";
    if (!missed.empty()) {
      goals = "missed:";
      for (const std::string& what : missed) goals += " " + what;
      all_met = false;
    }
    std::printf(
        "%-12s %8.3fs %8.3fs %8.3fs %8.3fs %6.2fx %6.2fx %5ld MiB %5ld MiB %6.2f %10.0f "
        "%10.0f %6.3f  %s\n",
        pipeline, our_wall, their_wall, our_cpu, their_cpu, wall_x, cpu_x, ours.peak_kib / 1024,
        theirs.peak_kib / 1024, peak_ratio, output_bytes(ours.result), output_bytes(theirs.result),
        bytes_ratio, goals.c_str());
    notes.push_back(std::string(pipeline) + ": ours " + ours.result.dump() + ", peer " +
                    theirs.result.dump());
  }
  for (const std::string& note : notes) std::printf("%s\n", note.c_str());
  std::printf(
      "goals (median speed-up at least %.1fx for the upload copy, %.1fx for keying, %.1fx for "
      "resize to JPEG, %.1fx for resize to WEBP; peak ratio at most 1; bytes ratio at most "
      "1.02): %s\n",
      speed_goal("upload"), speed_goal("keying"), speed_goal("resize_jpeg"),
      speed_goal("resize_webp"), all_met ? "all met" : "not all met");
  return 0;
}

int main(int argc, char** argv) {
  return velmar::bench::finish([&] { return run_benchmark(argc, argv); });
}
