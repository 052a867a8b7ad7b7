// What the program sends a server and reads back from it, at the edges: the
// characters that end an FTP command line, the reply codes of a multi-line
// reply, and server paths joined onto an empty, root or relative folder.
#include <gtest/gtest.h>

#include "remote/ftp_replies.h"
#include "remote/remote_names.h"

namespace quillmoor {
namespace server_text_bounds {

TEST(FtpCommandText, EveryLineEndAnywhereIsRefusedOtherBytesPass) {
  const std::string crlf = "Connection error: FTP command must not contain CR or LF";
  const std::string nul = "Connection error: FTP command must not contain NUL";
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/a/b.txt", std::nullopt},
      {"", std::nullopt},
      {"/tab\there", std::nullopt},
      {"/caf\xE9", std::nullopt},             // not UTF-8: sent as it is
      {"/sp ace/ ..", std::nullopt},
      {"\r", crlf},
      {"\n", crlf},
      {"/a\rRMD /b", crlf},                   // a lone CR ends the line for many servers
      {"/a\nRMD /b", crlf},
      {"/a\r\nRMD /b", crlf},
      {"/trailing\r", crlf},
      {"\r/leading", crlf},
      {std::string("/a\0b", 4), nul},
      {std::string("\0", 1), nul},
  };
  for (const auto& [argument, refusal] : cases) {
    SCOPED_TRACE(testing::PrintToString(argument));
    EXPECT_EQ(ftp_command_text_refused(argument), refusal);
  }
}

TEST(FtpReplyLines, AMultiLineReplyEndsOnlyAtItsOwnCodeFollowedByASpace) {
  FtpReplyLog log;
  for (const char* line : {"220-Welcome\r\n", "220-still\r\n", "2201 not the end\r\n", "221 other code\r\n",
                           " 220 indented\r\n", "220 ready\r\n"})
    log.add_line(line);
  ASSERT_EQ(log.all().size(), 1u);
  EXPECT_EQ(log.all()[0].code, 220);
  EXPECT_TRUE(log.all()[0].text.ends_with("220 ready")) << log.all()[0].text;
  EXPECT_FALSE(log.inside_multiline());
  EXPECT_FALSE(log.malformed());

  // Codes at the ends of their range, a code with nothing after it, and
  // lines that are no reply.
  FtpReplyLog plain;
  for (const char* line : {"100 first\r\n", "599 last\r\n", "226\r\n", "230\n", "331"}) plain.add_line(line);
  ASSERT_EQ(plain.all().size(), 5u);
  EXPECT_EQ(plain.all()[0].code, 100);
  EXPECT_EQ(plain.all()[1].code, 599);
  EXPECT_EQ(plain.all()[2].code, 226);
  EXPECT_EQ(plain.all()[2].text, "226");
  EXPECT_EQ(plain.all()[3].code, 230);
  EXPECT_EQ(plain.all()[4].code, 331);
  EXPECT_FALSE(plain.malformed());
  for (const char* bad : {"22\r\n", "2x0 text\r\n", "2200\r\n", "220x text\r\n", "\r\n"}) {
    SCOPED_TRACE(bad);
    FtpReplyLog one;
    one.add_line(bad);
    EXPECT_TRUE(one.malformed());
    EXPECT_TRUE(one.all().empty());
  }

  FtpReplyLog open;
  open.add_line("150-Opening\r\n");
  EXPECT_TRUE(open.inside_multiline());
  open.add_line("150-\r\n");  // a dash: not the end yet
  EXPECT_TRUE(open.inside_multiline());
  open.add_line("150 done\r\n");
  EXPECT_FALSE(open.inside_multiline());
  ASSERT_EQ(open.all().size(), 1u);
}

TEST(ServerPaths, AChildOfEveryKindOfFolder) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"", "a", "/a"},          {"/", "a", "/a"},         {"/x", "a", "/x/a"},
      {"/x/", "a", "/x/a"},     {"x", "a", "x/a"},        {"//", "a", "//a"},
      {"/x", ".hidden", "/x/.hidden"}, {"/x", " sp ", "/x/ sp "},
  };
  for (const auto& [folder, name, joined] : cases) {
    SCOPED_TRACE(testing::Message() << '"' << folder << "\" + \"" << name << '"');
    EXPECT_EQ(child_server_path(folder, name), joined);
  }
}

TEST(ServerPaths, AnUploadTemporarySitsBesideItsTargetHidden) {
  const std::pair<const char*, const char*> cases[] = {
      {"/dir/file.bin", "/dir/"}, {"/file.bin", "/"}, {"file.bin", ""}, {"/a/b/", "/a/b/"}};
  for (const auto& [destination, folder] : cases) {
    SCOPED_TRACE(destination);
    const std::string temp = upload_temp_path(destination);
    ASSERT_TRUE(temp.starts_with(std::string(folder) + ".quillmoor-")) << temp;
    EXPECT_TRUE(temp.ends_with(".part")) << temp;
    EXPECT_EQ(temp.size(), std::string_view(folder).size() + std::string_view(".quillmoor-").size() + 16 + 5);
    EXPECT_EQ(temp.find('/', std::string_view(folder).size()), std::string::npos) << temp;
  }
  EXPECT_NE(upload_temp_path("/d/f"), upload_temp_path("/d/f"));
}

}  // namespace server_text_bounds
}  // namespace quillmoor
