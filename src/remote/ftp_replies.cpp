/*
 * Collects the server's replies line by line. add_line either stores a one-line reply at once or
 * opens a multi-line one, which gathers the following lines in pending_ until its closing line
 * arrives; a non-zero pending_code_ marks one as open. The text helpers below turn a stored reply,
 * or an argument that must not be sent, into an error message.
 */
#include "remote/ftp_replies.h"

#include <cctype>

#include <fmt/format.h>

namespace quillmoor {

namespace {

std::optional<int> reply_code(std::string_view line) {
  if (line.size() < 3) return std::nullopt;
  for (size_t i = 0; i < 3; ++i)
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return std::nullopt;
  // Keeps text such as "2200 files" from passing as code 220.
  if (line.size() > 3 && line[3] != ' ' && line[3] != '-' && line[3] != '\r' && line[3] != '\n') return std::nullopt;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

std::string trim_end(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

}  // namespace

void FtpReplyLog::clear() {
  replies_.clear();
  pending_.clear();
  pending_code_ = 0;
  malformed_ = false;
}

void FtpReplyLog::add_line(std::string_view line) {
  auto code = reply_code(line);
  if (pending_code_ != 0) {
    pending_ += line;
    // The last line of a multi-line reply repeats the code followed by a space.
    if (code == pending_code_ && line.size() > 3 && line[3] != '-') {
      replies_.push_back({pending_code_, trim_end(std::move(pending_))});
      pending_.clear();
      pending_code_ = 0;
    }
    return;
  }
  if (!code) {
    malformed_ = true;
    return;
  }
  if (line.size() > 3 && line[3] == '-') {
    pending_code_ = *code;
    pending_ = std::string(line);
    return;
  }
  replies_.push_back({*code, trim_end(std::string(line))});
}

std::string ftp_invalid_response_text(const FtpReply& reply) {
  return fmt::format("Invalid response: [{:03}] {}", reply.code, reply.text);
}

std::optional<std::string> ftp_command_text_refused(std::string_view argument) {
  if (argument.find_first_of("\r\n") != std::string_view::npos)
    return std::string(kFtpConnectionPrefix) + "FTP command must not contain CR or LF";
  if (argument.find('\0') != std::string_view::npos)
    return std::string(kFtpConnectionPrefix) + "FTP command must not contain NUL";
  return std::nullopt;
}

}  // namespace quillmoor
