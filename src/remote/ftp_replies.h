// The FTP server's replies as libcurl reads them on the control connection,
// and the error texts made from them.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

struct FtpReply {
  int code = 0;
  std::string text;  // every line as received, trailing white space removed
};

class FtpReplyLog {
 public:
  void clear();
  // One line of the control connection, line break included.
  void add_line(std::string_view line);
  const FtpReply* last() const { return replies_.empty() ? nullptr : &replies_.back(); }
  const std::vector<FtpReply>& all() const { return replies_; }
  // A line that was no reply (no three-digit code) arrived.
  bool malformed() const { return malformed_; }
  // A multi-line reply has begun and its last line has not come yet.
  bool inside_multiline() const { return pending_code_ != 0; }

 private:
  std::vector<FtpReply> replies_;
  std::string pending_;
  int pending_code_ = 0;
  bool malformed_ = false;
};

// "Invalid response: [550] 550 No such file."
std::string ftp_invalid_response_text(const FtpReply& reply);
inline constexpr const char* kFtpSyntaxText = "Response contains an invalid syntax";
inline constexpr const char* kFtpConnectionPrefix = "Connection error: ";
inline constexpr const char* kFtpClosedInMultiline = "connection closed during multiline response";

// The refusal of a path, user name or password that would end the command
// line early; none when the text can be sent.
std::optional<std::string> ftp_command_text_refused(std::string_view argument);

}  // namespace quillmoor
