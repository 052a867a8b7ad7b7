// The whole window in both languages, both themes and a larger zoom, taken
// from the real program under a private X server. The pictures stay in the
// test folder (testtmp/screenshots) to be looked at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "config/config.h"
#include "temp_dir.h"
#include "x11_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Look {
  const char* name;
  quillmoor::Lang lang;
  quillmoor::Theme theme;
  float scale;
};

// Mean brightness, 0 black to 1 white.
double mean_brightness(const fs::path& shot, const fs::path& scratch) {
  const fs::path out = scratch / "mean.txt";
  EXPECT_EQ(qme2e::run({"convert", shot.string(), "-colorspace", "Gray", "-format", "%[fx:mean]",
                        "info:" + out.string()},
                       scratch / "convert.txt"),
            0);
  std::ifstream in(out);
  double mean = -1;
  in >> mean;
  return mean;
}

// Number of pixels that differ between two pictures of the same size.
long differing_pixels(const fs::path& a, const fs::path& b, const fs::path& scratch) {
  const fs::path err = scratch / "compare.txt";
  qme2e::run({"compare", "-metric", "AE", a.string(), b.string(), "null:"}, err);  // exit 1 when they differ
  std::ifstream in(err);
  double n = -1;
  in >> n;
  return static_cast<long>(n);
}

fs::path take_screenshot(const Look& look, ::Display* d, const fs::path& folder) {
  qmtest::IsolatedHome home;
  const fs::path work = home.root() / "Documents";
  fs::create_directories(work / "Photos");
  fs::create_directories(work / "Projects");
  qmtest::write_file(work / "notes.txt", "hello");
  qmtest::write_file(work / "report.pdf", std::string(200000, 'x'));
  qmtest::write_file(work / "archive.zip", std::string(5000, 'z'));
  quillmoor::AppConfig config = quillmoor::default_config();
  config.hide_about_on_startup = true;
  config.lang = look.lang;
  config.theme = look.theme;
  config.scale = look.scale;
  config.favorites = {work, work / "Photos"};
  config.right_path = work / "Projects";
  EXPECT_TRUE(quillmoor::save_config(config));

  // The pointer off the window before it opens: no hover tooltip in the picture.
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 1279, 799);
  XFlush(d);
  qme2e::Spawned p({QM_EXE_PATH, work.string()}, home.root() / "err.txt");
  std::optional<Window> w;
  EXPECT_TRUE(qme2e::wait_until([&] { return (w = qme2e::find_window(d, p.pid())).has_value(); }, qme2e::kStepLimit))
      << qmtest::read_file(home.root() / "err.txt");
  if (!w) return {};
  // Drawn and settled: the idle loop stops using the processor.
  qme2e::wait_until(
      [&] {
        // A quarter of the processor over 400 ms at most: drawing no more.
        long before = qme2e::cpu_ticks(p.pid());
        std::this_thread::sleep_for(400ms);
        return qme2e::cpu_ticks(p.pid()) - before < sysconf(_SC_CLK_TCK) / 10;
      },
      40s);
  const fs::path shot = folder / (std::string("quillmoor-") + look.name + ".png");
  // A window not drawn yet gives a picture of one colour, a few hundred bytes.
  EXPECT_TRUE(qme2e::wait_until(
      [&] {
        return qme2e::run({"import", "-window", std::to_string(*w), shot.string()}, home.root() / "import.txt") == 0 &&
               fs::file_size(shot) > 10000;
      },
      qme2e::kStepLimit));
  qme2e::send_close(d, *w);
  EXPECT_TRUE(p.wait(qme2e::kStepLimit).has_value());
  return shot;
}

TEST(AppScreenshots, BothLanguagesBothThemesAndALargerZoom) {
  qme2e::PrivateDisplay x;
  ASSERT_NE(x.display(), nullptr);
  const fs::path folder = fs::path(QM_TEST_TMP) / "screenshots";
  fs::create_directories(folder);
  using quillmoor::Lang;
  using quillmoor::Theme;
  const Look looks[] = {{"en-dark", Lang::En, Theme::Dark, 1.0f},
                        {"fr-dark", Lang::Fr, Theme::Dark, 1.0f},
                        {"en-light", Lang::En, Theme::Light, 1.0f},
                        {"fr-light", Lang::Fr, Theme::Light, 1.0f},
                        {"en-dark-zoom150", Lang::En, Theme::Dark, 1.5f}};
  std::vector<fs::path> shots;
  for (const Look& look : looks) {
    shots.push_back(take_screenshot(look, x.display(), folder));
    ASSERT_FALSE(shots.back().empty()) << look.name;
    ASSERT_GT(fs::file_size(shots.back()), 10000u) << look.name;
  }
  const double en_dark = mean_brightness(shots[0], folder), en_light = mean_brightness(shots[2], folder);
  const double fr_dark = mean_brightness(shots[1], folder), fr_light = mean_brightness(shots[3], folder);
  EXPECT_LT(en_dark, 0.35);
  EXPECT_LT(fr_dark, 0.35);
  EXPECT_GT(en_light, 0.6);
  EXPECT_GT(fr_light, 0.6);
  // The language changes the texts, not the layout's colours.
  EXPECT_GT(differing_pixels(shots[0], shots[1], folder), 500);
  EXPECT_GT(differing_pixels(shots[2], shots[3], folder), 500);
  EXPECT_GT(differing_pixels(shots[0], shots[4], folder), 50000);
}

}  // namespace
