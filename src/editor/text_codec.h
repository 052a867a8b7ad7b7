// The encodings and line endings a text document is read and written back in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmoor {

enum class TextEncoding : uint8_t { Utf8 = 0, Utf8Bom = 1, Utf16Le = 2, Utf16Be = 3, Windows1252 = 4 };
enum class LineEnding : uint8_t { CrLf = 0, Lf = 1, Cr = 2 };

const char* text_encoding_label(TextEncoding encoding);
const char* line_ending_label(LineEnding ending);

// A loaded document: the text with every break turned into LF, and the form
// a save reproduces.
struct DecodedText {
  std::string text;
  bool mixed = false;
  bool ends_with_newline = false;
  LineEnding line_ending = LineEnding::Lf;
  TextEncoding encoding = TextEncoding::Utf8;
};

// What the bytes of a whole file are, before any decoding.
enum class ByteKind : uint8_t { Text, Binary };

// Bytes without a byte-order mark are binary when the first 64 KiB hold a 00
// byte or more than 2 % control bytes other than tab, LF and CR.
bool looks_binary(std::string_view bytes);

// Classifies and decodes file bytes; false when they are binary.
bool decode_text_bytes(std::string_view bytes, DecodedText& out);
// The same, taking the bytes over (valid UTF-8 is then not copied).
bool decode_text_bytes(std::string&& bytes, DecodedText& out);

DecodedText normalize_line_endings(std::string text, TextEncoding encoding);

// The editor text back into file bytes in the record's form; cannot fail.
std::string encode_text_for_save(std::string_view text, const DecodedText& form);

std::string encode_utf16_bom(std::string_view text, bool big_endian);

// The WHATWG Windows-1252 codec: each byte maps to one character; characters
// the encoding lacks are written as "&#N;".
std::string decode_windows1252(std::string_view bytes);
std::string encode_windows1252(std::string_view text);

}  // namespace quillmoor
