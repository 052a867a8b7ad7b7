// Each open document is served by a copy of the process: a copy that
// crashes or hangs costs its request a failure, the next request gets a new
// copy, and no answer of the old copy reaches a later request.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "pdf/pdf_worker.h"
#include "pdf_fixtures.h"
#include "pdf_test_engine.h"
#include "temp_dir.h"

namespace {

using namespace quillmoor;
namespace rq = pdf_request;
namespace rp = pdf_reply;

// The live children of this process (every thread's).
std::set<pid_t> children() {
  std::set<pid_t> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    pid_t pid = 0;
    while (in >> pid) out.insert(pid);
  }
  return out;
}

// Ends the copy as a crash would and waits until it is dead, without
// reaping it: that is its owner's business.
void crash(pid_t pid) {
  ASSERT_EQ(::kill(pid, SIGSEGV), 0);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
}

class PdfPageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = pdfium_worker_start(pdftest::engine_library(), [] {});
    ASSERT_TRUE(started) << started.error();
    engine = std::move(*started);
    // Page 0 red, page 1 green, each with its word.
    ASSERT_TRUE(qmtest::make_pdf(file, {{200, 100, {{10, 40, 12, "alpha"}}, {{0, 50, 200, 50, 1, 0, 0}}},
                                        {200, 100, {{10, 40, 12, "bravo"}}, {{0, 50, 200, 50, 0, 1, 0}}}}));
  }
  // The one copy serving the document just opened.
  pid_t open(const std::filesystem::path& p, uint64_t id, std::optional<std::string> pw = std::nullopt) {
    const std::set<pid_t> before = children();
    engine->send(rq::Open{p, std::move(pw), id});
    EXPECT_EQ(pdftest::reply_as<rp::Opened>(*engine).page_sizes.size(), 2u);
    std::set<pid_t> now = children();
    for (pid_t b : before) now.erase(b);
    EXPECT_EQ(now.size(), 1u) << "one copy per document";
    return now.empty() ? 0 : *now.begin();
  }
  // Page `page` drawn for `serial`, in its own colour.
  void expect_drawn(uint64_t id, uint64_t page, uint64_t serial) {
    engine->send(rq::Render{id, page, serial, 1.0f});
    const rp::Rendered r = pdftest::reply_as<rp::Rendered>(*engine);
    EXPECT_EQ(r.serial, serial);
    EXPECT_EQ(r.page, page);
    ASSERT_EQ(r.pixels.size(), size_t(r.width) * r.height * 4);
    const uint8_t* px = &r.pixels[(size_t(r.height - 10) * r.width + r.width / 2) * 4];
    EXPECT_EQ(px[0] > 128, page == 0) << int(px[0]);
    EXPECT_EQ(px[1] > 128, page == 1) << int(px[1]);
  }
  void expect_render_fails(uint64_t id, uint64_t page, uint64_t serial) {
    engine->send(rq::Render{id, page, serial, 1.0f});
    const rp::RenderFailed f = pdftest::reply_as<rp::RenderFailed>(*engine);
    EXPECT_EQ(f.serial, serial);
    EXPECT_EQ(f.page, page);
  }
  void expect_no_more_replies() {
    auto r = engine->replies().try_recv();
    EXPECT_FALSE(r.value.has_value()) << "a stale reply of index " << r.value->index();
  }
  qmtest::TempDir dir;
  std::filesystem::path file = dir / "two.pdf";
  std::unique_ptr<PdfEngine> engine;
};

TEST_F(PdfPageServerTest, ACrashedCopyFailsItsPageAndTheNextRequestsGetANewOne) {
  const auto locked = dir / "locked.pdf";
  ASSERT_TRUE(qmtest::encrypt_pdf(file, locked, "secret"));
  struct Case {
    const char* what;
    std::filesystem::path path;
    std::optional<std::string> password;
  };
  const Case cases[] = {{"plain", file, std::nullopt}, {"with a password", locked, "secret"}};
  uint64_t id = 0, serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t copy = open(c.path, ++id, c.password);
    ASSERT_GT(copy, 0);
    expect_drawn(id, 0, ++serial);
    crash(copy);
    expect_render_fails(id, 1, ++serial);
    // A new copy reads the document again (with its password) and serves
    // every kind of request.
    expect_drawn(id, 1, ++serial);
    expect_drawn(id, 0, ++serial);
    engine->send(rq::PageText{id, 1});
    EXPECT_EQ(pdftest::reply_as<rp::PageText>(*engine).text, "bravo");
    engine->send(rq::Search{"alpha", id, ++serial});
    const rp::SearchResults found = pdftest::reply_as<rp::SearchResults>(*engine);
    ASSERT_EQ(found.matches.size(), 1u);
    EXPECT_EQ(found.matches[0].page, 0u);
    EXPECT_FALSE(children().contains(copy));
    expect_no_more_replies();
    engine->send(rq::Close{id});
  }
}

// The copy stopped while a page was asked of it: the page fails once its
// time is up, the copy is ended, and its answer never comes to a later page.
TEST_F(PdfPageServerTest, AHungCopyFailsItsPageAndNeverAnswersALaterOne) {
  const pid_t copy = open(file, 1);
  ASSERT_GT(copy, 0);
  ASSERT_EQ(::kill(copy, SIGSTOP), 0);
  expect_render_fails(1, 0, 1);
  EXPECT_FALSE(children().contains(copy));
  expect_drawn(1, 1, 2);
  expect_no_more_replies();
}

// A crash while the copy searches: the search goes on page by page and
// still answers once, with what the pages gave.
TEST_F(PdfPageServerTest, ACrashDuringASearchStillEndsInOneAnswer) {
  const pid_t copy = open(file, 1);
  ASSERT_GT(copy, 0);
  crash(copy);
  engine->send(rq::Search{"bravo", 1, 5});
  const rp::SearchResults found = pdftest::reply_as<rp::SearchResults>(*engine);
  EXPECT_EQ(found.serial, 5u);
  ASSERT_EQ(found.matches.size(), 1u);
  EXPECT_EQ(found.matches[0].page, 1u);
  expect_no_more_replies();
}

}  // namespace
