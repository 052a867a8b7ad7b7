/*
 * Shows a name as UTF-8 and maps an edited answer back to the original bytes. Both directions cut
 * the original into the same pieces, so the shown text can be matched from each end and replaced
 * by the bytes behind it.
 */
#include "text/name_as_utf8.h"

#include <vector>

#include "text/utf8.h"

namespace quillmoor {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// One character of the original: its bytes and how it is shown.
struct Piece {
  std::string_view bytes;
  std::string_view shown;
};

std::vector<Piece> pieces_of(std::string_view original) {
  std::vector<Piece> out;
  for (size_t i = 0; i < original.size();) {
    const size_t len = utf8_sequence_length(original, i);
    if (len == 0) {
      out.push_back({original.substr(i, 1), kReplacement});
      ++i;
    } else {
      out.push_back({original.substr(i, len), original.substr(i, len)});
      i += len;
    }
  }
  return out;
}

// A genuine U+FFFD in the original has equal bytes and shown text, so it does not count.
bool stands_in(const Piece& p) { return p.bytes != p.shown; }

}  // namespace

std::string name_as_utf8(std::string_view original) {
  std::string out;
  for (const Piece& p : pieces_of(original)) out += p.shown;
  return out;
}

std::optional<std::string> name_given_back(std::string_view original, std::string_view answer) {
  const std::vector<Piece> pieces = pieces_of(original);
  // The pieces the answer still starts with, then those it still ends with.
  size_t head = 0, head_bytes = 0;
  while (head < pieces.size() && answer.substr(head_bytes).starts_with(pieces[head].shown))
    head_bytes += pieces[head++].shown.size();
  size_t tail = 0, tail_bytes = 0;
  // The tail takes only pieces the head left over, so none is given back twice.
  while (tail < pieces.size() - head) {
    const Piece& p = pieces[pieces.size() - 1 - tail];
    // Keeps head and tail from overlapping in the answer: "aa" answered with "a" matches one piece
    // at the head and none at the tail.
    if (head_bytes + tail_bytes + p.shown.size() > answer.size()) break;
    if (!answer.substr(0, answer.size() - tail_bytes).ends_with(p.shown)) break;
    tail_bytes += p.shown.size();
    ++tail;
  }
  // For a, FF, b shown as a, U+FFFD, b and answered a, U+FFFD, c, the head covers two pieces,
  // typed is c, and the FF byte returns.
  const std::string_view typed = answer.substr(head_bytes, answer.size() - head_bytes - tail_bytes);
  bool stand_ins = false;
  for (const Piece& p : pieces) stand_ins |= stands_in(p);
  if (stand_ins && typed.find(kReplacement) != std::string_view::npos) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < head; ++i) out += pieces[i].bytes;
  out += typed;
  for (size_t i = pieces.size() - tail; i < pieces.size(); ++i) out += pieces[i].bytes;
  return out;
}

}  // namespace quillmoor
