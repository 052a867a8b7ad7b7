/*
 * Checks file digests, their hex form, the parsing of checksum lines, the sidecar file and the
 * background job that hashes a list of files. Digests are compared with published vectors and with
 * the system's sha256sum, and the parser reads back what the sidecar writer produced. The job
 * tests read a message stream in which Progress messages lead up to one final Done carrying the
 * results; cancellation goes through a flag shared with the job.
 */
#include "quillops/checksum.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "quillops/operation.h"
#include "temp_dir.h"
#include "library_language.h"
#include "wait.h"

using namespace quillops;
using qmtest::read_file;
using qmtest::TempDir;
using qmtest::write_file;

namespace {

// to_hex appends to its output, so the string has to start empty.
std::string hex(const Sha256Digest& d) {
  std::string s;
  to_hex(d, s);
  return s;
}

// Collects messages up to and including Done, so a caller can rely on Done being the last element
// unless a failure was recorded.
std::vector<ChecksumMsg> drain(ChecksumJob& job) {
  std::vector<ChecksumMsg> out;
  for (;;) {
    // The time limit turns a job that hangs or dies without Done into a test failure instead of an
    // endless wait.
    auto m = job.progress.recv_timeout(qmtest::kWaitLimit);
    if (!m) {
      ADD_FAILURE() << "checksum job ended without Done";
      return out;
    }
    out.push_back(std::move(*m.value));
    if (std::holds_alternative<checksum_msg::Done>(out.back())) return out;
  }
}

}  // namespace

struct Vector {
  const char* name;
  std::string content;
  const char* digest;
};

void PrintTo(const Vector& v, std::ostream* os) { *os << v.name; }

class KnownVectors : public ::testing::TestWithParam<Vector> {};

TEST_P(KnownVectors, FileDigest) {
  TempDir tmp;
  write_file(tmp / "f", GetParam().content);
  auto d = sha256_file(tmp / "f");
  // Stops the test on an error, since the digest is dereferenced next.
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(hex(*d), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    Nist, KnownVectors,
    ::testing::Values(
        Vector{"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        Vector{"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Vector{"two_blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        Vector{"million_a", std::string(1000000, 'a'),
               "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Several 1 MiB blocks and a short last one, against the system's own tool.
TEST(Sha256File, LargerThanOneBlockMatchesSha256sumOfTheSameBytes) {
  TempDir tmp;
  std::string content;
  // 3 x 1 MiB + 17 = 3,145,745 bytes, so the final block holds only 17 bytes and the reader has to
  // cope with a partly filled buffer.
  for (int i = 0; i < 3 * (1 << 20) + 17; ++i) content.push_back(static_cast<char>(i * 31 + (i >> 11)));
  write_file(tmp / "f", content);
  // The quotes keep the shell from splitting a path. The output has the form "digest, two spaces,
  // path", which parse_sha256_line accepts as it is.
  std::string cmd = "sha256sum '" + (tmp / "f").string() + "' > '" + (tmp / "sum").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto d = sha256_file(tmp / "f");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(parse_sha256_line(read_file(tmp / "sum")), *d);
}

TEST(Sha256File, ErrorsAreErrorsNeverAnEndOfFile) {
  TempDir tmp;
  // The texts expected below are the English ones, so the library language is pinned for the
  // length of this test.
  qmtest::ScopedLibraryLanguage language(1);
  auto missing = sha256_file(tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  // /proc/self/mem opens as a regular file whose first read fails (EIO).
  auto unreadable = sha256_file("/proc/self/mem");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "Input/output error");
  auto folder = sha256_file(tmp.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory");
  // A pipe would block the reader forever: refused without being opened.
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  auto pipe = sha256_file(tmp / "pipe");
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error(), "Not a regular file (pipe, socket or device): not opened");
  EXPECT_FALSE(sha256_file("/dev/zero"));
}

TEST(ToHex, KeepsLeadingZeros) {
  // Starts with "x" to show that to_hex adds to the string and does not overwrite it.
  std::string out = "x";
  const uint8_t bytes[] = {0x00, 0x0f, 0xa0};
  to_hex(bytes, out);
  EXPECT_EQ(out, "x000fa0");
}

struct ParseCase {
  const char* name;
  std::string text;
  bool found;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseSha256Line : public ::testing::TestWithParam<ParseCase> {};

// The digest of empty content, the same value as the "empty" vector above; the job test uses it
// again for its empty file.
const std::string kDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST_P(ParseSha256Line, Table) {
  auto d = parse_sha256_line(GetParam().text);
  ASSERT_EQ(d.has_value(), GetParam().found);
  if (d) {
    EXPECT_EQ(hex(*d), kDigest);
  }
}

std::string upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, and plain char may be signed.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A digest counts only as a token of exactly 64 hex digits with white space or the end of the text
// after it; leading asterisks are allowed. U+200A is white space and ends the token, while U+200B
// is not and stays glued to it, so that row finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSha256Line,
    ::testing::Values(
        ParseCase{"sidecar_line", kDigest + "  file.txt\n", true},
        ParseCase{"binary_marker", "**" + kDigest + " file", true},
        ParseCase{"upper_case", upper(kDigest), true},
        ParseCase{"after_other_tokens", "SHA256 (x) = \t" + kDigest, true},
        ParseCase{"no_break_space", "name\xC2\xA0" + kDigest + "\xE2\x80\x83tail", true},
        ParseCase{"ideographic_space", "\xE3\x80\x80" + kDigest, true},
        // Each end of the white-space ranges right after the digest: a
        // one-line file from another system ends in CR LF.
        ParseCase{"crlf_after_digest", kDigest + "\r\n", true},
        ParseCase{"tab_0x09", kDigest + "\t", true},
        ParseCase{"cr_0x0d", kDigest + "\r", true},
        ParseCase{"backspace_0x08", kDigest + "\x08", false},
        ParseCase{"shift_out_0x0e", kDigest + "\x0e", false},
        ParseCase{"next_line_0x85", kDigest + "\xC2\x85", true},
        ParseCase{"en_quad_2000", kDigest + "\xE2\x80\x80", true},
        ParseCase{"hair_space_200a", kDigest + "\xE2\x80\x8A", true},
        ParseCase{"zero_width_200b", kDigest + "\xE2\x80\x8B", false},
        ParseCase{"paragraph_2029", kDigest + "\xE2\x80\xA9", true},
        ParseCase{"glued_to_name", kDigest + "x", false},
        ParseCase{"63_digits", kDigest.substr(1), false},
        ParseCase{"65_digits", kDigest + "0", false},
        ParseCase{"not_hex", kDigest.substr(0, 63) + "g", false},
        ParseCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Every hex digit, both cases, at the ends of their ranges.
TEST(ParseSha256Digits, EveryDigitOfBothCases) {
  // The 16 digits repeated four times give the 64 that a digest needs.
  const std::string all = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  auto lower = parse_sha256_line(all);
  ASSERT_TRUE(lower);
  EXPECT_EQ(hex(*lower), all);
  EXPECT_EQ(parse_sha256_line(upper(all)), lower);
  // These are the direct neighbours of the ranges 0-9, A-F and a-f in ASCII. Each replaces the
  // 64th digit, so the length stays right and only the character can cause the refusal.
  for (const char* outside : {"/", ":", "@", "G", "`", "g"}) {
    SCOPED_TRACE(outside);
    EXPECT_FALSE(parse_sha256_line(all.substr(0, 63) + outside));
  }
}

TEST(Sidecar, WrittenExactlyAndReadBack) {
  TempDir tmp;
  write_file(tmp / "report.pdf", "content");
  auto d = sha256_file(tmp / "report.pdf");
  ASSERT_TRUE(d);
  write_file(tmp / "report.pdf.sha256", "an older, longer sidecar that must be replaced entirely\n");
  ASSERT_TRUE(write_sha256_sidecar(tmp / "report.pdf", *d));
  std::string text = read_file(tmp / "report.pdf.sha256");
  // The line holds the bare file name without its folder, after two spaces.
  EXPECT_EQ(text, hex(*d) + "  report.pdf\n");
  EXPECT_EQ(parse_sha256_line(text), *d);

  // A name that is not UTF-8 is written lossily.
  fs::path odd = tmp / "bad\xff.bin";
  write_file(odd, "x");
  // The digest is still that of report.pdf although this file holds "x": the writer records what
  // it is given and does not hash again. The sidecar's own name keeps the raw byte 0xFF, while the
  // text inside has U+FFFD in its place.
  ASSERT_TRUE(write_sha256_sidecar(odd, *d));
  EXPECT_EQ(read_file(tmp / "bad\xff.bin.sha256"), hex(*d) + "  bad\xEF\xBF\xBD.bin\n");

  auto refused = write_sha256_sidecar(tmp / "no-such-folder/f", *d);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "No such file or directory");
}

TEST(ChecksumJob, EmptyListSendsDoneAtOnce) {
  auto job = start_checksum_job({});
  auto msgs = drain(job);
  // With no files there is no Progress at all, only Done.
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_TRUE(std::get<checksum_msg::Done>(msgs[0]).results.empty());
}

TEST(ChecksumJob, UnreadableFilesHaveNoDigestAndTheRestGoesOn) {
  TempDir tmp;
  write_file(tmp / "a", "abc");
  write_file(tmp / "c", "");
  auto job = start_checksum_job({tmp / "a", tmp / "missing", tmp / "c"});
  auto msgs = drain(job);
  // One Progress for each of the three files, then Done.
  ASSERT_EQ(msgs.size(), 4u);
  auto last = std::get<checksum_msg::Progress>(msgs[2]);
  EXPECT_EQ(last.files_done, 3u);
  EXPECT_EQ(last.files_total, 3u);
  // The missing file counts as done but adds no bytes, and the empty one adds 0, so the total is
  // the 3 bytes of "abc".
  EXPECT_EQ(last.bytes_done, 3u);
  EXPECT_EQ(last.bytes_total, 3u);
  const auto& results = std::get<checksum_msg::Done>(msgs[3]).results;
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].path, tmp / "a");
  EXPECT_EQ(hex(*results[0].digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(results[0].size, 3u);
  // A file that could not be read keeps its place in the results, so they still line up with the
  // list passed in.
  EXPECT_FALSE(results[1].digest);
  EXPECT_EQ(hex(*results[2].digest), kDigest);
}

TEST(ChecksumJob, CancelDuringALargeFileLeavesItOut) {
  TempDir tmp;
  write_file(tmp / "small", "abc");
  // A sparse file far too large to finish: hashing it only ends by the flag.
  int fd = ::open((tmp / "huge").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // 2^40 bytes is 1 TiB. The off_t operand matters, since shifting a plain int that far is
  // undefined.
  ASSERT_EQ(::ftruncate(fd, off_t{1} << 40), 0);
  ::close(fd);
  auto job = start_checksum_job({tmp / "small", tmp / "huge", tmp / "small"});
  // Waits until the first small file has been reported, so its result exists before the cancel.
  auto first = job.progress.recv();
  ASSERT_TRUE(first && std::holds_alternative<checksum_msg::Progress>(*first));
  // The flag must be set while the large file is being read, or the test would not reach a cancel
  // in the middle of a file. The outcome is asserted only after the flag is set, so the job is
  // told to stop either way.
  bool reading = qmtest::wait_until_reading(tmp / "huge");
  job.cancel->store(true);
  EXPECT_TRUE(reading) << "the job never started on the large file";
  auto msgs = drain(job);
  ASSERT_EQ(msgs.size(), 1u);
  const auto& results = std::get<checksum_msg::Done>(msgs[0]).results;
  // Both the interrupted file and the small one queued after it are left out, unlike an unreadable
  // file, which stays listed without a digest.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].path, tmp / "small");
}
