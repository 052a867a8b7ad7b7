// Content search through one 23 MB log (lines of about 100 bytes): all
// ASCII, then the same with one accented line in 4,000; case-blind plain
// text (the default), case-sensitive text, a pattern that matches the empty
// lines and one that matches nearly every line. The needle of the plain searches is nowhere in the file, so
// every byte is looked at.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "search/search_worker.h"

namespace {

namespace fs = std::filesystem;
using namespace quillmoor;

constexpr size_t kLogBytes = 23 * 1000 * 1000;

// A folder holding the log alone; accented: one line in 4,000 has an é.
fs::path log_folder(bool accented) {
  const fs::path dir = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bench-data" /
                       (accented ? "search_log_accented" : "search_log_ascii");
  const fs::path file = dir / "app.log";
  if (fs::exists(file)) return dir;
  fs::create_directories(dir);
  std::string text;
  text.reserve(kLogBytes + 200);
  for (uint64_t line = 0; text.size() < kLogBytes; ++line) {
    text += "2026-12-16 16:30:00.000 INFO  [worker] request " + std::to_string(line) + " served in 12 ms";
    if (accented && line % 4000 == 1999) text += " (caf\xC3\xA9)";
    text += " status=ok bytes=1024\n";
    if (line % 50 == 0) text += "\n";  // an empty line now and then
  }
  std::ofstream(file, std::ios::binary) << text;
  return dir;
}

void run_search(benchmark::State& state, bool accented, const std::string& content, bool regex, bool case_sensitive) {
  SearchOptions options;
  options.root = log_folder(accented);
  options.content = content;
  options.use_regex = regex;
  options.case_sensitive = case_sensitive;
  for (auto _ : state) {
    auto [sender, receiver] = quillops::channel<SearchEvent>();
    std::atomic<bool> cancel{false};
    search_worker(options, sender, cancel);
    uint64_t hits = 0;
    while (auto got = receiver.try_recv())
      if (std::holds_alternative<search_event::Hit>(*got.value)) ++hits;
    state.counters["hits"] = double(hits);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(options.root / "app.log")));
}

void BM_CaseBlindAscii(benchmark::State& state) { run_search(state, false, "Timeout", false, false); }
void BM_CaseBlindAccented(benchmark::State& state) { run_search(state, true, "Timeout", false, false); }
void BM_CaseSensitiveAccented(benchmark::State& state) { run_search(state, true, "Timeout", false, true); }
void BM_EmptyLinePattern(benchmark::State& state) { run_search(state, true, "^$", true, false); }
void BM_PatternOnEveryLine(benchmark::State& state) { run_search(state, true, "bytes=\\d+$", true, false); }

BENCHMARK(BM_CaseBlindAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaseBlindAccented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaseSensitiveAccented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyLinePattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternOnEveryLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
