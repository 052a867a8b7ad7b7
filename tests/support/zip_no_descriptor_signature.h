// A ZIP archive whose entries are stored (method 0) with flag bit 3: the
// local headers hold zero for the checksum and sizes, the real values follow
// each entry's data in a data descriptor without its optional signature
// (crc, compressed size, uncompressed size), and only the central directory
// holds them too. Go's go-no-datadesc-sig.zip is made this way; unzip,
// bsdtar and 7zz read it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

namespace qmtest {

inline std::string zip_without_descriptor_signature(const std::vector<std::pair<std::string, std::string>>& files) {
  auto u16 = [](std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  };
  auto u32 = [&](std::string& s, uint32_t v) {
    u16(s, static_cast<uint16_t>(v));
    u16(s, static_cast<uint16_t>(v >> 16));
  };
  const uint16_t kTime = (12 << 11) | (30 << 5), kDate = ((2024 - 1980) << 9) | (3 << 5) | 15;
  std::string out, central;
  for (const auto& [name, data] : files) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    const uint32_t size = static_cast<uint32_t>(data.size());
    u32(out, 0x04034b50);
    u16(out, 20);  // version needed
    u16(out, 8);   // sizes and checksum in a descriptor after the data
    u16(out, 0);   // stored
    u16(out, kTime);
    u16(out, kDate);
    u32(out, 0);
    u32(out, 0);
    u32(out, 0);
    u16(out, static_cast<uint16_t>(name.size()));
    u16(out, 0);
    out += name;
    out += data;
    u32(out, crc);  // no PK\7\8 before it
    u32(out, size);
    u32(out, size);

    u32(central, 0x02014b50);
    u16(central, 20);  // made by
    u16(central, 20);
    u16(central, 8);
    u16(central, 0);
    u16(central, kTime);
    u16(central, kDate);
    u32(central, crc);
    u32(central, size);
    u32(central, size);
    u16(central, static_cast<uint16_t>(name.size()));
    u16(central, 0);  // extra
    u16(central, 0);  // comment
    u16(central, 0);  // disk
    u16(central, 0);  // internal attributes
    u32(central, 0);  // external attributes
    u32(central, offset);
    central += name;
  }
  const uint32_t cd_offset = static_cast<uint32_t>(out.size());
  out += central;
  u32(out, 0x06054b50);
  u16(out, 0);
  u16(out, 0);
  u16(out, static_cast<uint16_t>(files.size()));
  u16(out, static_cast<uint16_t>(files.size()));
  u32(out, static_cast<uint32_t>(central.size()));
  u32(out, cd_offset);
  u16(out, 0);
  return out;
}

}  // namespace qmtest
