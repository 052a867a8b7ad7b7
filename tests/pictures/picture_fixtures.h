// Pictures made by real encoders (ImageMagick, ffmpeg, libheif, libjxl,
// jxrlib) from one known picture, once per build tree and shared by every
// test process: 64 x 48 in four quadrants, red, lime / blue, white.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qmtest {

namespace fs = std::filesystem;

inline constexpr uint32_t kFixtureWidth = 64, kFixtureHeight = 48;
using Rgba = std::array<uint8_t, 4>;
// The quadrant colours at their centres: (16,12) (48,12) (16,36) (48,36).
inline constexpr std::array<Rgba, 4> kQuadrants = {Rgba{255, 0, 0, 255}, Rgba{0, 255, 0, 255}, Rgba{0, 0, 255, 255},
                                                   Rgba{255, 255, 255, 255}};

// The folder of fixtures, or the reason it could not be made (a missing
// encoder); each file's name is its kind ("a.png", "b-dxt1.dds", ...).
struct FixtureSet {
  fs::path dir;
  std::vector<std::string> missing;  // encoders not found
};
const FixtureSet& picture_fixtures();

// Skips (or fails when CI=true) unless `file` exists in the fixture set.
// Returns the path when it does.
std::optional<fs::path> fixture(const std::string& file);

// Runs a shell command line; true on exit status 0.
bool run_tool(const std::string& command);
bool have_tool(const std::string& name);
bool on_ci();

std::vector<uint8_t> read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes);

}  // namespace qmtest
