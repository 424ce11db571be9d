// The request file of a large half-price job: 200 products with one 200 KB reference image
// each and 10 prompts, so 2,000 tasks whose lines each carry a data URL of their image. The
// OpenAI-style submission builds the lines, writes the request file and the manifest, and then
// fails at once on the upload (the service address refuses connections), so what is measured
// is the enumeration, the reading and encoding of the images and the writing of the files.
//
// Printed: the build time, the request file's size, and the peak resident memory before and
// after the build (the lines go to disk as they are made, so the growth stays far below the
// file's size).

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/json.h"
#include "batch_mode/environment.h"
#include "batch_mode/host.h"
#include "batch_mode/openai_submit.h"
#include "bench_checks.h"
#include "settings/batch_options_parse.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int PRODUCTS = 200;
constexpr int PROMPTS = 10;
constexpr std::size_t IMAGE_BYTES = 200 * 1024;

/// Counts log lines and drops posted calls.
class BenchLink : public velmar::batch::BatchWorkerLink {
 public:
  void log(std::string_view message) override { last = std::string(message); }
  void post(velmar::batch::HostCall) override {}
  bool stop_requested() const override { return false; }
  std::string last;
};

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void write_images(const fs::path& input) {
  fs::create_directories(input);
  std::mt19937 random(1);
  std::string bytes(IMAGE_BYTES, '\0');
  for (int product = 0; product < PRODUCTS; ++product) {
    for (char& c : bytes) c = static_cast<char>(random());
    std::ofstream(input / ("SKU-" + std::to_string(10000 + product) + ".jpg"), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace

int run_benchmark() {
  velmar::TempDir temp;
  write_images(temp / "in");
  velmar::Json prompts = velmar::Json::array();
  for (int i = 1; i <= PROMPTS; ++i)
    prompts.push_back("第 " + std::to_string(i) + " 张商品主图，白色背景");
  const velmar::Json settings{{"provider", "中转站"},
                              {"api_key", "bench-key"},
                              {"base_url", "http://127.0.0.1:1/v1"},
                              {"model", "gpt-image-1"},
                              {"timeout", 5},
                              {"input_dir", (temp / "in").string()},
                              {"output_dir", (temp / "out").string()},
                              {"group_mode", "每张图片一个产品"},
                              {"max_refs", 1},
                              {"format", "jpg"},
                              {"background", "正常"},
                              {"size", "1024x1024"},
                              {"quality", "high"},
                              {"prompt_source_mode", "手动10条提示词"},
                              {"user_prompts", prompts}};

  const velmar::BatchRunOptions options = velmar::parse_batch_run_options(settings);

  const double rss_before = peak_rss_mb();
  BenchLink link;
  const auto start = std::chrono::steady_clock::now();
  velmar::batch::_run_openai_batch_submit(options, link, velmar::batch::BatchEnvironment{});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double rss_after = peak_rss_mb();

  std::uintmax_t file_bytes = 0;
  for (const auto& entry : fs::directory_iterator(temp / "out" / "_batch_jobs")) {
    if (entry.path().string().ends_with("_input.jsonl")) file_bytes = entry.file_size();
  }
  const int tasks = PRODUCTS * PROMPTS;
  std::printf("tasks %d (%d products x %d prompts, one %zu KB image each)\n", tasks, PRODUCTS,
              PROMPTS, IMAGE_BYTES / 1024);
  std::printf("request file build and write: %.2f s (%.0f tasks/s, %.1f MB/s)\n", seconds,
              tasks / seconds, static_cast<double>(file_bytes) / 1048576.0 / seconds);
  std::printf("request file size: %.1f MB\n", static_cast<double>(file_bytes) / 1048576.0);
  std::printf("peak resident memory: %.1f MB before, %.1f MB after (growth %.1f MB)\n", rss_before,
              rss_after, rss_after - rss_before);
  std::printf("last log line: %s\n", link.last.c_str());
  velmar::bench::check(file_bytes > 0, "the request file was written");
  return 0;
}

int main() {
  return velmar::bench::finish([] { return run_benchmark(); });
}
