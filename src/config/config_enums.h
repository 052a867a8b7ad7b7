// The enumerations of the settings, written in the file by their variant names.
#pragma once

#include <cstdint>

namespace quillmoor {

enum class Theme : uint8_t { Dark = 0, Light = 1 };
enum class ViewMode : uint8_t { List = 0, Icons = 1, LargeIcons = 2 };
enum class SortColumn : uint8_t { Name = 0, Extension = 1, Size = 2, Modified = 3 };
enum class SortOrder : uint8_t { Asc = 0, Desc = 1 };
enum class PaneSide : uint8_t { Left = 0, Right = 1 };
enum class RemoteProtocol : uint8_t { Ftp = 0, Sftp = 1, WebDav = 2 };

}  // namespace quillmoor
