// Real comic archives made with zip, bsdtar and 7zz, read by a running loader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "comic/comic_loader.h"
#include "comic/comic_unpack.h"
#include "comic/comic_unpack_7z.h"
#include "app_language.h"
#include "peer_skip.h"
#include "damaged_exr.h"
#include "hostile_animations.h"
#include "global_state.h"
#include "peak_memory.h"
#include "temp_dir.h"
#include "wait.h"
#include "zip_no_descriptor_signature.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// Page n is (10 + n) x 20 pixels of one colour, so its size tells it apart.
void page_png(const fs::path& path, uint32_t n, uint8_t alpha = 255) {
  fs::create_directories(path.parent_path());
  const uint32_t w = 10 + n, h = 20;
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = 255;
    px[i + 1] = uint8_t(n * 10);
    px[i + 2] = 0;
    px[i + 3] = alpha;
  }
  ASSERT_TRUE(stbi_write_png(path.c_str(), int(w), int(h), 4, px.data(), int(w * 4)));
}

// Runs argv (no shell) in `cwd`; true on exit 0.
bool run_in(const fs::path& cwd, const std::vector<std::string>& argv) {
  // Only async-signal-safe calls in the child: what it needs is made first.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  if (null >= 0) ::close(null);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Reader {
 public:
  Reader() {
    auto loader = start_comic_loader([] {});
    EXPECT_TRUE(loader) << loader.error();
    if (loader) loader_ = std::move(*loader);
  }
  PdfReply ask(PdfRequest request) {
    loader_->send(std::move(request));
    auto r = loader_->replies().recv_timeout(std::chrono::seconds(60));
    if (!r.value) {
      ADD_FAILURE() << "the loader did not answer";
      return pdf_reply::RenderFailed{};
    }
    return std::move(*r.value);
  }
  void close(uint64_t id) { loader_->send(pdf_request::Close{id}); }
  void stop() { loader_.reset(); }

 private:
  std::unique_ptr<ComicLoader> loader_;
};

class ComicArchives : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pages written in a scrambled order, with the files a comic should skip.
    src = dir / "src";
    page_png(src / "p10.png", 10);
    page_png(src / "p2.png", 2);
    page_png(src / "p1.png", 1);
    page_png(src / "extra" / "p3.png", 3);
    page_png(src / "__MACOSX" / "p0.png", 0);
    page_png(src / "._p5.png", 5);
    qmtest::write_file(src / "notes.txt", "not a page");
  }
  std::vector<std::string> members() { return {"p10.png", "p2.png", "p1.png", "extra/p3.png", "__MACOSX/p0.png", "._p5.png", "notes.txt"}; }

  // Opened must list p1, p2, p10, extra/p3 by their widths.
  void expect_pages_in_order(const fs::path& archive, uint64_t id) {
    auto reply = reader.ask(pdf_request::Open{archive, std::nullopt, id});
    auto* opened = std::get_if<pdf_reply::Opened>(&reply);
    ASSERT_TRUE(opened) << (std::holds_alternative<pdf_reply::OpenFailed>(reply)
                                ? std::get<pdf_reply::OpenFailed>(reply).message
                                : std::string("?"));
    EXPECT_EQ(opened->doc_id, id);
    EXPECT_FALSE(opened->title);
    std::vector<float> widths;
    for (auto [w, h] : opened->page_sizes) {
      widths.push_back(w);
      EXPECT_EQ(h, 20.0f);
    }
    // "extra/p3" sorts after "p10": 'e' < 'p'
    EXPECT_EQ(widths, (std::vector<float>{13, 11, 12, 20}));
    auto rendered = reader.ask(pdf_request::Render{id, 2, 7, 0.5f});
    auto* r = std::get_if<pdf_reply::Rendered>(&rendered);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->width, 6u);  // 12 * 0.5
    EXPECT_EQ(r->height, 10u);
    EXPECT_EQ(r->serial, 7u);
    EXPECT_FLOAT_EQ(r->scale, 0.5f);
    ASSERT_EQ(r->pixels.size(), 6u * 10 * 4);
    EXPECT_EQ(r->pixels[0], 255);
    EXPECT_EQ(r->pixels[1], 20);
    auto big = reader.ask(pdf_request::Render{id, 0, 8, 2.0f});
    ASSERT_TRUE(std::holds_alternative<pdf_reply::Rendered>(big));
    EXPECT_EQ(std::get<pdf_reply::Rendered>(big).width, 13u);
    EXPECT_FLOAT_EQ(std::get<pdf_reply::Rendered>(big).scale, 1.0f);
    auto out = reader.ask(pdf_request::Render{id, 4, 9, 1.0f});
    EXPECT_TRUE(std::holds_alternative<pdf_reply::RenderFailed>(out));
  }

  qmtest::IsolatedHome home;
  qmtest::TempDir dir;
  fs::path src;
  Reader reader;
};

TEST_F(ComicArchives, ZipIsReadInPlaceWhateverItsExtension) {
  QM_REQUIRE_PROGRAM("zip", "zip");
  std::vector<std::string> argv = {"zip", "-q", (dir / "book.cbz").string()};
  for (auto& m : members()) argv.push_back(m);
  ASSERT_TRUE(run_in(src, argv));
  expect_pages_in_order(dir / "book.cbz", 1);
  fs::copy_file(dir / "book.cbz", dir / "named.cbr");
  expect_pages_in_order(dir / "named.cbr", 2);
  // nothing was unpacked for either
  EXPECT_FALSE(fs::exists(home.root() / "tmp" / ("quillmoor-" + std::to_string(::geteuid())) / "quillmoor_comic" /
                          (std::to_string(::getpid()) + "_1")));
}

TEST_F(ComicArchives, TarAnd7zAreUnpackedIntoAPrivateFolderDeletedWithTheDocument) {
  QM_REQUIRE_PROGRAM("bsdtar", "libarchive-tools");
  QM_REQUIRE_PROGRAM("7zz", "7zip");
  std::vector<std::string> tar = {"bsdtar", "-cf", (dir / "book.cbt").string()};
  std::vector<std::string> seven = {"7zz", "a", "-bd", (dir / "book.cb7").string()};
  for (auto& m : members()) tar.push_back(m), seven.push_back(m);
  ASSERT_TRUE(run_in(src, tar));
  ASSERT_TRUE(run_in(src, seven));
  expect_pages_in_order(dir / "book.cbt", 3);
  expect_pages_in_order(dir / "book.cb7", 4);
  const fs::path comics = home.root() / "tmp" / ("quillmoor-" + std::to_string(::geteuid())) / "quillmoor_comic";
  const fs::path folder = comics / (std::to_string(::getpid()) + "_4");
  struct stat st;
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat(comics.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  reader.close(4);
  // A later request is answered only after the Close was handled.
  auto after = reader.ask(pdf_request::Render{4, 0, 1, 1.0f});
  EXPECT_TRUE(std::holds_alternative<pdf_reply::RenderFailed>(after));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(comics / (std::to_string(::getpid()) + "_3")));
  reader.stop();  // the loader's end releases the rest
  EXPECT_FALSE(fs::exists(comics / (std::to_string(::getpid()) + "_3")));
}

// Page n at scale 1, every pixel: a page cut short or out of order shows here.
void expect_whole_page(Reader& reader, uint64_t id, uint64_t page, uint32_t n) {
  SCOPED_TRACE("page " + std::to_string(page));
  auto reply = reader.ask(pdf_request::Render{id, page, page + 100, 1.0f});
  auto* r = std::get_if<pdf_reply::Rendered>(&reply);
  ASSERT_TRUE(r) << (std::holds_alternative<pdf_reply::RenderFailed>(reply)
                         ? std::get<pdf_reply::RenderFailed>(reply).message
                         : std::string("?"));
  ASSERT_EQ(r->width, 10 + n);
  ASSERT_EQ(r->height, 20u);
  std::vector<uint8_t> want;
  for (size_t i = 0; i < size_t(r->width) * r->height; ++i) want.insert(want.end(), {255, uint8_t(n * 10), 0, 255});
  EXPECT_TRUE(r->pixels == want);
}

// 7z comics as 7zz writes them with each method, filter and block setting,
// read by 7-Zip itself: libarchive fails on the ARM64 and RISC-V filters
// (and once called two Copy blocks damaged).
TEST_F(ComicArchives, SevenZipOfEveryMethodAndBlockSettingGivesEveryPageWholeInOrder) {
  QM_REQUIRE_PROGRAM("7zz", "7zip");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool two_files;  // p2.png and p1.png alone: one block each with -ms=off
    const char* file = "book.cb7";
  };
  const Case cases[] = {
      {"copy_two_blocks", {"-m0=Copy", "-ms=off"}, true},
      {"copy_blocks", {"-m0=Copy", "-ms=off"}, false},
      {"copy_solid", {"-m0=Copy", "-ms=on"}, false},
      {"lzma2_solid", {"-m0=LZMA2", "-ms=on"}, false},
      {"lzma2_two_files_a_block", {"-m0=LZMA2", "-ms=2f"}, false},
      {"lzma_blocks", {"-m0=LZMA", "-ms=off"}, false},
      {"ppmd", {"-m0=PPMd"}, false},
      {"bzip2", {"-m0=BZip2"}, false},
      {"deflate", {"-m0=Deflate"}, false},
      {"bcj2", {"-mf=BCJ2"}, false},
      {"delta", {"-m0=Delta:4", "-m1=LZMA2"}, false},
      {"arm64_filter", {"-mf=ARM64"}, false},
      {"riscv_filter", {"-m0=RISCV", "-m1=LZMA2"}, false},
      {"headers_plain", {"-mhc=off", "-ms=off"}, false},
      {"named_cbr", {"-m0=LZMA2", "-ms=on"}, false, "book.cbr"},
  };
  // 7zz and the loader in a session without a locale of its own.
  qmtest::ScopedEnv lc_all("LC_ALL", "C"), lang("LANG", std::nullopt);
  // Each case alone: one that fails does not hide the next.
  auto check = [&](const Case& c, uint64_t id) {
    const fs::path book = dir / (std::string(c.name) + "_" + c.file);
    std::vector<std::string> argv = {"7zz", "a", "-bd"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(book.string());
    std::vector<std::string> files = c.two_files ? std::vector<std::string>{"p2.png", "p1.png"} : members();
    argv.insert(argv.end(), files.begin(), files.end());
    ASSERT_TRUE(run_in(src, argv));
    auto reply = reader.ask(pdf_request::Open{book, std::nullopt, id});
    auto* opened = std::get_if<pdf_reply::Opened>(&reply);
    ASSERT_TRUE(opened) << (std::holds_alternative<pdf_reply::OpenFailed>(reply)
                                ? std::get<pdf_reply::OpenFailed>(reply).message
                                : std::string("?"));
    EXPECT_FALSE(opened->notice) << *opened->notice;
    // "extra/p3" first: 'e' < 'p'
    const std::vector<uint32_t> order = c.two_files ? std::vector<uint32_t>{1, 2} : std::vector<uint32_t>{3, 1, 2, 10};
    ASSERT_EQ(opened->page_sizes.size(), order.size());
    for (size_t k = 0; k < order.size(); ++k) expect_whole_page(reader, id, k, order[k]);
    reader.close(id);
  };
  uint64_t id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c, ++id);
  }
}

// A page whose stored bytes were changed fails alone: the others are shown,
// the notice says what could not be unpacked, and no cut page stays.
TEST_F(ComicArchives, DamagedSevenZipPageIsLeftOutAndNamedInTheNotice) {
  qmtest::EnglishTexts english;
  QM_REQUIRE_PROGRAM("7zz", "7zip");
  ASSERT_TRUE(run_in(src, {"7zz", "a", "-bd", "-m0=Copy", "-ms=off", (dir / "d.cb7").string(), "p1.png", "p2.png",
                           "p10.png"}));
  std::string bytes = qmtest::read_file(dir / "d.cb7");
  const std::string p2 = qmtest::read_file(src / "p2.png");
  const size_t at = bytes.find(p2);
  ASSERT_NE(at, std::string::npos);
  bytes[at + p2.size() / 2] ^= 0x55;
  qmtest::write_file(dir / "d.cb7", bytes);
  auto reply = reader.ask(pdf_request::Open{dir / "d.cb7", std::nullopt, 1});
  auto* opened = std::get_if<pdf_reply::Opened>(&reply);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(opened->notice);
  EXPECT_EQ(opened->notice->rfind("Some pages could not be unpacked: ", 0), 0u) << *opened->notice;
  EXPECT_NE(opened->notice->find("p2.png"), std::string::npos) << *opened->notice;
  ASSERT_EQ(opened->page_sizes.size(), 2u);
  expect_whole_page(reader, 1, 0, 1);
  expect_whole_page(reader, 1, 1, 10);
  // A file that is not there: the system's text with its code.
  auto missing = reader.ask(pdf_request::Open{dir / "missing.cbz", std::nullopt, 3});
  ASSERT_TRUE(std::holds_alternative<pdf_reply::OpenFailed>(missing));
  EXPECT_EQ(std::get<pdf_reply::OpenFailed>(missing).message, "No such file or directory (os error 2)");
  // Not a 7z at all past its signature: 7-Zip's own words.
  qmtest::write_file(dir / "bad.cb7", std::string("7z\xBC\xAF\x27\x1C", 6) + std::string(40, 'x'));
  auto bad = reader.ask(pdf_request::Open{dir / "bad.cb7", std::nullopt, 2});
  ASSERT_TRUE(std::holds_alternative<pdf_reply::OpenFailed>(bad));
  const std::string message = std::get<pdf_reply::OpenFailed>(bad).message;
  EXPECT_EQ(message.rfind("Archive unreadable by 7-Zip: ", 0), 0u) << message;
  EXPECT_GT(message.size(), std::string("Archive unreadable by 7-Zip: ").size());
}

// Stored pages whose sizes follow their data in descriptors without the
// signature: the pages are read by the sizes of the central directory.
TEST_F(ComicArchives, ZipPagesWithUnsignedDataDescriptorsAreRead) {
  const auto book = dir / "go.cbz";
  qmtest::write_file(book, qmtest::zip_without_descriptor_signature(
                               {{"p2.png", qmtest::read_file(src / "p2.png")}, {"p1.png", qmtest::read_file(src / "p1.png")}}));
  auto reply = reader.ask(pdf_request::Open{book, std::nullopt, 1});
  ASSERT_TRUE(std::holds_alternative<pdf_reply::Opened>(reply));
  EXPECT_EQ(std::get<pdf_reply::Opened>(reply).page_sizes,
            (std::vector<std::array<float, 2>>{{11, 20}, {12, 20}}));
  for (uint64_t page : {0u, 1u}) {
    auto drawn = reader.ask(pdf_request::Render{1, page, page + 1, 1.0f});
    ASSERT_TRUE(std::holds_alternative<pdf_reply::Rendered>(drawn)) << page;
    EXPECT_EQ(std::get<pdf_reply::Rendered>(drawn).width, 11u + page);
  }
}

// A session without a locale of its own (LANG unset: many containers) still
// unpacks names in every script as they are.
TEST_F(ComicArchives, UnpackedNamesKeepTheirScriptInAPosixSession) {
  QM_REQUIRE_PROGRAM("bsdtar", "libarchive-tools");
  QM_REQUIRE_PROGRAM("7zz", "7zip");
  page_png(dir / "named" / "été ☃ 頁.png", 1);
  ASSERT_TRUE(run_in(dir / "named", {"7zz", "a", "-bd", (dir / "n.cb7").string(), "été ☃ 頁.png"}));
  qmtest::ScopedEnv lc_all("LC_ALL", "C"), lang("LANG", std::nullopt);
  auto folder = make_comic_unpack_folder(9);
  ASSERT_TRUE(folder) << folder.error();
  UnpackRun run = unpack_with_bsdtar(dir / "n.cb7", *folder, {100, uint64_t(1) << 30, nullptr});
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(fs::exists(*folder / "été ☃ 頁.png")) << run.error;
}

TEST_F(ComicArchives, EmptyZipAndUnreadableFilesSayWhy) {
  qmtest::EnglishTexts english;
  QM_REQUIRE_PROGRAM("bsdtar", "libarchive-tools");
  qmtest::write_file(dir / "empty.cbz", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  auto empty = reader.ask(pdf_request::Open{dir / "empty.cbz", std::nullopt, 1});
  ASSERT_TRUE(std::holds_alternative<pdf_reply::OpenFailed>(empty));
  EXPECT_EQ(std::get<pdf_reply::OpenFailed>(empty).message, "No image in this archive.");
  qmtest::write_file(dir / "short.cbr", "ab");
  auto short_file = reader.ask(pdf_request::Open{dir / "short.cbr", std::nullopt, 2});
  ASSERT_TRUE(std::holds_alternative<pdf_reply::OpenFailed>(short_file));
  const std::string message = std::get<pdf_reply::OpenFailed>(short_file).message;
  EXPECT_EQ(message.rfind("Archive unreadable by bsdtar: ", 0), 0u) << message;
  EXPECT_FALSE(std::get<pdf_reply::OpenFailed>(short_file).needs_password);
  auto missing = reader.ask(pdf_request::Open{dir / "missing.cbz", std::nullopt, 3});
  ASSERT_TRUE(std::holds_alternative<pdf_reply::OpenFailed>(missing));
  auto search = reader.ask(pdf_request::Search{"x", 3, 9});
  ASSERT_TRUE(std::holds_alternative<pdf_reply::SearchResults>(search));
  EXPECT_TRUE(std::get<pdf_reply::SearchResults>(search).matches.empty());
  EXPECT_EQ(std::get<pdf_reply::SearchResults>(search).serial, 9u);
}

TEST_F(ComicArchives, DamagedZipPageKeepsTheDefaultSizeAndFailsAlone) {
  QM_REQUIRE_PROGRAM("zip", "zip");
  qmtest::write_file(src / "p4.png", "\x89PNG\r\n\x1a\n broken beyond repair");
  // A page whose content is OpenEXR (pages are decoded by their bytes) with
  // a chunk shorter than its line: the EXR library once read past its end
  // and ended the program.
  const std::vector<uint8_t> exr = qmtest::damaged_exr();
  qmtest::write_file(src / "p5.png", std::string(exr.begin(), exr.end()));
  ASSERT_TRUE(run_in(src, {"zip", "-q", (dir / "d.cbz").string(), "p1.png", "p4.png", "p5.png"}));
  auto reply = reader.ask(pdf_request::Open{dir / "d.cbz", std::nullopt, 1});
  ASSERT_TRUE(std::holds_alternative<pdf_reply::Opened>(reply));
  auto sizes = std::get<pdf_reply::Opened>(reply).page_sizes;
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[1], (std::array<float, 2>{1000, 1414}));
  EXPECT_TRUE(std::holds_alternative<pdf_reply::RenderFailed>(reader.ask(pdf_request::Render{1, 1, 1, 1.0f})));
  EXPECT_TRUE(std::holds_alternative<pdf_reply::RenderFailed>(reader.ask(pdf_request::Render{1, 2, 2, 1.0f})));
  EXPECT_TRUE(std::holds_alternative<pdf_reply::Rendered>(reader.ask(pdf_request::Render{1, 0, 3, 1.0f})));
}

// 20 one-pixel frames on a 720,652 x 9 canvas (26 MB each), the last one
// undecodable: a page shows the first frame and never decodes the others.
TEST_F(ComicArchives, AnAnimatedPageCostsItsFirstFrameOnly) {
  QM_REQUIRE_PROGRAM("zip", "zip");
  const std::vector<uint8_t> webp = qmtest::hostile_webp(720652, 9, 20, true);
  qmtest::write_file(src / "anim.webp", std::string(webp.begin(), webp.end()));
  ASSERT_TRUE(run_in(src, {"zip", "-q", (dir / "a.cbz").string(), "anim.webp"}));
  ASSERT_TRUE(std::holds_alternative<pdf_reply::Opened>(reader.ask(pdf_request::Open{dir / "a.cbz", {}, 1})));
  PdfReply reply = pdf_reply::RenderFailed{};
  const uint64_t peak = qmtest::peak_growth([&] { reply = reader.ask(pdf_request::Render{1, 0, 1, 0.01f}); });
  ASSERT_TRUE(std::holds_alternative<pdf_reply::Rendered>(reply));
  EXPECT_EQ(std::get<pdf_reply::Rendered>(reply).width, 7207u);
  EXPECT_EQ(std::get<pdf_reply::Rendered>(reply).height, 1u);
  EXPECT_LT(peak, uint64_t(256) << 20);  // a few canvases, not twenty
}

TEST_F(ComicArchives, TranslucentPagesComeOutOpaqueOverWhite) {
  QM_REQUIRE_PROGRAM("zip", "zip");
  page_png(src / "t.png", 0, 128);
  ASSERT_TRUE(run_in(src, {"zip", "-q", (dir / "t.cbz").string(), "t.png"}));
  ASSERT_TRUE(std::holds_alternative<pdf_reply::Opened>(reader.ask(pdf_request::Open{dir / "t.cbz", {}, 1})));
  auto reply = reader.ask(pdf_request::Render{1, 0, 1, 1.0f});
  ASSERT_TRUE(std::holds_alternative<pdf_reply::Rendered>(reply));
  const auto& px = std::get<pdf_reply::Rendered>(reply).pixels;
  EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 4), (std::vector<uint8_t>{255, 127, 127, 255}));
}

// A tar whose names climb out, start at the root, or pass through a link.
TEST_F(ComicArchives, HostileTarWritesNothingOutsideItsFolderAndSaysItIsPartial) {
  qmtest::EnglishTexts english;
  QM_REQUIRE_PROGRAM("bsdtar", "libarchive-tools");
  if (::access("/usr/bin/python3", X_OK) != 0) QM_SKIP_WITHOUT_PEER("/usr/bin/python3 makes the hostile tar (package python3)");
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  const std::string script = R"(
import io, sys, tarfile
out, outside, page = sys.argv[1], sys.argv[2], open(sys.argv[3], 'rb').read()
def add(t, name, data=page):
    i = tarfile.TarInfo(name); i.size = len(data); t.addfile(i, io.BytesIO(data))
with tarfile.open(out, 'w', format=tarfile.GNU_FORMAT) as t:
    add(t, 'good.png')
    add(t, '../../../../../../..' + outside + '/climbed.png')
    add(t, outside + '/absolute.png')
    l = tarfile.TarInfo('hop'); l.type = tarfile.SYMTYPE; l.linkname = outside; t.addfile(l)
    add(t, 'hop/through-link.png')
    h = tarfile.TarInfo('hard.png'); h.type = tarfile.LNKTYPE; h.linkname = outside + '/victim'; t.addfile(h)
)";
  qmtest::write_file(dir / "make.py", script);
  qmtest::write_file(outside / "victim", "keep");
  page_png(dir / "page.png", 1);
  ASSERT_TRUE(run_in(dir.path(), {"/usr/bin/python3", (dir / "make.py").string(), (dir / "evil.cbt").string(),
                           outside.string(), (dir / "page.png").string()}));
  auto reply = reader.ask(pdf_request::Open{dir / "evil.cbt", std::nullopt, 1});
  auto* opened = std::get_if<pdf_reply::Opened>(&reply);
  ASSERT_TRUE(opened);
  // good.png, and the absolute name with its leading "/" taken off, inside the folder
  EXPECT_EQ(opened->page_sizes.size(), 2u);
  ASSERT_TRUE(opened->notice);
  EXPECT_EQ(opened->notice->rfind("Some pages could not be unpacked: ", 0), 0u) << *opened->notice;
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(outside)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, (std::vector<std::string>{"victim"}));
  EXPECT_EQ(qmtest::read_file(outside / "victim"), "keep");
}

// An archive of many entries: unpacking ends at the page limit, at the byte
// ceiling, or at once when the document is no longer wanted.
TEST(ComicUnpackLimits, UnpackingStopsAtPagesBytesOrStop) {
  QM_REQUIRE_PROGRAM("bsdtar", "libarchive-tools");
  qmtest::IsolatedHome home;
  qmtest::TempDir dir;
  std::vector<std::string> tar = {"bsdtar", "-cf", (dir / "many.cbt").string()};
  fs::create_directories(dir / "src");
  constexpr size_t kEntries = 4000;
  for (size_t i = 0; i < kEntries; ++i) {
    const std::string name = "p" + std::to_string(i) + ".png";
    qmtest::write_file(dir / "src" / name, std::string(512, char('a' + i % 26)));
  }
  tar.push_back(".");
  ASSERT_TRUE(run_in(dir / "src", tar));
  std::atomic<bool> stop{false};
  // bsdtar runs ahead of what is read from it: the limits hold to within the
  // entries it wrote meanwhile, far fewer than the archive holds.
  struct Case {
    const char* name;
    UnpackLimits limits;
    bool limited;
  };
  const Case cases[] = {{"pages", {20, uint64_t(1) << 30, &stop}, true},
                        {"bytes", {100000, 40 * 512, &stop}, true},
                        {"nothing_stops", {100000, uint64_t(1) << 30, &stop}, false}};
  uint64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto folder = make_comic_unpack_folder(id++);
    ASSERT_TRUE(folder) << folder.error();
    UnpackRun run = unpack_with_bsdtar(dir / "many.cbt", *folder, c.limits);
    EXPECT_TRUE(run.started);
    const size_t written = size_t(std::distance(fs::directory_iterator(*folder), fs::directory_iterator()));
    EXPECT_EQ(run.limited, c.limited);
    if (c.limited) {
      EXPECT_GE(written, 20u);
      EXPECT_LT(written, kEntries / 2);
    } else {
      EXPECT_EQ(written, kEntries);
    }
  }
  stop = true;
  auto folder = make_comic_unpack_folder(id++);
  ASSERT_TRUE(folder);
  UnpackRun stopped = unpack_with_bsdtar(dir / "many.cbt", *folder, {100000, uint64_t(1) << 30, &stop});
  EXPECT_TRUE(stopped.stopped);
  EXPECT_LT(size_t(std::distance(fs::directory_iterator(*folder), fs::directory_iterator())), kEntries / 2);
}

// The 7z route holds the same bounds exactly: no page past the page limit
// or the byte ceiling is written, and stop ends it.
TEST(ComicUnpackLimits, SevenZipUnpackingStopsAtPagesBytesOrStop) {
  QM_REQUIRE_PROGRAM("7zz", "7zip");
  qmtest::IsolatedHome home;
  qmtest::TempDir dir;
  fs::create_directories(dir / "src");
  constexpr size_t kEntries = 60;
  for (size_t i = 0; i < kEntries; ++i)
    qmtest::write_file(dir / "src" / ("p" + std::to_string(i) + ".png"), std::string(512, char('a' + i % 26)));
  qmtest::write_file(dir / "src" / "a.txt", std::string(4096, 'z'));  // read through, never counted
  ASSERT_TRUE(run_in(dir / "src", {"7zz", "a", "-bd", (dir / "many.cb7").string(), "."}));
  std::atomic<bool> stop{false};
  struct Case {
    const char* name;
    UnpackLimits limits;
    bool limited;
    size_t pages;
  };
  const Case cases[] = {{"pages", {20, uint64_t(1) << 30, &stop}, true, 20},
                        {"bytes", {100000, 30 * 512 + 100, &stop}, true, 30},
                        {"nothing_stops", {100000, uint64_t(1) << 30, &stop}, false, kEntries}};
  uint64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto folder = make_comic_unpack_folder(id++);
    ASSERT_TRUE(folder) << folder.error();
    SevenZipPagesRun run = unpack_7z_pages(dir / "many.cb7", *folder, c.limits);
    EXPECT_TRUE(run.run.started) << run.run.error;
    EXPECT_EQ(run.run.limited, c.limited);
    EXPECT_EQ(run.files.size(), c.pages);
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(*folder), fs::directory_iterator())), c.pages);
  }
  stop = true;
  auto folder = make_comic_unpack_folder(id++);
  ASSERT_TRUE(folder);
  SevenZipPagesRun stopped = unpack_7z_pages(dir / "many.cb7", *folder, {100000, uint64_t(1) << 30, &stop});
  EXPECT_TRUE(stopped.run.stopped);
  EXPECT_TRUE(fs::is_empty(*folder));
}

// Closing takes the document's folder away at once; what a killed session
// left is removed at the next start, what a live one uses is not.
TEST(ComicUnpackLimits, FoldersGoAtCloseAndThoseOfDeadProcessesAtStart) {
  QM_REQUIRE_PROGRAM("bsdtar", "libarchive-tools");
  qmtest::IsolatedHome home;
  qmtest::TempDir dir;
  page_png(dir / "src/p1.png", 1);
  ASSERT_TRUE(run_in(dir / "src", {"bsdtar", "-cf", (dir / "b.cbt").string(), "p1.png"}));
  auto mine = make_comic_unpack_folder(77);
  ASSERT_TRUE(mine);
  const fs::path comics = mine->parent_path();
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const fs::path dead = comics / (std::to_string(gone) + "_3");
  page_png(dead / "deep" / "p.png", 1);
  const fs::path other_live = comics / (std::to_string(::getppid()) + "_4");
  fs::create_directories(other_live);
  remove_dead_comic_folders_now();
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(other_live));
  EXPECT_TRUE(fs::exists(*mine));

  {
    auto loader = start_comic_loader([] {});
    ASSERT_TRUE(loader);
    (*loader)->send(pdf_request::Open{dir / "b.cbt", std::nullopt, 9});
    auto reply = (*loader)->replies().recv_timeout(std::chrono::seconds(60));
    ASSERT_TRUE(reply.value && std::holds_alternative<pdf_reply::Opened>(*reply.value));
    ASSERT_TRUE(fs::exists(comics / (std::to_string(::getpid()) + "_9")));
  }
  EXPECT_FALSE(fs::exists(comics / (std::to_string(::getpid()) + "_9")));
}

TEST(ComicUnpackFolder, RefusesAPlantedSharedFolder) {
  qmtest::IsolatedHome home;
  auto made = make_comic_unpack_folder(5);
  ASSERT_TRUE(made) << made.error();
  const fs::path comics = made->parent_path();
  // Someone opened the folder to others: refused, not used.
  ASSERT_EQ(::chmod(comics.c_str(), 0777), 0);
  EXPECT_FALSE(make_comic_unpack_folder(6));
  ASSERT_EQ(::chmod(comics.c_str(), 0700), 0);
  // A leftover of the same document is replaced by an empty folder.
  qmtest::write_file(*made / "old.png", "x");
  auto again = make_comic_unpack_folder(5);
  ASSERT_TRUE(again);
  EXPECT_TRUE(fs::is_empty(*again));
}

}  // namespace
}  // namespace quillmoor
