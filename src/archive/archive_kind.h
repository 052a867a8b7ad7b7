// Rules shared by every archive operation: which reader a file needs (by its
// extension only, never its content), entry-name normalisation, ZIP times,
// and the texts the archive readers and writers report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor {

enum class ArchiveKind : uint8_t { Zip, SevenZip, Unsupported };

// The text after the last "." of the last component, lower-cased; none for
// "README", ".zip" and "..".
std::string archive_extension(const std::filesystem::path& path);
ArchiveKind archive_kind(const std::filesystem::path& path);

// Stored name -> listed name. ZIP keeps a trailing "\" (it becomes "/"),
// 7z strips both separators at both ends.
std::string normalise_zip_name(std::string_view stored);
std::string normalise_7z_name(std::string_view stored);

// MS-DOS date and time words read as UTC -> Windows file time; none when the
// fields are not a calendar time (a zero date, month 13, ...).
std::optional<uint64_t> dos_time_to_file_time(uint16_t date, uint16_t time);
// Unix seconds + nanoseconds -> Windows file time; none when out of range.
std::optional<uint64_t> unix_to_file_time(int64_t seconds, int64_t nanoseconds);
// Seconds since 1970 (UTC) -> MS-DOS words; 1980-01-01 00:00:00 outside
// what the fields can hold; odd seconds round down.
void unix_to_dos_time(int64_t seconds, uint16_t& date, uint16_t& time);

// "No such file or directory (os error 2)".
std::string system_error_text(int err);

// Texts of the ZIP reader and writer, as the user sees them.
std::string zip_io_error(std::string_view detail);          // "i/o error: ..."
std::string zip_invalid_archive(std::string_view detail);   // "invalid Zip archive: ..."
std::string zip_unsupported(std::string_view detail);       // "unsupported Zip archive: ..."
std::string zip_method_not_supported(uint16_t method);      // "compression method not supported: ..."
inline constexpr std::string_view kZipFileNotFound = "specified file not found in archive";
inline constexpr std::string_view kZipPasswordRequired = "Password required to decrypt file";
inline constexpr std::string_view kZipLargeFile = "Large file option has not been set";

// Bilingual texts, by the language flag at the call.
std::string text_unsupported_for_browsing();
std::string text_unsupported_format();
std::string text_unsupported_zip_or_7z();
std::string text_unsafe_entry_path();
std::string text_symlink_refused();
std::string text_not_regular_file();
std::string text_extraction_title();
std::string text_compression_title();

}  // namespace quillmoor
