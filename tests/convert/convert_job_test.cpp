// Output naming and the job's messages, on real files.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <variant>
#include <vector>

#include "app_language.h"
#include "pictures/image_decode.h"
#include "convert/convert_paths.h"
#include "convert/image_convert.h"
#include "file_size_limit.h"
#include "scoped_log.h"
#include "temp_dir.h"
#include "wait.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
namespace progress = quillops::progress;

// A flat grey RGB picture, three bytes a pixel without padding. Tests that need a larger or an
// oversized source pass their own width and height.
void small_png(const fs::path& path, uint32_t w = 8, uint32_t h = 6) {
  std::vector<uint8_t> px(size_t(w) * h * 3, 140);
  ASSERT_TRUE(stbi_write_png(path.c_str(), int(w), int(h), 3, px.data(), int(w * 3)));
}

struct SameCase {
  const char* extension;
  ConvertFormat want;
};
class SameAsSource : public ::testing::TestWithParam<SameCase> {};

// A chosen format wins over any extension, which the second check shows with Tga. Only
// SameAsSource looks at the extension.
TEST_P(SameAsSource, ResolvesFromTheExtension) {
  EXPECT_EQ(convert_output_format(ConvertFormat::SameAsSource, GetParam().extension), GetParam().want);
  EXPECT_EQ(convert_output_format(ConvertFormat::Tga, GetParam().extension), ConvertFormat::Tga);
}

// Extensions without an output format of their own, such as heic, cr2 and svg, fall back to PNG,
// and so does a missing one. The empty extension is named "none" because a test name cannot end in
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Extensions, SameAsSource,
    ::testing::Values(SameCase{"jpg", ConvertFormat::Jpeg}, SameCase{"jpe", ConvertFormat::Jpeg},
                      SameCase{"jpeg", ConvertFormat::Jpeg}, SameCase{"jfif", ConvertFormat::Jpeg},
                      SameCase{"webp", ConvertFormat::WebP}, SameCase{"avif", ConvertFormat::Avif},
                      SameCase{"tif", ConvertFormat::Tiff}, SameCase{"tiff", ConvertFormat::Tiff},
                      SameCase{"bmp", ConvertFormat::Bmp}, SameCase{"dib", ConvertFormat::Bmp},
                      SameCase{"gif", ConvertFormat::Gif}, SameCase{"tga", ConvertFormat::Tga},
                      SameCase{"ico", ConvertFormat::Ico}, SameCase{"png", ConvertFormat::Png},
                      SameCase{"heic", ConvertFormat::Png}, SameCase{"cr2", ConvertFormat::Png},
                      SameCase{"svg", ConvertFormat::Png}, SameCase{"", ConvertFormat::Png}),
    [](const auto& info) { return *info.param.extension ? std::string(info.param.extension) : std::string("none"); });

struct PathCase {
  const char* source;
  ConvertFormat format;
  const char* suffix;
  const char* want;
};
class OutputPath : public ::testing::TestWithParam<PathCase> {};

// Works on the path text alone; none of these sources exists on disk.
TEST_P(OutputPath, StemSuffixAndWrittenExtension) {
  const PathCase& c = GetParam();
  ConvertOptions o;
  o.output_format = c.format;
  o.name_suffix = c.suffix;
  EXPECT_EQ(convert_output_path(c.source, o), fs::path(c.want));
}

// The leading dot of .hidden does not start an extension, and a.b.tiff loses only its last part.
// JPEG and tiff come out in the written form, jpg and tif. A path without a file name takes the
// stem "image", and a relative source gives a relative result.
INSTANTIATE_TEST_SUITE_P(
    Names, OutputPath,
    ::testing::Values(PathCase{"/p/README", ConvertFormat::SameAsSource, "", "/p/README.png"},
                      PathCase{"/p/.hidden", ConvertFormat::SameAsSource, "", "/p/.hidden.png"},
                      PathCase{"/p/photo.JPEG", ConvertFormat::SameAsSource, "", "/p/photo.jpg"},
                      PathCase{"/p/photo.png", ConvertFormat::Jpeg, "_small", "/p/photo_small.jpg"},
                      PathCase{"/p/a.b.tiff", ConvertFormat::Tiff, "", "/p/a.b.tif"},
                      PathCase{"/p/", ConvertFormat::Png, "_x", "/p/image_x.png"},
                      PathCase{"pic.gif", ConvertFormat::Ico, "", "pic.ico"}));

TEST(OutputPath, OutputFolderReplacesTheSourceFolder) {
  ConvertOptions o;
  o.output_format = ConvertFormat::WebP;
  o.output_folder = fs::path("/out/web");
  EXPECT_EQ(convert_output_path("/photos/x.jpg", o), fs::path("/out/web/x.webp"));
  // The temporary is a hidden file in the target's own folder, so the final rename stays within
  // one file system and swaps the file in at one stroke.
  EXPECT_EQ(convert_temp_path("/out/web/x.webp"), fs::path("/out/web/.x.webp.qm-tmp"));
}

TEST(UniqueName, NumbersFromTwoKeepingTheSuffixInside) {
  qmtest::TempDir dir;
  const fs::path p = dir / "IMG_0001_web.jpg";
  // A free name comes back unchanged; numbering starts only when the name is taken.
  EXPECT_EQ(unique_output_path(p), p);
  qmtest::write_file(p, "x");
  EXPECT_EQ(unique_output_path(p), dir / "IMG_0001_web (2).jpg");
  qmtest::write_file(dir / "IMG_0001_web (2).jpg", "x");
  EXPECT_EQ(unique_output_path(p), dir / "IMG_0001_web (3).jpg");
  // without an extension; a dangling link counts as taken
  qmtest::write_file(dir / "noext", "x");
  // The link's target does not exist, so a check that follows links would call this name free. The
  // link itself has to count, which moves the result on to (3).
  ASSERT_EQ(::symlink("nowhere", (dir / "noext (2)").c_str()), 0);
  EXPECT_EQ(unique_output_path(dir / "noext"), dir / "noext (3)");
}

// --- the worker ----------------------------------------------------------------

std::vector<quillops::OpProgress> run_job(std::vector<fs::path> paths, ConvertOptions options) {
  // The worker runs here on the test's own thread, so every message is already waiting in the
  // channel when it returns. The handle must stay alive until then, as it holds the receiving end
  // that is drained afterwards.
  auto [handle, ends] = quillops::make_operation_channels("t");
  image_convert_worker(std::move(paths), std::move(options), std::move(ends.progress), std::move(ends.control));
  std::vector<quillops::OpProgress> got;
  while (auto m = handle.progress.try_recv()) got.push_back(std::move(*m.value));
  return got;
}

// Members are destroyed in reverse order: the picture folder goes first, then the log scope, and
// the isolated home last.
class ConvertJob : public ::testing::Test {
 protected:
  qmtest::IsolatedHome home;
  qmtest::ScopedLog log;
  qmtest::TempDir dir;
};

TEST_F(ConvertJob, EmptyListStartsAndFinishesWithZeros) {
  auto got = run_job({}, {});
  ASSERT_EQ(got.size(), 3u);
  auto* s = std::get_if<progress::Started>(&got[0]);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->files_total, 0u);
  auto* p = std::get_if<progress::Progress>(&got[1]);
  ASSERT_TRUE(p);
  // A Progress with an empty label closes the list of files, and it is sent even when there was no
  // file at all.
  EXPECT_TRUE(p->label.empty());
  auto* f = std::get_if<progress::Finished>(&got[2]);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->done, 0u);
  EXPECT_EQ(f->errors, 0u);
}

TEST_F(ConvertJob, ABrokenSourceIsLoggedReportedAndTheOthersStillConvert) {
  qmtest::EnglishTexts english;
  // The log gets a folder of its own, so it does not mix with the pictures being converted.
  qmtest::TempDir logs;
  log_init_sink(logs.path());
  small_png(dir / "a.png");
  qmtest::write_file(dir / "b.png", "not a picture");
  small_png(dir / "c.png");
  const fs::path missing = dir / "gone.png";
  ConvertOptions o;
  o.output_format = ConvertFormat::Jpeg;
  auto got = run_job({dir / "a.png", dir / "b.png", missing, dir / "c.png"}, o);
  auto* started = std::get_if<progress::Started>(&got.front());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->files_total, 4u);
  // The 13 is the length of "not a picture". The missing file adds nothing to the bytes, though it
  // does count among the 4 files.
  EXPECT_EQ(started->bytes_total, fs::file_size(dir / "a.png") + 13 + fs::file_size(dir / "c.png"));
  std::vector<fs::path> failed;
  std::vector<fs::path> labels;
  for (auto& m : got) {
    if (auto* e = std::get_if<progress::ItemError>(&m)) {
      failed.push_back(e->path);
      EXPECT_FALSE(e->message.empty());
    }
    if (auto* p = std::get_if<progress::Progress>(&m)) labels.push_back(p->label);
  }
  EXPECT_EQ(failed, (std::vector<fs::path>{dir / "b.png", missing}));
  // Progress comes before each file is tried, so the broken and the missing one have their label
  // too. The empty path at the end is the closing message.
  EXPECT_EQ(labels, (std::vector<fs::path>{dir / "a.png", dir / "b.png", missing, dir / "c.png", fs::path()}));
  auto* f = std::get_if<progress::Finished>(&got.back());
  ASSERT_TRUE(f);
  // Every file ends up in exactly one of the two counts: 2 done and 2 errors make the 4 announced.
  EXPECT_EQ(f->done, 2u);
  EXPECT_EQ(f->errors, 2u);
  EXPECT_TRUE(fs::exists(dir / "a.jpg"));
  EXPECT_TRUE(fs::exists(dir / "c.jpg"));
  EXPECT_FALSE(fs::exists(dir / "b.jpg"));
  // The sink is reset before the log is read, so later messages do not go to this test's folder.
  log_init_sink({});
  const std::string text = qmtest::read_file(logs / "quillmoor.log");
  // The log line is in French although English texts are in force here: the wording of the log
  // does not follow the chosen language.
  EXPECT_NE(text.find("WARN  [main] Conversion d'image " + (dir / "b.png").string() + " : "), std::string::npos)
      << text;
}

TEST_F(ConvertJob, ExistingTargetRenamedReplacedOrSkipped) {
  small_png(dir / "photo.png", 8, 6);
  ConvertOptions o;
  o.output_format = ConvertFormat::Png;  // the output is the source itself
  o.resize = ResizeSpec::width(4);
  o.exists_policy = ExistsPolicy::Skip;
  const auto before = qmtest::read_file(dir / "photo.png");
  auto got = run_job({dir / "photo.png"}, o);
  // A skipped file counts as done and not as an error, although nothing was written.
  EXPECT_EQ(std::get<progress::Finished>(got.back()).done, 1u);
  EXPECT_EQ(qmtest::read_file(dir / "photo.png"), before);

  // The same job runs twice: the first run finds photo.png taken and writes (2), the second finds
  // both taken and writes (3). The source stays byte for byte as it was.
  o.exists_policy = ExistsPolicy::Rename;
  run_job({dir / "photo.png"}, o);
  run_job({dir / "photo.png"}, o);
  EXPECT_TRUE(fs::exists(dir / "photo (2).png"));
  EXPECT_TRUE(fs::exists(dir / "photo (3).png"));
  EXPECT_EQ(qmtest::read_file(dir / "photo.png"), before);

  // Source and target are one file here, so it must be read completely before it is replaced. The
  // 8 x 6 picture comes back 4 wide.
  o.exists_policy = ExistsPolicy::Replace;
  auto replaced = run_job({dir / "photo.png"}, o);
  EXPECT_EQ(std::get<progress::Finished>(replaced.back()).errors, 0u);
  auto back = decode_raster_image(dir / "photo.png");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->picture.width, 4u);  // decoded first, then replaced
  EXPECT_FALSE(fs::exists(dir / ".photo.png.qm-tmp"));
}

TEST_F(ConvertJob, AFailedEncodeLeavesTheTargetAndNoTemporaryFile) {
  // wider than WebP allows: the encoder refuses after the decode succeeded
  small_png(dir / "wide.png", 16400, 1);
  qmtest::write_file(dir / "wide.webp", "the old file");
  ConvertOptions o;
  o.output_format = ConvertFormat::WebP;
  o.exists_policy = ExistsPolicy::Replace;
  // Replace would allow the old file to be overwritten, so only the order of steps protects it:
  // the target is not touched until the encoding has succeeded.
  auto got = run_job({dir / "wide.png"}, o);
  EXPECT_EQ(std::get<progress::Finished>(got.back()).errors, 1u);
  EXPECT_EQ(qmtest::read_file(dir / "wide.webp"), "the old file");
  EXPECT_FALSE(fs::exists(dir / ".wide.webp.qm-tmp"));
}

TEST_F(ConvertJob, AWriteThatFailsPartWayLeavesTheOldTargetWhole) {
  // The pixels alone take 64 * 64 * 3 = 12288 bytes as BMP, three times the limit of 4096 set
  // below, so the write breaks off part way.
  small_png(dir / "big.png", 64, 64);  // some 12 kB as BMP
  qmtest::write_file(dir / "big.bmp", "the old file");
  ConvertOptions o;
  o.output_format = ConvertFormat::Bmp;
  o.exists_policy = ExistsPolicy::Replace;
  std::vector<quillops::OpProgress> got;
  {
    // The limit is held for this block only. The source is written before it begins, and the
    // checks run after it has ended, which is why got is declared outside.
    qmtest::SmallFileSizeLimit limit(4096);
    got = run_job({dir / "big.png"}, o);
  }
  EXPECT_EQ(std::get<progress::Finished>(got.back()).errors, 1u);
  // Compared inside EXPECT_TRUE so that a failure prints the short message and not the binary
  // contents of a BMP.
  EXPECT_TRUE(qmtest::read_file(dir / "big.bmp") == "the old file") << "the old target was written over";
  EXPECT_FALSE(fs::exists(dir / ".big.bmp.qm-tmp"));
}

TEST_F(ConvertJob, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
  small_png(dir / "a.png");
  // The decoding, the encoding and the writing of the temporary all succeed here; only the last
  // step fails, as a file cannot be renamed over a folder.
  fs::create_directory(dir / "a.bmp");  // a folder holds the output's name
  qmtest::write_file(dir / "a.bmp" / "keep", "k");
  ConvertOptions o;
  o.output_format = ConvertFormat::Bmp;
  o.exists_policy = ExistsPolicy::Replace;
  auto got = run_job({dir / "a.png"}, o);
  ASSERT_EQ(std::get<progress::Finished>(got.back()).errors, 1u);
  EXPECT_EQ(qmtest::read_file(dir / "a.bmp" / "keep"), "k");
  EXPECT_FALSE(fs::exists(dir / ".a.bmp.qm-tmp"));
  // The error names the file that could not be written, not its temporary.
  auto errors = std::find_if(got.begin(), got.end(), [](const auto& m) { return std::holds_alternative<progress::ItemError>(m); });
  // Must stop the test here, since the next line dereferences the iterator.
  ASSERT_NE(errors, got.end());
  const std::string& message = std::get<progress::ItemError>(*errors).message;
  EXPECT_NE(message.find((dir / "a.bmp").string() + ": "), std::string::npos) << message;
  EXPECT_EQ(message.find("qm-tmp"), std::string::npos) << message;
  // The system's text ends with its code.
  EXPECT_EQ(message, (dir / "a.bmp").string() + ": Is a directory (os error 21)");
}

TEST_F(ConvertJob, LeftoverOrPlantedTemporaryNamesAreReplacedNotFollowed) {
  small_png(dir / "a.png");
  qmtest::write_file(dir / ".a.jpg.qm-tmp", "leftover of a crash");
  small_png(dir / "b.png");
  qmtest::write_file(dir / "victim", "untouched");
  // The link points at the victim: opening the temporary name for writing without removing it
  // first would put the JPEG's bytes into that file.
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / ".b.jpg.qm-tmp").c_str()), 0);
  ConvertOptions o;
  o.output_format = ConvertFormat::Jpeg;
  auto got = run_job({dir / "a.png", dir / "b.png"}, o);
  EXPECT_EQ(std::get<progress::Finished>(got.back()).errors, 0u);
  // Both outputs must decode: the leftover text may not survive in a.jpg, nor may b.jpg be reached
  // through the planted link.
  EXPECT_TRUE(decode_raster_image(dir / "a.jpg"));
  EXPECT_TRUE(decode_raster_image(dir / "b.jpg"));
  EXPECT_EQ(qmtest::read_file(dir / "victim"), "untouched");
  EXPECT_FALSE(fs::exists(dir / ".a.jpg.qm-tmp"));
}

TEST_F(ConvertJob, MissingOutputFolderIsCreated) {
  small_png(dir / "a.png");
  ConvertOptions o;
  o.output_format = ConvertFormat::Tga;
  // Two levels are missing, so creating only the last folder would fail.
  o.output_folder = dir / "out" / "deeper";
  auto got = run_job({dir / "a.png"}, o);
  EXPECT_EQ(std::get<progress::Finished>(got.back()).errors, 0u);
  EXPECT_TRUE(fs::exists(dir / "out" / "deeper" / "a.tga"));
}

TEST_F(ConvertJob, ACancelStopsAtAFileBoundaryAndNothingFollows) {
  for (int i = 0; i < 5; ++i) small_png(dir / ("p" + std::to_string(i) + ".png"), 300, 300);
  std::vector<fs::path> paths;
  for (int i = 0; i < 5; ++i) paths.push_back(dir / ("p" + std::to_string(i) + ".png"));
  ConvertOptions o;
  o.output_format = ConvertFormat::Bmp;
  // Unlike run_job, this starts the job and returns while it is running. Messages therefore have
  // to be awaited, and the list is passed by copy so that it can be built beforehand.
  auto handle = start_image_convert(paths, o);
  std::vector<quillops::OpProgress> got;
  bool cancel_sent = false;
  while (true) {
    // The wait is bounded, so a job that hangs fails the test and does not block the whole run.
    auto m = handle.progress.recv_timeout(qmtest::kWaitLimit);
    ASSERT_TRUE(m.value) << "the job stopped talking";
    got.push_back(std::move(*m.value));
    // Sent once, on the first Progress, which announces p0 before it is converted. The cancel thus
    // arrives while that file may be in work, and the file must still be finished whole.
    if (!cancel_sent && std::holds_alternative<progress::Progress>(got.back())) {
      handle.control.send(quillops::control::Cancel{});
      cancel_sent = true;
    }
    if (std::holds_alternative<progress::Cancelled>(got.back()) ||
        std::holds_alternative<progress::Finished>(got.back()))
      break;
  }
  ASSERT_TRUE(std::holds_alternative<progress::Cancelled>(got.back()));
  // Every file whose Progress was sent was finished whole; none after it began.
  size_t begun = 0;
  for (auto& m : got)
    if (std::holds_alternative<progress::Progress>(m)) ++begun;
  ASSERT_GE(begun, 1u);
  // Two are allowed because the job runs on its own: it may pass its check for p1 just before the
  // cancel reaches it.
  ASSERT_LE(begun, 2u);
  for (size_t i = 0; i < 5; ++i) {
    const fs::path out = dir / ("p" + std::to_string(i) + ".bmp");
    // With begun = 1, p0.bmp must decode and p1 to p4 must not exist; with 2, p1.bmp must decode
    // as well. Decoding, not mere existence, shows that no file was cut short.
    if (i < begun)
      EXPECT_TRUE(decode_raster_image(out)) << out;
    else
      EXPECT_FALSE(fs::exists(out)) << out;
  }
  auto end = handle.progress.recv_timeout(qmtest::kWaitLimit);
  EXPECT_FALSE(end.value) << "nothing follows Cancelled";
}

// One source is shown by its file name without the folder, several by their number. The English
// scope ends with its block, before French, language 0, is set for the second half.
TEST(ConvertLabel, OneNameOrACount) {
  {
    qmtest::EnglishTexts english;
    EXPECT_EQ(convert_job_label({"/a/photo.jpg"}), "Convert photo.jpg");
    EXPECT_EQ(convert_job_label({"/a/1.jpg", "/a/2.jpg", "/a/3.jpg"}), "Convert 3 images");
  }
  qmtest::ScopedAppLanguage french(0);
  EXPECT_EQ(convert_job_label({"/a/photo.jpg"}), "Convertir photo.jpg");
  EXPECT_EQ(convert_job_label({"/a/1.jpg", "/a/2.jpg"}), "Convertir 2 images");
}

TEST(ConvertVolumes, SourcesAndOutputFolderSortedOnce) {
  ConvertOptions o;
  o.output_folder = fs::path("/");
  // The two sources share a folder and so a volume, which would appear twice if the list were not
  // reduced.
  auto v = convert_job_volumes({"/tmp/a.png", "/tmp/b.png"}, o);
  ASSERT_FALSE(v.empty());
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
  // Looking at neighbours is enough to find every duplicate only because the list is sorted, as
  // checked just above.
  EXPECT_EQ(std::adjacent_find(v.begin(), v.end()), v.end());
  // The output folder counts as well as the sources: "/" is a mount point of its own and has to be
  // listed.
  EXPECT_NE(std::find(v.begin(), v.end(), "/"), v.end());
}

}  // namespace
}  // namespace quillmoor
