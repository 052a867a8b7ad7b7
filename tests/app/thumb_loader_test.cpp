/*
 * Checks how thumbnails go from a request, through a background job, to a texture shared by
 * handles. Most tests swap the texture backend for a recorder and the renderer for one that blocks
 * on a gate, so they can count uploads and hold jobs in mid-flight. A finished picture becomes a
 * texture only when the loader is polled, so tests wait for a job, poll, then request again. The
 * last test runs the same path through the application's own frame logic.
 */
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state/app_state.h"
#include "languages.h"
#include "app/kit/icons.h"
#include "kit_headless.h"
#include "text/lang.h"
#include "app/kit/thumb_loader.h"
#include "diagnostics/panic.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stand-in for GL: records what was uploaded and what was released.
struct Textures {
  std::vector<std::pair<int, int>> uploaded;  // width, height
  std::set<intptr_t> live;
  int released = 0;
};
// The backend's lambdas capture nothing and find the recorder through this pointer, so the
// Textures it names must live as long as the backend is installed.
Textures* g_textures = nullptr;

void install_recording_backend(Textures& t) {
  g_textures = &t;
  set_icon_texture_backend({
      [](const RgbaImage& image) {
        g_textures->uploaded.emplace_back(image.width, image.height);
        // The id is the upload count after the append: the first texture gets 1, so no id is null,
        // and none is reused because `uploaded` never shrinks.
        intptr_t id = intptr_t(g_textures->uploaded.size());
        g_textures->live.insert(id);
        return reinterpret_cast<ImTextureID>(id);
      },
      [](ImTextureID id) {
        g_textures->live.erase(reinterpret_cast<intptr_t>(id));
        // Counted even when the id is not in `live`, so releasing a texture twice shows up as a
        // count that is too high.
        ++g_textures->released;
      },
  });
}

// Holds every job of a fake renderer until opened.
struct Gate {
  // Guards both `open` and `calls`, which job threads and the test thread share.
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::vector<std::string> calls;
  void wait() {
    std::unique_lock lock(mutex);
    // The predicate covers spurious wakeups and a gate opened before the job arrives. Once open,
    // the gate stays open.
    cv.wait(lock, [&] { return open; });
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
  size_t call_count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
};

ThumbRenderer gated_renderer(std::shared_ptr<Gate> gate) {
  // The lambda holds its own share of the gate, so a job that outlives the loader can still wait
  // on it.
  return [gate](const fs::path& path, std::string_view, uint32_t size) -> std::optional<ThumbnailPicture> {
    {
      std::lock_guard lock(gate->mutex);
      // Recorded before the wait, so call_count() tells how many jobs have started, not how many
      // have finished.
      gate->calls.push_back(path.filename().string());
    }
    gate->wait();
    // An opaque white square in RGBA: size 32 gives 32 * 32 * 4 = 4096 bytes.
    return ThumbnailPicture{size, size, std::vector<uint8_t>(size_t(size) * size * 4, 255)};
  };
}

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
  // The condition is tested before the clock, so it runs at least once. It runs on the calling
  // thread, which lets it poll the loader.
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Polls and asks again until the answer is no longer Pending.
ThumbState settle(ThumbLoader& loader, const fs::path& path, std::string_view ext, uint32_t size) {
  // Still Pending on return if the time runs out, so callers must check the kind of answer. Asking
  // again each round also starts a job that was turned away earlier.
  ThumbState state = ThumbPending{};
  eventually([&] {
    loader.poll();
    state = loader.request(path, ext, size);
    return !std::holds_alternative<ThumbPending>(state);
  });
  return state;
}

class ThumbLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { install_recording_backend(textures); }
  // Loaders are locals of the test bodies, so they are destroyed, and release their textures to
  // the recorder, before this runs.
  void TearDown() override { set_icon_texture_backend(opengl_icon_texture_backend()); }

  fs::path png(const std::string& name, int w, int h) {
    std::vector<uint8_t> px(size_t(w) * h * 4, 200);
    fs::path p = dir / name;
    stbi_write_png(p.c_str(), w, h, 4, px.data(), w * 4);
    return p;
  }

  Textures textures;
  qmtest::TempDir dir;
};

TEST_F(ThumbLoaderTest, FirstAnswerPendingThenReadyAtTheFittedSize) {
  // Atomic because the loader's callback runs on the job's side while the test reads the count.
  std::atomic<int> repaints{0};
  ThumbLoader loader([&](std::chrono::milliseconds) { ++repaints; });
  fs::path p = png("photo.png", 600, 300);
  EXPECT_TRUE(std::holds_alternative<ThumbPending>(loader.request(p, "png", 420)));
  EXPECT_TRUE(std::holds_alternative<ThumbPending>(loader.request(p, "png", 420)));  // same job, no second one
  ThumbState state = settle(loader, p, "png", 420);
  ASSERT_TRUE(std::holds_alternative<ThumbHandle>(state));
  const ThumbHandle& handle = std::get<ThumbHandle>(state);
  // 600x300 fitted into 420 scales by 0.7, which gives 420x210.
  EXPECT_EQ(handle->width, 420u);
  EXPECT_EQ(handle->height, 210u);
  EXPECT_EQ(textures.uploaded, (std::vector<std::pair<int, int>>{{420, 210}}));
  // The job asks for a frame after sending, so it may come a moment later.
  EXPECT_TRUE(eventually([&] { return repaints.load() >= 1; }));
  // Later frames find the same texture.
  auto again = loader.request(p, "png", 420);
  ASSERT_TRUE(std::holds_alternative<ThumbHandle>(again));
  EXPECT_EQ(std::get<ThumbHandle>(again)->id, handle->id);
  EXPECT_EQ(textures.uploaded.size(), 1u);
}

TEST_F(ThumbLoaderTest, TwoSizesOfOneFileAreTwoJobsAndTwoTextures) {
  ThumbLoader loader;
  fs::path p = png("photo.png", 300, 200);
  loader.request(p, "png", 64);
  loader.request(p, "png", 420);
  ThumbState small = settle(loader, p, "png", 64);
  ThumbState large = settle(loader, p, "png", 420);
  ASSERT_TRUE(std::holds_alternative<ThumbHandle>(small));
  ASSERT_TRUE(std::holds_alternative<ThumbHandle>(large));
  EXPECT_EQ(std::get<ThumbHandle>(small)->width, 64u);
  // 200 * 64 / 300 is 42.67, rounded to 43.
  EXPECT_EQ(std::get<ThumbHandle>(small)->height, 43u);
  EXPECT_EQ(std::get<ThumbHandle>(large)->width, 300u);  // never enlarged
  EXPECT_NE(std::get<ThumbHandle>(small)->id, std::get<ThumbHandle>(large)->id);
  EXPECT_EQ(textures.uploaded.size(), 2u);
}

TEST_F(ThumbLoaderTest, NoThumbnailStaysNoneWithoutRetrying) {
  ThumbLoader loader;
  fs::path fake = dir / "fake.jpg";
  {
    std::vector<uint8_t> px(16 * 16 * 4, 9);
    stbi_write_png(fake.c_str(), 16, 16, 4, px.data(), 16 * 4);  // a PNG named .jpg
  }
  std::ofstream(dir / "notes.txt") << "text";
  EXPECT_TRUE(std::holds_alternative<ThumbNone>(settle(loader, fake, "jpg", 420)));
  EXPECT_TRUE(std::holds_alternative<ThumbNone>(settle(loader, dir / "notes.txt", "txt", 420)));
  // Fixing the file changes nothing for this run.
  fs::remove(fake);
  png("fake.jpg", 16, 16);
  EXPECT_TRUE(std::holds_alternative<ThumbNone>(loader.request(fake, "jpg", 420)));
  // The repeated request must have been answered from the remembered None, without leaving a job
  // running.
  EXPECT_TRUE(eventually([&] { return loader.jobs_in_flight() == 0; }));
  EXPECT_TRUE(textures.uploaded.empty());
}

TEST_F(ThumbLoaderTest, FifthRequestWhileFourRunIsNotRecorded) {
  auto gate = std::make_shared<Gate>();
  // With the gate shut, each started job keeps its slot, so the limit of four is reached without
  // depending on timing.
  ThumbLoader loader({}, gated_renderer(gate));
  for (const char* name : {"a", "b", "c", "d"})
    EXPECT_TRUE(std::holds_alternative<ThumbPending>(loader.request(dir / name, "png", 32)));
  EXPECT_EQ(loader.jobs_in_flight(), 4u);
  EXPECT_TRUE(std::holds_alternative<ThumbPending>(loader.request(dir / "e", "png", 32)));
  EXPECT_EQ(loader.jobs_in_flight(), 4u);
  // Waits until all four are inside the renderer, so that the fifth call counted at the end can
  // only belong to "e".
  ASSERT_TRUE(eventually([&] { return gate->call_count() == 4; }));

  gate->release();
  ASSERT_TRUE(eventually([&] { return loader.jobs_in_flight() == 0; }));
  // Jobs only deliver pictures; this poll turns them into textures, so "a" is ready at the next
  // request.
  loader.poll();
  EXPECT_TRUE(std::holds_alternative<ThumbHandle>(loader.request(dir / "a", "png", 32)));
  // "e" was never recorded as Pending: asked again, its job starts now.
  EXPECT_TRUE(std::holds_alternative<ThumbPending>(loader.request(dir / "e", "png", 32)));
  ASSERT_TRUE(std::holds_alternative<ThumbHandle>(settle(loader, dir / "e", "png", 32)));
  // Four calls plus one: the request for "e" that was turned away never reached the renderer.
  EXPECT_EQ(gate->call_count(), 5u);
  EXPECT_EQ(textures.uploaded.size(), 5u);
}

struct ThrowCase {
  const char* name;
  void (*raise)();
};
class ThrowingRenderer : public ThumbLoaderTest, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(ThrowingRenderer, EndsAsNoneAndGivesItsSlotBack) {
  auto gate = std::make_shared<Gate>();
  auto good = gated_renderer(gate);
  void (*raise)() = GetParam().raise;
  ThumbLoader loader({}, [good, raise](const fs::path& path, std::string_view ext,
                                       uint32_t size) -> std::optional<ThumbnailPicture> {
    // Raised before the gated renderer is entered, so "bad" neither waits on the gate nor adds to
    // its calls.
    if (path.filename() == "bad") raise();
    return good(path, ext, size);
  });
  // The same file asked for twice in a row, so the failure is also met with a repeated request.
  for (const char* name : {"bad", "bad"}) loader.request(dir / name, "png", 32);
  EXPECT_TRUE(std::holds_alternative<ThumbNone>(settle(loader, dir / "bad", "png", 32)));
  ASSERT_TRUE(eventually([&] { return loader.jobs_in_flight() == 0; }));
  // All four slots are free again.
  for (const char* name : {"a", "b", "c", "d"}) loader.request(dir / name, "png", 32);
  EXPECT_EQ(loader.jobs_in_flight(), 4u);
  // Four calls prove that each of a to d got a slot; one kept by the failed job would have left a
  // request out.
  ASSERT_TRUE(eventually([&] { return gate->call_count() == 4; }));
  gate->release();
  EXPECT_TRUE(std::holds_alternative<ThumbHandle>(settle(loader, dir / "d", "png", 32)));
  ASSERT_TRUE(eventually([&] { return loader.jobs_in_flight() == 0; }));
}

// The name of each case becomes the test's suffix, where GoogleTest accepts only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Failures, ThrowingRenderer,
    ::testing::Values(ThrowCase{"bad_alloc", [] { throw std::bad_alloc(); }},
                      ThrowCase{"broken_invariant", [] { throw Panic("decoder invariant", "decoder.cpp:1"); }},
                      ThrowCase{"runtime_error", [] { throw std::runtime_error("codec"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ThumbLoaderTest, TextureLivesUntilItsLastHandleGoes) {
  auto gate = std::make_shared<Gate>();
  // Opened in advance, so the jobs here run straight through.
  gate->release();
  // Declared outside the block so that this handle outlives the loader and is the last owner of
  // the texture of "a".
  ThumbHandle kept;
  {
    ThumbLoader loader({}, gated_renderer(gate));
    loader.request(dir / "a", "png", 16);
    loader.request(dir / "b", "png", 16);
    kept = std::get<ThumbHandle>(settle(loader, dir / "a", "png", 16));
    ASSERT_TRUE(std::holds_alternative<ThumbHandle>(settle(loader, dir / "b", "png", 16)));
    EXPECT_EQ(textures.live.size(), 2u);
  }
  EXPECT_EQ(textures.released, 1);  // "b" went with the loader
  EXPECT_EQ(textures.live.size(), 1u);
  kept.reset();
  EXPECT_EQ(textures.released, 2);
  EXPECT_TRUE(textures.live.empty());
}

TEST_F(ThumbLoaderTest, ResultsOfJobsOutlivingTheLoaderAreDropped) {
  auto gate = std::make_shared<Gate>();
  auto finished = std::make_shared<std::atomic<int>>(0);
  // On the heap so that the test can destroy it while its job is held. The counter is shared
  // because the callback runs after that.
  auto loader = std::make_unique<ThumbLoader>([finished](std::chrono::milliseconds) { ++*finished; },
                                              gated_renderer(gate));
  loader->request(dir / "a", "png", 16);
  ASSERT_TRUE(eventually([&] { return gate->call_count() == 1; }));
  // The gate is still shut here, so a destructor that waited for its jobs would hang the test.
  loader.reset();
  gate->release();
  // The job ends on its own (its last act is the repaint request); nothing
  // is uploaded for a loader that is gone.
  ASSERT_TRUE(eventually([&] { return finished->load() == 1; }));
  EXPECT_TRUE(textures.uploaded.empty());
}


// The application's frame logic takes finished thumbnails, and the job's
// repaint request reaches the window.
TEST(AppStateThumbs, LogicPollsFinishedThumbnails) {
  qmtest::ScopedLanguages languages(Lang::En);
  qmtest::IsolatedHome home;
  qmtest::KitContext kit;
  auto gui = std::make_shared<GuiContext>(0);
  gui->shut_down();  // no SDL: repaint requests are only recorded
  CreationContext cc;
  cc.ctx = gui;
  AppConfig config = default_config();
  config.hide_about_on_startup = true;
  config.left_path = config.right_path = home.root();
  AppState app(cc, config, std::nullopt, std::nullopt);
  app.dir_watcher.reset();

  std::vector<uint8_t> px(40 * 20 * 4, 128);
  const fs::path p = home.root() / "pic.png";
  stbi_write_png(p.c_str(), 40, 20, 4, px.data(), 40 * 4);
  // Takes any repaint already due from building the app, so the zero timeout below comes from the
  // job.
  gui->take_due_repaint();
  // The counter is static and may hold uploads from elsewhere, so only the difference is compared.
  const int uploads_before = qmtest::KitContext::uploads;
  ASSERT_TRUE(std::holds_alternative<ThumbPending>(app.thumb_loader.request(p, "png", 420)));
  ASSERT_TRUE(eventually([&] { return app.thumb_loader.jobs_in_flight() == 0; }));
  EXPECT_TRUE(eventually([&] { return gui->wait_timeout_ms() == 0; }));  // a frame was asked for
  // The job has ended but its picture is not yet a texture; the frame logic must do the polling,
  // as the test never calls poll() itself.
  app.logic(*gui);
  ThumbState state = app.thumb_loader.request(p, "png", 420);
  ASSERT_TRUE(std::holds_alternative<ThumbHandle>(state));
  // The 40x20 picture already fits within 420, so it keeps its width.
  EXPECT_EQ(std::get<ThumbHandle>(state)->width, 40u);
  EXPECT_EQ(qmtest::KitContext::uploads, uploads_before + 1);
}

}  // namespace
}  // namespace quillmoor
