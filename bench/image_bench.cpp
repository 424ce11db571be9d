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
// Printed first, the machine's 1-minute load at the start. Printed per pipeline: wall and CPU
// seconds of each side, the speed-ups (peer time over ours, in wall and CPU time), the peak
// resident memory of each side and its ratio (ours over the peer's), the output bytes and
// their ratio, and whether the goals are met: the pipeline's speed-up over the peer in wall
// and CPU time (`speed_goal`), no more peak memory, and output within 2 % of the peer's bytes
// or smaller. Then a floor line per pipeline, without a goal: a third child in the same rounds
// makes the pipeline's decode (the same loader options) and its encodes and verifications on
// pixels resampled or keyed beforehand, the distance to what no resampler can beat; and the
// SHA-256 of each pipeline's output (kept by images' PipelineBytes test). The goals are
// judged at a load under 2.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/hash.h"
#include "base/json.h"
#include "bench_checks.h"
#include "child_runs.h"
#include "image_inputs.h"
#include "images/resize.h"
#include "images/test_support.h"
#include "images/transparency.h"
#include "images/upload.h"
#include "images/upload_limits.h"
#include "images/upload_steps.h"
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

/// One pipeline's work, made ready before the timed runs: `run` gives the output bytes.
struct ChildWork {
  std::function<std::string()> run;
};

/// The pipeline as the program runs it.
ChildWork pipeline_work(const std::string& pipeline, const fs::path& dir, const fs::path& temp) {
  if (pipeline == "upload") {
    return {[=] {
      const fs::path copy = compress_image_to_jpg_under_200k(dir / "photo_4000x3000.jpg", temp, 1);
      return read_file_bytes(copy);
    }};
  }
  if (pipeline == "keying") {
    return {
        [=] { return ensure_transparent_png_bytes(read_file_bytes(dir / "product_2048.png")); }};
  }
  return {[=] {
    return resize_generated_image_bytes(read_file_bytes(dir / "generated_2048.png"), "1024x1536",
                                        pipeline == "resize_jpeg" ? "jpg" : "webp");
  }};
}

/// What no resampler can beat: the pipeline's decode (the same loader options) and its
/// encodes and verifications, on pixels resampled or keyed beforehand.
ChildWork floor_work(const std::string& pipeline, const fs::path& dir, const fs::path& temp) {
  if (pipeline == "upload") {
    const fs::path photo = dir / "photo_4000x3000.jpg";
    // Every size step the search asks for, resampled once here.
    auto steps = std::make_shared<std::map<std::pair<int, int>, VImage>>();
    {
      const VImage source = upload_source_image(photo);
      LanczosShrinker shrinker(source);
      (void)upload_copy_of(
          source,
          [&](int width, int height) {
            return steps->emplace(std::pair{width, height}, shrinker.resize(width, height))
                .first->second;
          },
          UPLOAD_IMAGE_MAX_BYTES);
    }
    return {[=] {
      const VImage source = upload_source_image(photo);
      const std::optional<std::string> copy = upload_copy_of(
          source,
          [&](int width, int height) {
            return steps->at({width, height});
          },
          UPLOAD_IMAGE_MAX_BYTES);
      const fs::path written = temp / "ref_01_upload.jpg";
      write_file_bytes(written, copy.value_or(""));
      return read_file_bytes(written);
    }};
  }
  if (pipeline == "keying") {
    // The keyed pixels, read back from the pipeline's own output.
    const std::string bytes = read_file_bytes(dir / "product_2048.png");
    const VImage keyed = computed_in_memory(
        decode_image_bytes(ensure_transparent_png_bytes(bytes), ReadOrder::random).image);
    return {[=] {
      (void)computed_in_memory(
          decode_image_bytes(read_file_bytes(dir / "product_2048.png"), ReadOrder::random).image);
      return encode_png(keyed, true);
    }};
  }
  const std::string bytes = read_file_bytes(dir / "generated_2048.png");
  const VImage resized =
      lanczos_shrink(upright(decode_image_bytes(bytes, ReadOrder::sequential)), 1024, 1536);
  const bool jpeg = pipeline == "resize_jpeg";
  return {[=] {
    (void)computed_in_memory(upright(
        decode_image_bytes(read_file_bytes(dir / "generated_2048.png"), ReadOrder::sequential)));
    const ColourAndAlpha parts = split_colour_alpha(resized);
    if (jpeg) return encode_jpeg(composite_on_white(parts), 95);
    return encode_webp(parts.alpha ? rgba_of(parts) : parts.colour, 95, 6);
  }};
}

/// Runs `pipeline` (or its floor) `repeats` times and prints its fastest run, its peak
/// memory and its result as one JSON line.
int run_child(const std::string& pipeline, const fs::path& dir, int repeats, bool orc, bool floor) {
  ensure_vips_started();
  if (!orc) vips_vector_set_enabled(FALSE);
  double best_wall = 1e300;
  double best_cpu = 1e300;
  std::string last;
  const fs::path temp =
      fs::temp_directory_path() / ("vmst_upload_bench_" + std::to_string(getpid()));
  fs::create_directories(temp);
  const ChildWork work =
      floor ? floor_work(pipeline, dir, temp) : pipeline_work(pipeline, dir, temp);
  for (int i = 0; i < repeats; ++i) {
    fs::create_directories(temp);
    const double wall0 = wall_seconds();
    const double cpu0 = cpu_seconds();
    last = work.run();
    best_wall = std::min(best_wall, wall_seconds() - wall0);
    best_cpu = std::min(best_cpu, cpu_seconds() - cpu0);
    fs::remove_all(temp);
  }
  const long peak = peak_kib();
  Json result = pipeline == "upload" && !floor
                    ? describe_upload_copy(dir / "photo_4000x3000.jpg", last)
                    : Json{{"bytes", last.size()}};
  result["sha256"] = sha256_hex(last);
  std::cout
      << Json{{"wall", best_wall}, {"cpu", best_cpu}, {"peak_kib", peak}, {"result", result}}.dump()
      << std::endl;
  return 0;
}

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
/// copy and the resize to JPEG with room above where they stood before the quarter turns
/// went in tiles (7.1-7.7x, 1.3-1.5x), the resize to WEBP and the keying, bound by their
/// encoders, a little above the peer.
double speed_goal(const std::string& pipeline) {
  if (pipeline == "upload") return 8.0;
  if (pipeline == "resize_jpeg") return 1.5;
  if (pipeline == "resize_webp") return 1.05;
  return 1.1;
}

/// The output bytes of a side's result.
double output_bytes(const Json& result) { return result["bytes"].get<double>(); }

}  // namespace

int run_benchmark(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 6 && args[0] == "--child")
    return run_child(args[1], args[2], std::stoi(args[3]), args[4] != "off", args[5] == "floor");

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
  const double load = one_minute_load();
  ensure_vips_started();
  make_inputs(dir);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::printf("load at start (1-minute average): %.2f\n", load);

  std::printf("%-12s %9s %9s %9s %9s %7s %7s %9s %9s %6s %10s %10s %6s  %s\n", "pipeline",
              "wall ours", "wall peer", "cpu ours", "cpu peer", "wall x", "cpu x", "peak ours",
              "peak peer", "peak", "bytes ours", "bytes peer", "bytes", "goals");
  std::vector<std::string> notes;
  std::vector<std::string> floors;
  std::vector<std::string> hashes;
  bool all_met = true;
  // The speed goals are judged only on a quiet machine; peak and bytes at any load.
  const bool quiet = load < kQuietLoad;
  for (const char* pipeline : kPipelines) {
    const std::string n = std::to_string(repeats);
    Side ours;
    Side theirs;
    Side floor;
    bool failed = false;
    const auto child = [&](const char* kind) {
      return run_command(quoted(self) + " --child " + pipeline + " " + quoted(dir.string()) + " " +
                         n + (orc ? " on " : " off ") + kind);
    };
    for (int round = 0; round < rounds && !failed; ++round) {
      const auto mine = child("pipeline");
      const auto other = run_command("/usr/bin/python3 " + quoted(peer.string()) + " " + pipeline +
                                     " " + quoted(dir.string()) + " " + n);
      const auto least = child("floor");
      failed = !mine || !other || !least;
      if (!failed) {
        merge(ours, *mine);
        merge(theirs, *other);
        merge(floor, *least);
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
    if (quiet && wall_x < speed_goal(pipeline)) missed.push_back("wall");
    if (quiet && cpu_x < speed_goal(pipeline)) missed.push_back("cpu");
    if (peak_ratio > 1.0) missed.push_back("peak");
    if (bytes_ratio > 1.02) missed.push_back("bytes");
    std::string goals = "met";
    if (!missed.empty()) {
      goals = "missed:";
      for (const std::string& what : missed) goals += " " + what;
      all_met = false;
    }
    if (!quiet) goals += " (speed not judged)";
    std::printf(
        "%-12s %8.3fs %8.3fs %8.3fs %8.3fs %6.2fx %6.2fx %5ld MiB %5ld MiB %6.2f %10.0f "
        "%10.0f %6.3f  %s\n",
        pipeline, our_wall, their_wall, our_cpu, their_cpu, wall_x, cpu_x, ours.peak_kib / 1024,
        theirs.peak_kib / 1024, peak_ratio, output_bytes(ours.result), output_bytes(theirs.result),
        bytes_ratio, goals.c_str());
    notes.push_back(std::string(pipeline) + ": ours " + ours.result.dump() + ", peer " +
                    theirs.result.dump());
    check(floor.result["sha256"] == ours.result["sha256"],
          std::string(pipeline) + ": the floor encodes what the pipeline encodes");
    char line[256];
    std::snprintf(line, sizeof line,
                  "floor %-12s wall %.3fs cpu %.3fs (ours %.3fs / %.3fs, peer %.3fs / %.3fs); "
                  "ours over the floor %.2fx wall, %.2fx cpu",
                  pipeline, median(floor.walls), median(floor.cpus), our_wall, our_cpu, their_wall,
                  their_cpu, our_wall / median(floor.walls), our_cpu / median(floor.cpus));
    floors.emplace_back(line);
    hashes.push_back(std::string(pipeline) + " " + ours.result["sha256"].get<std::string>());
  }
  for (const std::string& note : notes) std::printf("%s\n", note.c_str());
  for (const std::string& line : floors) std::printf("%s\n", line.c_str());
  std::printf("output sha256:");
  for (const std::string& hash : hashes) std::printf(" %s;", hash.c_str());
  std::printf("\n");
  std::printf(
      "goals (median speed-up at least %.1fx for the upload copy, %.1fx for keying, %.1fx for "
      "resize to JPEG, %.2fx for resize to WEBP; peak ratio at most 1; bytes ratio at most "
      "1.02), judged at a load under %.0f: %s (load at start %.2f%s)\n",
      speed_goal("upload"), speed_goal("keying"), speed_goal("resize_jpeg"),
      speed_goal("resize_webp"), kQuietLoad,
      !all_met ? "not all met" : quiet ? "all met" : "peak and bytes met, speed not judged",
      load, quiet ? "" : ", load too high");
  return 0;
}

int main(int argc, char** argv) {
  return velmar::bench::finish([&] { return run_benchmark(argc, argv); });
}
