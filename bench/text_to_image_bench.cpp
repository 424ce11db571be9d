// The text-to-image window's run against the fake image service: 500 prompts at
// concurrency 20, every request taking 200 ms and 30% of them failing (every third or so,
// scripted), each success resized to 1024 x 1024 and written. The pauses between rounds are
// skipped (they are the rule's, not a cost). Prints the peak in flight, each round's time
// against its ideal (ceil(n / 20) x 200 ms) and the CPU time per attempt.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "bench_checks.h"
#include "image_client/test_support.h"
#include "process_meters.h"
#include "settings/image_client_conversion.h"
#include "settings/run_options_parse.h"
#include "testing/fake_image_service.h"
#include "testing/temp_dir.h"
#include "text_to_image_logic/rounds.h"
#include "text_to_image_logic/single_image.h"

namespace {

namespace fs = std::filesystem;
using namespace velmar;

constexpr int PROMPTS = 500;
constexpr int CONCURRENCY = 20;
constexpr double LATENCY = 0.2;

/// Waits of the collection pass in real time; the pauses between rounds at once.
class SkipPauses : public Clock {
 public:
  double now() override { return real_clock().now(); }
  double monotonic() override { return real_clock().monotonic(); }
  bool sleep(double seconds, StopEvent* stop) override {
    if (seconds > 0.5) return stop != nullptr && stop->is_set();
    return real_clock().sleep(seconds, stop);
  }
};

struct Rounds : RoundReport {
  void round_started(int, std::size_t count) override {
    close_round();
    starts.push_back(bench::wall_seconds());
    sizes.push_back(count);
  }
  void image_saved(long long, const fs::path&, long long) override {}
  void image_failed(int, long long, const std::string&) override {}
  void pausing(std::size_t, int, int) override { close_round(); }
  void finished(const std::string& text) override {
    close_round();
    end_text = text;
  }
  void close_round() {
    if (ends.size() < starts.size()) ends.push_back(bench::wall_seconds());
  }
  std::vector<double> starts, ends;
  std::vector<std::size_t> sizes;
  std::string end_text;
};

}  // namespace

int run_benchmark() {
  FakeImageService service({.creation_latency = LATENCY, .polls_until_done = 1});
  std::atomic<int> creations{0};
  service.decide_creations([&](FakeImageEndpoint, const FakeRequest&) -> std::optional<FakeReply> {
    if (creations.fetch_add(1) % 10 < 3) return FakeReply::text("upstream busy", 503);
    return std::nullopt;
  });
  TempDir dir;
  OutputNameLease lease;
  TextToImageRun run;
  run.options = parse_text_window_run_options({{"provider", "中转站"},
                                               {"api_key", "sk-bench"},
                                               {"base_url", service.base_url()},
                                               {"model", "gpt-image-2"},
                                               {"size", "1024x1024"},
                                               {"quality", "high"},
                                               {"format", "jpg"},
                                               {"background", "正常"},
                                               {"concurrency", CONCURRENCY}});
  for (int i = 1; i <= PROMPTS; ++i) run.prompts.push_back("商品图 " + std::to_string(i));
  run.plan = plan_text_to_image_outputs(dir.path(), PROMPTS, "jpg", "正常", lease);
  ImageClientSettings client = image_client_settings(run.options.client);
  test_client::InstantClock client_clock;
  client.clock = &client_clock;
  client.send_system = test_client::no_system_route;
  const TextImageGenerator generate = make_client_text_generator(client);

  std::atomic<int> in_flight{0};
  std::atomic<int> peak{0};
  std::atomic<int> attempts{0};
  StopEvent stop;
  const SingleImageTask task = [&](long long index, const std::string& prompt) {
    const int now = ++in_flight;
    int seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    ++attempts;
    struct Leave {
      std::atomic<int>& count;
      ~Leave() { --count; }
    } leave{in_flight};
    return run_text_to_image_one(index, prompt, run, generate, stop);
  };
  SkipPauses clock;
  Rounds rounds;
  const double cpu_before = bench::cpu_seconds();
  const double start = bench::wall_seconds();
  run_text_to_image_rounds(run.prompts, CONCURRENCY, task, stop, clock, rounds);
  const double wall = bench::wall_seconds() - start;
  const double cpu = bench::cpu_seconds() - cpu_before;

  std::printf(
      "text-to-image window run: %d prompts, concurrency %d, %.0f ms a request, 30%% failing\n",
      PROMPTS, CONCURRENCY, LATENCY * 1000);
  std::printf("  end: %s in %.2f s wall, %d attempts, peak in flight %d (limit %d)\n",
              rounds.end_text.c_str(), wall, attempts.load(), peak.load(), CONCURRENCY);
  velmar::bench::check(peak.load() <= CONCURRENCY, "no more requests in flight than the concurrency");
  velmar::bench::check(!rounds.end_text.empty(), "the rounds reported their end");
  for (std::size_t r = 0; r < rounds.starts.size(); ++r) {
    const double took = rounds.ends[r] - rounds.starts[r];
    const double ideal = std::ceil(static_cast<double>(rounds.sizes[r]) / CONCURRENCY) * LATENCY;
    std::printf("  round %zu: %zu prompts in %.2f s (ideal %.2f s, +%.0f%%)\n", r + 1,
                rounds.sizes[r], took, ideal, ideal > 0 ? (took / ideal - 1) * 100 : 0.0);
  }
  std::printf("  CPU: %.2f s in all, %.1f ms an attempt\n", cpu, cpu * 1000 / attempts.load());
  return 0;
}

int main() { return velmar::bench::finish([] { return run_benchmark(); }); }
