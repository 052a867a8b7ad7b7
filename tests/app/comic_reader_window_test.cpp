// The comic reader's window headless over a real archive made by zip: a page
// that cannot be decoded shows its error text, and the log says which page.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb/stb_image_write.h>

#include <vector>

#include "app/kit/theme.h"
#include "app/viewer_window/comic_reader_window.h"
#include "comic/comic_reader.h"
#include "diagnostics/log.h"
#include "kit_headless.h"
#include "languages.h"
#include "peer_skip.h"
#include "platform/spawn.h"
#include "temp_dir.h"
#include "wait.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// Vertices of the kit's window painted in `colour`: the body's text and shapes.
size_t vertices_in(ImU32 colour) {
  size_t n = 0;
  for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer)
    if (v.col == colour) ++n;
  return n;
}

TEST(ComicReaderWindow, APageThatCannotBeDecodedShowsWhyInsteadOfWaiting) {
  QM_REQUIRE_PROGRAM("zip", "zip");
  qmtest::ScopedLanguages languages{Lang::En};
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  std::vector<uint8_t> px(16 * 16 * 4, 200);
  ASSERT_TRUE(stbi_write_png((dir / "p1.png").c_str(), 16, 16, 4, px.data(), 16 * 4));
  qmtest::write_file(dir / "p2.png", "\x89PNG\r\n\x1a\n broken beyond repair");
  auto zipped = platform::run_and_capture(
      {"zip", "-q", "-j", (dir / "book.cbz").string(), (dir / "p1.png").string(), (dir / "p2.png").string()});
  ASSERT_TRUE(zipped && zipped->exit_code == 0);
  log_init_sink(dir.path());

  auto reader = ComicReader::open(dir / "book.cbz", false, {});
  const ViewerBody body = comic_reader_body();
  std::vector<ViewerKeyPress> presses;
  size_t danger = 0;
  auto frame = [&] {
    kit.frame([&] {
      ViewerBodyInputs in{ImVec2(0, 0), ImVec2(640, 480), true, false, std::nullopt, presses};
      body(*reader, in);
      danger = vertices_in(to_u32(current_palette().danger));
    });
    presses.clear();
  };
  ASSERT_TRUE(qmtest::eventually([&] {
    frame();
    return reader->phase() != ComicPhase::Opening;
  }));
  ASSERT_EQ(reader->phase(), ComicPhase::Ready);
  ASSERT_TRUE(qmtest::eventually([&] {
    frame();
    return reader->shown().has_value();
  }));
  EXPECT_EQ(danger, 0u);

  presses.push_back(ViewerKeyPress{ViewerKey::Right});
  frame();
  EXPECT_EQ(reader->page(), 1u);
  const bool told = qmtest::eventually([&] {
    frame();
    return danger > 0;
  });
  log_init_sink({});
  ASSERT_TRUE(told) << "the broken page still waits";
  ASSERT_TRUE(reader->page_error());
  EXPECT_EQ(reader->page_error()->page, 1u);
  EXPECT_FALSE(reader->page_error()->message.empty());
  const std::string log = qmtest::read_file(dir / kLogFileName);
  EXPECT_NE(log.find("Bande dessinee " + (dir / "book.cbz").string() + " page 2 : " + reader->page_error()->message),
            std::string::npos)
      << log;

  // Back on the first page the picture shows again, and no error.
  presses.push_back(ViewerKeyPress{ViewerKey::Left});
  ASSERT_TRUE(qmtest::eventually([&] {
    frame();
    return reader->shown() && reader->shown()->page == 0;
  }));
  EXPECT_EQ(danger, 0u);
}

}  // namespace
}  // namespace quillmoor
