// A path held as its text only. std::filesystem::path splits itself into a
// list of component paths when built, which costs more than the text for
// records kept by the hundred thousand (disk usage nodes); this keeps the
// text and gives a std::filesystem::path where one is needed.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>

namespace quillmoor {

class PathText {
 public:
  PathText() = default;
  PathText(std::string text) : text_(std::move(text)) {}
  PathText(const char* text) : text_(text) {}
  PathText(const std::filesystem::path& path) : text_(path.native()) {}

  const std::string& native() const { return text_; }
  const std::string& string() const { return text_; }
  bool empty() const { return text_.empty(); }
  std::filesystem::path path() const { return std::filesystem::path(text_); }
  operator std::filesystem::path() const { return path(); }

  friend bool operator==(const PathText& a, const PathText& b) { return a.text_ == b.text_; }
  friend bool operator==(const PathText& a, const std::filesystem::path& b) { return a.path() == b; }
  friend bool operator==(const PathText& a, const std::string& b) { return a.text_ == b; }
  friend bool operator==(const PathText& a, const char* b) { return a.text_ == b; }
  friend std::ostream& operator<<(std::ostream& out, const PathText& p) { return out << p.path(); }

 private:
  std::string text_;
};

}  // namespace quillmoor
