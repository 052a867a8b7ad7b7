/*
 * Checks which viewer kind a file extension maps to, which files beside a given one are listed
 * with it, and how a viewer library is located. The extension checks only call lookup functions,
 * while the sibling and library checks put real entries on disk and compare what comes back.
 * Sibling tests fill the fixture's folder with touch, then call list_sibling_files with a path and
 * a viewer kind. The library test writes next to the running executable, so that folder must be
 * writable.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "temp_dir.h"
#include "viewers/sibling_files.h"
#include "viewers/viewer_dlls.h"
#include "viewers/viewer_kind.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// Drops the folder part so that a list can be compared by file name and order alone.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  return out;
}

// ext is written without its dot, and an empty kind means that no viewer takes the extension.
struct KindCase {
  const char* ext;
  std::optional<ViewerKind> kind;
};

class KindByExtension : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindByExtension, FirstRowThatMatches) {
  EXPECT_EQ(viewer_kind_for_extension(GetParam().ext), GetParam().kind) << GetParam().ext;
}

// Upper-case rows show that case does not matter. cbz gives Pdf but cbzz gives nothing, so a
// matching beginning is not enough.
INSTANTIATE_TEST_SUITE_P(
    Table, KindByExtension,
    ::testing::Values(KindCase{"pdf", ViewerKind::Pdf}, KindCase{"PDF", ViewerKind::Pdf}, KindCase{"cbz", ViewerKind::Pdf},
                      KindCase{"CB7", ViewerKind::Pdf}, KindCase{"cbt", ViewerKind::Pdf}, KindCase{"cbr", ViewerKind::Pdf},
                      KindCase{"png", ViewerKind::Image}, KindCase{"JXR", ViewerKind::Image},
                      KindCase{"svgz", ViewerKind::Image}, KindCase{"x3f", ViewerKind::Image},
                      KindCase{"ff", ViewerKind::Image}, KindCase{"ts", ViewerKind::Video},
                      KindCase{"M2TS", ViewerKind::Video}, KindCase{"3gp", ViewerKind::Video},
                      KindCase{"txt", std::nullopt}, KindCase{"", std::nullopt}, KindCase{"cbzz", std::nullopt},
                      KindCase{"mp3", std::nullopt}));

TEST(ComicExtension, ExactlyThreeBytes) {
  EXPECT_TRUE(is_comic_extension("CbZ"));
  EXPECT_FALSE(is_comic_extension("cb"));
  // The trailing space makes four bytes, and it is not trimmed away.
  EXPECT_FALSE(is_comic_extension("cbz "));
  EXPECT_FALSE(is_comic_extension("zip"));
}

class SiblingFiles : public ::testing::Test {
 protected:
  qmtest::TempDir dir;
  // The content is a lone x whatever the extension, so the listing tests rest on names and entry
  // types, not on valid image data.
  fs::path touch(const std::string& name) {
    qmtest::write_file(dir / name, "x");
    return dir / name;
  }
};

TEST_F(SiblingFiles, NaturalOrderOfLowerCasedNames) {
  // Digit runs compare by value, so 2 comes before 10, and A sorts before b because case is
  // folded. img007 and img7 hold the same number yet have a fixed order, the zero-padded name
  // first. notes.txt drops out because its extension is not an image one.
  for (const char* n : {"b.png", "10.png", "A.png", "2.png", "img7.png", "img007.png", "notes.txt"}) touch(n);
  auto list = list_sibling_files(dir / "b.png", ViewerKind::Image);
  EXPECT_EQ(names(list), (std::vector<std::string>{"2.png", "10.png", "A.png", "b.png", "img007.png", "img7.png"}));
}

TEST_F(SiblingFiles, NamesThatCompareEqualKeepTheirListingOrder) {
  touch("photo2.jpg");
  touch("photo 2.jpg");
  touch("PHOTO.JPG");
  touch("photo.jpg");
  auto list = list_sibling_files(dir / "photo.jpg", ViewerKind::Image);
  // Stops the test on a wrong size, since the checks below index up to n[3].
  ASSERT_EQ(list.size(), 4u);
  auto n = names(list);
  // Both pairs are adjacent; which comes first within a pair is the listing's.
  EXPECT_TRUE((n[0] == "PHOTO.JPG" && n[1] == "photo.jpg") || (n[0] == "photo.jpg" && n[1] == "PHOTO.JPG"));
  EXPECT_TRUE((n[2] == "photo2.jpg" && n[3] == "photo 2.jpg") || (n[2] == "photo 2.jpg" && n[3] == "photo2.jpg"));
}

TEST_F(SiblingFiles, LeavesOutFoldersLinksAndNamesWithoutExtension) {
  touch("a.jpg");
  // std::filesystem sees no extension in a name whose only dot is the leading one, so .jpg is left
  // out, while .hidden.png has the extension .png and stays.
  touch(".jpg");
  touch("README");
  touch("clip.tar.ts");
  touch(".hidden.png");
  fs::create_directory(dir / "folder.png");
  // The link's target is a regular file that is itself listed, so the entry's own type decides,
  // not the target's.
  fs::create_symlink(dir / "a.jpg", dir / "link.jpg");
  EXPECT_EQ(names(list_sibling_files(dir / "a.jpg", ViewerKind::Image)),
            (std::vector<std::string>{".hidden.png", "a.jpg"}));
  EXPECT_EQ(names(list_sibling_files(dir / "clip.tar.ts", ViewerKind::Video)),
            (std::vector<std::string>{"clip.tar.ts"}));
}

TEST_F(SiblingFiles, PdfListsHoldComicsAndImageListsNever) {
  touch("doc.pdf");
  touch("book.cbz");
  touch("pic.png");
  EXPECT_EQ(names(list_sibling_files(dir / "doc.pdf", ViewerKind::Pdf)),
            (std::vector<std::string>{"book.cbz", "doc.pdf"}));
  EXPECT_EQ(names(list_sibling_files(dir / "pic.png", ViewerKind::Image)), (std::vector<std::string>{"pic.png"}));
}

TEST_F(SiblingFiles, AMissingFileOrAnUnlistableFolderEndsUpAtTheEnd) {
  touch("a.png");
  touch("c.png");
  // b.png was never created, so it is appended after the sorted entries instead of standing
  // between a and c.
  EXPECT_EQ(names(list_sibling_files(dir / "b.png", ViewerKind::Image)),
            (std::vector<std::string>{"a.png", "c.png", "b.png"}));
  // A path whose case differs from the listing is listed twice.
  EXPECT_EQ(names(list_sibling_files(dir / "A.png", ViewerKind::Image)),
            (std::vector<std::string>{"a.png", "c.png", "A.png"}));
  EXPECT_EQ(list_sibling_files(dir / "gone" / "x.png", ViewerKind::Image),
            (std::vector<fs::path>{dir / "gone" / "x.png"}));
  // A bare name has an empty parent path, and the list still holds the requested file.
  EXPECT_EQ(list_sibling_files("x.png", ViewerKind::Image), (std::vector<fs::path>{"x.png"}));
}

TEST(ViewerDlls, FindsAFileBesideTheExecutableAndIgnoresFolders) {
  const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
  // The process id keeps test processes that run at the same time from using the same name in this
  // folder.
  const std::string name = "qm-test-engine-" + std::to_string(::getpid()) + ".so";
  EXPECT_FALSE(locate_viewer_dlls(name));
  qmtest::write_file(exe_dir / name, "");
  EXPECT_EQ(locate_viewer_dlls(name), exe_dir / name);
  // The file has to go before a folder can take its name. The checks are EXPECT, not ASSERT, so a
  // failed one still lets the test reach the final removal.
  fs::remove(exe_dir / name);
  fs::create_directory(exe_dir / name);
  EXPECT_FALSE(locate_viewer_dlls(name));
  fs::remove(exe_dir / name);
}

}  // namespace
}  // namespace quillmoor
