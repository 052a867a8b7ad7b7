// Every file the program names and writes by itself, with a symbolic link
// planted at that name pointing to a file elsewhere: the file elsewhere is
// never written. The writer either puts a new file in the link's place or
// refuses with an error and leaves the link as it was.
#include <gtest/gtest.h>

#include <stb_image_write.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "actions/entry_copies.h"
#include "actions/temp_copies.h"
#include "archive/archive_extract_whole.h"
#include "archive/zip_create.h"
#include "compare/compare_state.h"
#include "convert/image_convert.h"
#include "credential/saved_password.h"
#include "quillops/checksum.h"
#include "quillops/file_copy.h"
#include "remote/known_hosts.h"
#include "remote/local_file.h"
#include "temp_dir.h"
#include "video/compress_settings.h"
#include "video/media_info.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// Selects which set of checks the test applies to the planted name after the writer has run.
enum class Outcome { Replaced, Refused };

struct Place {
  fs::path work;  // the folder the writer writes in
  fs::path home;  // an isolated home (XDG folders below it)
};

// What the writer does; it returns the name it was meant to write (where the
// link was planted beforehand) and whether it reported success.
struct WriteRun {
  bool succeeded = false;
  std::string detail;
};

// One writer under test. The test calls name first, plants the link there and then calls write
// with the same Place, so both must arrive at the same path.
struct WriterCase {
  const char* label;
  // The name the writer will choose by itself.
  std::function<fs::path(const Place&)> name;
  std::function<WriteRun(const Place&)> write;
  Outcome outcome;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WriterCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.label; }

// Reads progress messages until recv yields nothing and joins the item errors as "first; second;
// ". ok starts as true, so a run that reports no ItemError counts as success.
std::string drain_errors(quillops::Receiver<quillops::OpProgress>& rx, bool& ok) {
  std::string errors;
  ok = true;
  while (auto m = rx.recv()) {
    if (auto* e = std::get_if<quillops::progress::ItemError>(&*m)) {
      ok = false;
      errors += e->message + "; ";
    }
  }
  return errors;
}

// A recognisable digest that needs no hashing: byte i is i * 7, so 0, 7, 14 and so on, up to 217
// for the 32nd byte.
quillops::Sha256Digest some_digest() {
  quillops::Sha256Digest d{};
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 7);
  return d;
}

// Builds an ed25519 public key in SSH wire form: a 4-byte length of 11, the key type, a 4-byte
// length of 32 and 32 filler bytes. The first part is 4 + 11 + 4 = 19 bytes, passed explicitly
// because the literal contains NULs.
std::string host_blob() {
  std::string out("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19);
  out.append(32, 'k');
  return out;
}

// The table is built when the tests are registered. The lambdas capture nothing and touch the disk
// only once a test calls them with its own Place.
std::vector<WriterCase> writer_cases() {
  return {
      {"CompareSha256Sidecar", [](const Place& p) { return p.work / "left/a.txt.sha256"; },
       [](const Place& p) {
         fs::create_directories(p.work / "left");
         qmtest::write_file(p.work / "left/a.txt", "a");
         CompareState state;
         state.left_root = p.work / "left";
         state.right_root = p.work / "right";
         CompareRow row;
         row.path = PathText(std::string("a.txt"));
         // Only the left digest is set, so exactly one sidecar is expected and a count of 1 means
         // success.
         row.left_sha256 = some_digest();
         state.rows.push_back(row);
         const uint64_t written = write_compare_sidecars(state);
         return WriteRun{written == 1, std::to_string(written) + " written"};
       },
       Outcome::Replaced},
      {"DownloadSha256Sidecar", [](const Place& p) { return p.work / "got.bin.sha256"; },
       [](const Place& p) {
         qmtest::write_file(p.work / "got.bin", "downloaded");
         auto r = quillops::write_sha256_sidecar(p.work / "got.bin", some_digest());
         return WriteRun{r.has_value(), r ? "" : r.error()};
       },
       Outcome::Replaced},
      {"CopiedFile", [](const Place& p) { return p.work / "dest/file.txt"; },
       [](const Place& p) {
         // The source lies outside dest, whose folder the test has already made to hold the link.
         qmtest::write_file(p.work / "file.txt", "copied");
         quillops::CopyRequest request;
         request.replace = true;  // the user answered the conflict with Replace
         auto r = quillops::copy_entry(p.work / "file.txt", p.work / "dest/file.txt", request);
         return WriteRun{r.has_value(), r ? "" : r.error().message};
       },
       Outcome::Replaced},
      {"MovedFile", [](const Place& p) { return p.work / "dest/moved.txt"; },
       [](const Place& p) {
         qmtest::write_file(p.work / "moved.txt", "moved");
         quillops::CopyRequest request;
         request.replace = true;
         auto r = quillops::move_entry(p.work / "moved.txt", p.work / "dest/moved.txt", request);
         return WriteRun{r.has_value(), r ? "" : r.error().message};
       },
       Outcome::Replaced},
      {"ExtractedZipEntry", [](const Place& p) { return p.work / "out/inner.txt"; },
       [](const Place& p) {
         // The input archive is made with the program's own zip writer, so the case needs no
         // stored sample.
         fs::create_directories(p.work / "pack");
         qmtest::write_file(p.work / "pack/inner.txt", "from the archive");
         auto [h1, e1] = quillops::make_operation_channels("t");
         compress_zip_job({p.work / "pack/inner.txt"}, p.work / "in.zip", std::move(e1.progress),
                          std::move(e1.control));
         bool packed = false;
         drain_errors(h1.progress, packed);
         // A second channel pair is needed because the first job took over its ends by move.
         auto [h2, e2] = quillops::make_operation_channels("t");
         extract_archive_job(p.work / "in.zip", p.work / "out", std::move(e2.progress), std::move(e2.control));
         bool ok = false;
         std::string errors = drain_errors(h2.progress, ok);
         // Both steps must succeed; otherwise a failed packing could be mistaken for an extraction
         // result.
         return WriteRun{packed && ok, errors};
       },
       Outcome::Replaced},
      {"OpenedArchiveEntryCopy",
       [](const Place& p) {
         fs::create_directories(p.work / "private");
         TempCopies copies(p.work / "private");
         // The path comes from a first TempCopies, while the writer uses a second one on the same
         // folder. Both must derive the same path from the archive path and entry name, or the
         // link would sit where nothing is written.
         return *copies.copy_path(CopyPurpose::Open, (p.work / "e.zip").native() + "\ninner.txt", "inner.txt");
       },
       [](const Place& p) {
         fs::create_directories(p.work / "pack");
         qmtest::write_file(p.work / "pack/inner.txt", "opened from the archive");
         auto [h, e] = quillops::make_operation_channels("t");
         compress_zip_job({p.work / "pack/inner.txt"}, p.work / "e.zip", std::move(e.progress), std::move(e.control));
         bool packed = false;
         drain_errors(h.progress, packed);
         TempCopies copies(p.work / "private");
         auto copy = copy_archive_entry({p.work / "e.zip", "inner.txt", "inner.txt"}, copies, CopyPurpose::Open);
         return WriteRun{packed && copy.has_value(), copy ? copy->string() : copy.error().detail};
       },
       Outcome::Replaced},
      {"CreatedZipArchive", [](const Place& p) { return p.work / "made.zip"; },
       [](const Place& p) {
         qmtest::write_file(p.work / "one.txt", "one");
         auto [h, e] = quillops::make_operation_channels("t");
         compress_zip_job({p.work / "one.txt"}, p.work / "made.zip", std::move(e.progress), std::move(e.control));
         bool ok = false;
         std::string errors = drain_errors(h.progress, ok);
         return WriteRun{ok, errors};
       },
       Outcome::Replaced},
      {"ConvertedImage", [](const Place& p) { return p.work / "pic.jpg"; },
       [](const Place& p) {
         // An 8 by 6 picture with three channels takes 144 bytes, all 140; the last argument of
         // stbi_write_png is the row stride, 8 * 3 = 24.
         std::vector<uint8_t> px(8 * 6 * 3, 140);
         stbi_write_png((p.work / "pic.png").c_str(), 8, 6, 3, px.data(), 8 * 3);
         ConvertOptions options;
         options.output_format = ConvertFormat::Jpeg;
         options.exists_policy = ExistsPolicy::Replace;
         std::string error = convert_one_image(p.work / "pic.png", options);
         // convert_one_image reports through its string: empty means success.
         return WriteRun{error.empty(), error};
       },
       Outcome::Replaced},
      {"VideoCompressionOutput", [](const Place& p) { return p.work / "clip_h264.mp4"; },
       [](const Place& p) {
         // Only the path is filled in and no clip.mov is created, since the case reserves an
         // output name and encodes nothing.
         MediaInfo media;
         media.path = p.work / "clip.mov";
         auto reserved = reserve_video_output(media, VideoCompressSettings{});
         // The name with the link is passed over for the next free one.
         const bool elsewhere = reserved && *reserved != p.work / "clip_h264.mp4" &&
                                fs::is_regular_file(fs::symlink_status(*reserved));
         // The sense is inverted to suit Refused: moving to another free name gives succeeded =
         // false, which the test expects. Taking the linked name, or reserving nothing at all,
         // gives true and fails.
         return WriteRun{!elsewhere, reserved ? reserved->string() : reserved.error()};
       },
       Outcome::Refused},
      {"DownloadPartFile", [](const Place& p) { return p.work / "download.bin"; },
       [](const Place& p) {
         auto part = PartialFile::create(p.work / "download.bin");
         if (!part) return WriteRun{false, part.error()};
         const std::string data = "server bytes";
         // Each step returns early with its own error, so success means that create, write and
         // commit all went through.
         if (auto w = part->write(data.data(), data.size()); !w) return WriteRun{false, w.error()};
         auto c = part->commit();
         return WriteRun{c.has_value(), c ? "" : c.error()};
       },
       Outcome::Replaced},
      {"KnownHostsFile", [](const Place& p) { return p.work / "known_hosts"; },
       [](const Place& p) {
         auto r = remember_host_key("127.0.0.1", 2222, host_blob(), p.work / "known_hosts");
         return WriteRun{r.has_value(), r ? "" : r.error()};
       },
       Outcome::Replaced},
      {"SavedPasswordKey", [](const Place& p) { return p.home / "state/quillmoor/password.key"; },
       [](const Place&) {
         // No path is passed: the key's place follows from the isolated home, which is why this
         // case ignores its Place. The detail stays empty so that a failure shows nothing of the
         // result.
         auto sealed = protect_secret("secret");
         return WriteRun{sealed.has_value(), ""};
       },
       Outcome::Refused},
  };
}

// Runs each writer in fresh folders. The link's target has a folder of its own, apart from the
// working folder and the home, so a changed target means that the link was followed.
class LinkAtWrittenName : public ::testing::TestWithParam<WriterCase> {
 protected:
  qmtest::IsolatedHome home_;
  qmtest::TempDir work_;
  qmtest::TempDir elsewhere_;
};

TEST_P(LinkAtWrittenName, TheLinkedFileIsNeverWritten) {
  const WriterCase& c = GetParam();
  const Place place{work_.path(), home_.root()};
  // The name is worked out before anything is planted, as one case creates a folder while
  // computing it.
  const fs::path name = c.name(place);
  const fs::path victim = elsewhere_ / "precious.txt";
  const std::string kept = "precious content, not to be written\n";
  qmtest::write_file(victim, kept);
  // create_symlink does not make missing parents, and some names lie in subfolders that the writer
  // would otherwise create itself.
  fs::create_directories(name.parent_path());
  fs::create_symlink(victim, name);

  const WriteRun run = c.write(place);

  // Holds for both outcomes, whatever the writer reported.
  EXPECT_EQ(qmtest::read_file(victim), kept) << c.label;
  struct stat st {};
  // lstat looks at the name itself. stat would follow a surviving link and report the regular file
  // behind it, so the Replaced check would pass wrongly.
  ASSERT_EQ(::lstat(name.c_str(), &st), 0) << name;
  if (c.outcome == Outcome::Replaced) {
    EXPECT_TRUE(run.succeeded) << run.detail;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name << " is still a link";
    // A size above zero shows that the new file has content and is not just an empty placeholder.
    EXPECT_GT(st.st_size, 0) << name;
  } else {
    EXPECT_FALSE(run.succeeded) << run.detail;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
    // A refusal must also leave the link pointing where it did, not merely leave some link there.
    EXPECT_EQ(fs::read_symlink(name), victim);
  }
  // Nothing was left behind under a hidden temporary name.
  for (const auto& e : fs::recursive_directory_iterator(name.parent_path()))
    EXPECT_FALSE(e.path().filename().string().ends_with(".qm-tmp")) << e.path();
}

// The label becomes part of the test name, so it must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Writers, LinkAtWrittenName, ::testing::ValuesIn(writer_cases()),
                         [](const ::testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quillmoor
