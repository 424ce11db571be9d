// Benchmark of the title writer's result workbooks: the complete and the low-risk workbook
// of a 5,000-row Amazon run, filled from the shipped template by our template editor and,
// as the peer, by a straightforward openpyxl script (bench/peer_openpyxl.py under
// /usr/bin/python3) doing the same fills and fonts.
//
// Usage: title_workbook_bench [--rows N] [--repeats N] [--peer PATH]
// Each side runs in a child process of its own (this program with --child, or the peer),
// which reads the rows from a JSON file, writes both workbooks and reports the wall and
// CPU seconds of its fastest run and its peak resident memory. Both results are read back
// by the test reader; printed: the figures of each side and the peer-to-ours ratios.

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/json.h"
#include "platform/process.h"
#include "process_meters.h"
#include "testing/temp_dir.h"
#include "titles/rules.h"
#include "titles/template_builder.h"
#include "titles/workbooks.h"
#include "titles/xlsx_reader.h"
#include "bench_checks.h"

namespace fs = std::filesystem;
using namespace velmar;
using namespace velmar::bench;
using namespace velmar::titles;

namespace {

/// The rows of a run: titles and highlights of realistic length, a mix of levels, and
/// one failed image in fifty.
Json make_rows(int count) {
  Json rows = Json::array();
  const char* risks[] = {"风险等级：低。未发现品牌或知名IP元素，原创图案。",
                         "风险等级：中。存在相似图案，建议人工复核。",
                         "风险等级：高。图案接近知名品牌元素。", "未见明显风险说明"};
  for (int i = 0; i < count; ++i) {
    Json record = Json::object();
    if (i % 50 == 49) {
      record = Json{{"title", ""},
                    {"highlights", ""},
                    {"search_terms", ""},
                    {"risk", "生成失败：接口连接失败"},
                    {"_failed", true}};
    } else {
      record["title"] = "Fire Wolf Head Portrait Canvas Wall Art " + std::to_string(i);
      record["highlights"] =
          "Fiery Glowing Eye Artwork Living Room Man Cave Home Prints Bold Wild Animal Decor";
      record["search_terms"] =
          "fire wolf head wall art portrait painting fiery glowing eye decor bold wild animal";
      record["risk"] = risks[i % 4];
    }
    rows.push_back(Json::array({"产品图_" + std::to_string(i + 1) + ".jpg", record}));
  }
  return rows;
}

TitleRows rows_of(const Json& json) {
  TitleRows rows;
  for (const Json& row : json) rows.emplace_back(row[0].get<std::string>(), row[1]);
  return rows;
}

/// Our side, in a child process: writes both workbooks `repeats` times; reports the
/// fastest run and the peak memory as one JSON object in `report`.
int run_child(const fs::path& dir, int repeats, const fs::path& report) {
  const TitleRows rows = rows_of(read_json_file(dir / "rows.json"));
  double best_wall = 1e9;
  double best_cpu = 1e9;
  for (int run = 0; run < repeats; ++run) {
    const double wall = wall_seconds();
    const double cpu = cpu_seconds();
    _write_excel(dir / "ours", "亚马逊", rows, "bench", dir / "program", [](std::string) {});
    best_wall = std::min(best_wall, wall_seconds() - wall);
    best_cpu = std::min(best_cpu, cpu_seconds() - cpu);
  }
  write_json_file(report, Json{{"wall", best_wall}, {"cpu", best_cpu}, {"peak_kib", peak_kib()}});
  return 0;
}

Json run_side(const std::vector<std::string>& argv, const fs::path& report) {
  fs::remove(report);
  const int code = platform::wait_process(platform::spawn_process(argv));
  if (code != 0) throw Error("benchmark side failed with exit code " + std::to_string(code));
  return read_json_file(report);
}

/// Reads a result back and checks its size and one coloured cell.
std::string check(const fs::path& file, int expected_last_row) {
  const XlsxReader book = XlsxReader::from_file(file);
  const bool ok = book.last_row() == expected_last_row && book.text(2, 1) == "产品图_1.jpg" &&
                  book.fill(2, 1).colour.ends_with("C6EFCE");
  velmar::bench::check(ok, "the workbook " + file.filename().string() + " reads back whole");
  return (ok ? "ok, " : "MISMATCH, ") + std::to_string(book.last_row() - 1) + " rows, " +
         std::to_string(fs::file_size(file) / 1024) + " KiB";
}

}  // namespace

int run_benchmark(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "--child") {
    return run_child(args[1], std::stoi(args[2]), args[3]);
  }
  int rows = 5000;
  int repeats = 3;
  fs::path peer = fs::path(VELMAR_BENCH_DIR) / "peer_openpyxl.py";
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--rows") rows = std::stoi(args[i + 1]);
    if (args[i] == "--repeats") repeats = std::stoi(args[i + 1]);
    if (args[i] == "--peer") peer = args[i + 1];
  }
  TempDir dir;
  atomic_replace(dir / "program/title_templates" / fs::u8path(title_template_name("亚马逊")),
                 package_bytes(title_template_parts("亚马逊")),
                 {.temp_prefix = "", .temp_suffix = ".tmp", .create_parents = true, .sync = false});
  const Json all_rows = make_rows(rows);
  write_json_file(dir / "rows.json", all_rows);
  fs::create_directories(dir / "ours");
  fs::create_directories(dir / "peer");
  int low = 0;
  for (const TitleRow& row : rows_of(all_rows)) {
    if (!row.second.contains("_failed") &&
        _risk_level(row.second["risk"].get<std::string>()) == RISK_LOW) {
      ++low;
    }
  }

  const fs::path self = fs::read_symlink("/proc/self/exe");
  const Json ours = run_side({self.string(), "--child", dir.path().string(),
                              std::to_string(repeats), (dir / "ours.json").string()},
                             dir / "ours.json");
  const Json theirs = run_side({"/usr/bin/python3", peer.string(), dir.path().string(),
                                std::to_string(repeats), (dir / "peer.json").string()},
                               dir / "peer.json");

  std::printf("Title workbooks, %d rows (Amazon, complete and low-risk books), fastest of %d\n",
              rows, repeats);
  std::printf(
      "  ours (template editor): %7.3f s wall %7.3f s CPU  peak %7ld KiB  complete: %s; low-risk: "
      "%s\n",
      ours["wall"].get<double>(), ours["cpu"].get<double>(), ours["peak_kib"].get<long>(),
      check(dir / "ours" / fs::u8path("亚马逊标题_完整结果_bench.xlsx"), rows + 1).c_str(),
      check(dir / "ours" / fs::u8path("亚马逊标题_纯低风险_bench.xlsx"), low + 1).c_str());
  std::printf(
      "  peer (openpyxl):        %7.3f s wall %7.3f s CPU  peak %7ld KiB  complete: %s; low-risk: "
      "%s\n",
      theirs["wall"].get<double>(), theirs["cpu"].get<double>(), theirs["peak_kib"].get<long>(),
      check(dir / "peer" / fs::u8path("亚马逊标题_完整结果_bench.xlsx"), rows + 1).c_str(),
      check(dir / "peer" / fs::u8path("亚马逊标题_纯低风险_bench.xlsx"), low + 1).c_str());
  std::printf(
      "  ratio peer/ours: %.1fx wall, %.1fx CPU, %.1fx peak memory (goal: >= 5x faster, less "
      "memory)\n",
      theirs["wall"].get<double>() / ours["wall"].get<double>(),
      theirs["cpu"].get<double>() / ours["cpu"].get<double>(),
      static_cast<double>(theirs["peak_kib"].get<long>()) /
          static_cast<double>(ours["peak_kib"].get<long>()));
  return 0;
}

int main(int argc, char** argv) {
  return velmar::bench::finish([&] { return run_benchmark(argc, argv); });
}
