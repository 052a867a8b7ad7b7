// Printing through `lp`: found on PATH, given the document's absolute path
// as one argument, its exit status deciding the status text.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>

#include "global_state.h"
#include "languages.h"
#include "pdf/pdf_print.h"
#include "temp_dir.h"
#include "text/lang.h"
#include "wait.h"

namespace {

// A stand-in `lp` that records its arguments, one a line, and exits with `code`.
void print_stub_lp(const std::filesystem::path& bin, int code) {
  std::filesystem::create_directories(bin);
  const auto lp = bin / "lp";
  qmtest::write_file(lp, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\nexit " +
                             std::to_string(code) + "\n");
  ::chmod(lp.c_str(), 0755);
}

TEST(PdfPrint, HandsTheAbsolutePathToLpAsOneArgument) {
  qmtest::ScopedLanguages languages(quillmoor::Lang::En);
  qmtest::TempDir dir;
  print_stub_lp(dir / "bin", 0);
  qmtest::ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
  const auto doc = dir / "-n 99 odd name; $(rm x).pdf";
  qmtest::write_file(doc, "%PDF-1.4");
  EXPECT_EQ(quillmoor::print_pdf_document(doc), "Printing started.");
  EXPECT_EQ(qmtest::read_file(dir / "bin" / "args"), doc.string() + "\n");
}

TEST(PdfPrint, AFailingOrMissingLpSaysNothingCanPrint) {
  qmtest::ScopedLanguages languages(quillmoor::Lang::En);
  qmtest::TempDir dir;
  print_stub_lp(dir / "bin", 1);
  const auto doc = dir / "doc.pdf";
  qmtest::write_file(doc, "%PDF-1.4");
  const std::string none = "No application on this computer can print this PDF.";
  {
    qmtest::ScopedEnv path("PATH", (dir / "bin").string());
    EXPECT_EQ(quillmoor::print_pdf_document(doc), none);
  }
  {
    qmtest::ScopedEnv path("PATH", (dir / "empty").string() + ":relative/bin");
    EXPECT_EQ(quillmoor::print_pdf_document(doc), none);
  }
}

// A print system that does not answer: the run starts without waiting for
// it, is given up after its limit with the status of a failed print, and
// leaves no `lp` behind.
TEST(PdfPrint, AnLpThatNeverAnswersNeitherBlocksNorStays) {
  qmtest::ScopedLanguages languages(quillmoor::Lang::En);
  qmtest::TempDir dir;
  const auto bin = dir / "bin";
  std::filesystem::create_directories(bin);
  qmtest::write_file(bin / "lp", "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 60\n");
  ::chmod((bin / "lp").c_str(), 0755);
  qmtest::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  const auto doc = dir / "doc.pdf";
  qmtest::write_file(doc, "%PDF-1.4");
  std::atomic<bool> ended{false};
  const auto run = quillmoor::PrintRun::start(doc, [&] { ended = true; }, std::chrono::milliseconds(500));
  EXPECT_FALSE(run.status()) << "the caller waited for lp";
  ASSERT_TRUE(qmtest::eventually([&] { return std::filesystem::exists(bin / "pid"); })) << "lp never ran";
  ASSERT_TRUE(qmtest::eventually([&] { return run.status().has_value(); }));
  EXPECT_TRUE(ended);
  EXPECT_EQ(*run.status(), "No application on this computer can print this PDF.");
  const pid_t lp = std::stoi(qmtest::read_file(bin / "pid"));
  EXPECT_TRUE(qmtest::eventually([&] { return ::kill(lp, 0) != 0; })) << "lp is still running";
}

}  // namespace
