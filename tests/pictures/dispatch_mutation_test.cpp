// The fuzz target's body run over seeded mutations of every fixture: bytes
// flipped, cut, duplicated and sizes patched. Under the sanitizers of the
// test build any out-of-bounds access or leak fails the run; the libFuzzer
// build explores the same target for longer.
#include <gtest/gtest.h>

#include <random>

#include "picture_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes mutate(const Bytes& seed, std::mt19937& rng) {
  Bytes b = seed;
  const int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits && !b.empty(); ++e) {
    const size_t at = rng() % b.size();
    switch (rng() % 5) {
      case 0: b[at] ^= uint8_t(1u << (rng() % 8)); break;              // flip a bit
      case 1: b[at] = uint8_t(rng()); break;                          // new byte
      case 2: b.resize(at + 1); break;                                // cut
      case 3: b[at] = (rng() % 2) ? 0xFF : 0x00; break;               // extreme value
      case 4: b.insert(b.begin() + long(at), b.begin(), b.begin() + long(std::min<size_t>(at, 16))); break;
    }
  }
  return b;
}

TEST(DispatchMutations, NoFixtureMutationCrashesOrLeaks) {
  const auto& set = qmtest::picture_fixtures();
  std::mt19937 rng(20);
  size_t runs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(set.dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext == ".svg" || ext == ".svgz" || ext == ".dng" || entry.file_size() > 40'000) continue;
    const Bytes file = qmtest::read_bytes(entry.path());
    for (int i = 0; i < 40; ++i) {
      Bytes input = mutate(file, rng);
      input.insert(input.begin(), uint8_t(rng()));  // the extension byte
      LLVMFuzzerTestOneInput(input.data(), input.size());
      ++runs;
    }
  }
  if (runs == 0 && !qmtest::on_ci()) GTEST_SKIP() << "no fixtures";
  EXPECT_GT(runs, 0u);
}

}  // namespace
