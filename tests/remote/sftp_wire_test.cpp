/*
 * Checks SFTP reply decoding against bytes built with the same library's Packet writer. The table
 * test encodes an attribute block, decodes it with Reader and converts the result to a
 * RemoteEntry. The remaining tests feed in cut-off or oversized input and status replies.
 */
#include <gtest/gtest.h>

#include "remote/sftp_wire.h"

namespace quillmoor {
namespace {

// The attribute block of a NAME entry as a server sends it.
std::string sftp_attr_bytes(std::optional<uint64_t> size, std::optional<uint32_t> perms, std::optional<uint32_t> mtime,
                            bool extended = false) {
  sftp::Packet p(sftp::kName, 0);
  // Each flag bit announces a field written below, so the two must stay in step: with size, perms
  // and mtime given, the flags are 0x1|0x2|0x4|0x8 = 0xF.
  uint32_t flags = (size ? 0x1 : 0) | 0x2 | (perms ? 0x4 : 0) | (mtime ? 0x8 : 0) | (extended ? 0x80000000u : 0);
  p.u32(flags);
  if (size) p.u64(*size);
  p.u32(1000).u32(1000);
  if (perms) p.u32(*perms);
  // One flag covers both times, access time first; the fixed 7 exposes a decoder that takes the
  // wrong one.
  if (mtime) p.u32(7).u32(*mtime);
  if (extended) p.u32(1).str("name@x").str("value");
  return p.finish().substr(9);  // length, type and id
}

struct SftpEntryCase {
  const char* label;
  std::optional<uint64_t> size;
  std::optional<uint32_t> perms;
  std::optional<uint32_t> mtime;
  bool extended;
  uint64_t want_size;
  bool want_dir;
  std::optional<FileTime> want_time;
};

class SftpEntryTable : public ::testing::TestWithParam<SftpEntryCase> {};

TEST_P(SftpEntryTable, Converts) {
  const SftpEntryCase& c = GetParam();
  const std::string bytes = sftp_attr_bytes(c.size, c.perms, c.mtime, c.extended);
  sftp::Reader r(bytes);
  auto attrs = r.attrs();
  ASSERT_TRUE(attrs.has_value());
  // Leftover bytes would mean a field, such as the extended pair, was not consumed.
  EXPECT_TRUE(r.at_end());
  RemoteEntry e = sftp::remote_entry_of({"n", *attrs});
  EXPECT_EQ(e.size, c.want_size);
  EXPECT_EQ(e.is_dir, c.want_dir);
  EXPECT_EQ(e.modified, c.want_time);
}

// An mtime of 0 must give the epoch, unlike an absent one, and 0xF0000000 would turn negative as a
// signed 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    Attributes, SftpEntryTable,
    ::testing::Values(SftpEntryCase{"nothing_sent", {}, {}, {}, false, 0, false, {}},
                      SftpEntryCase{"folder", 4096, 040755, 0, false, 4096, true, kUnixEpochAsFileTime},
                      SftpEntryCase{"link_to_a_folder", 7, 0120777, {}, false, 7, false, {}},
                      SftpEntryCase{"file_after_2038", 5, 0100644, 0xF0000000u, true, 5, false,
                                    file_time_from_unix(0xF0000000ll, 0)}),
    [](const ::testing::TestParamInfo<SftpEntryCase>& info) { return std::string(info.param.label); });

TEST(SftpWire, TruncatedRepliesAreRefusedNotOverread) {
  const std::string full = sftp_attr_bytes(1, 0100644, 3, true);
  for (size_t cut = 0; cut < full.size(); ++cut) {
    sftp::Reader r(std::string_view(full).substr(0, cut));
    EXPECT_FALSE(r.attrs().has_value()) << cut;
  }
  // The length prefix claims 0xfffffff0 bytes but three follow. The literal is split so that "abc"
  // is not read as more hex digits.
  sftp::Reader huge(std::string_view("\xff\xff\xff\xf0" "abc", 7));
  EXPECT_FALSE(huge.str().has_value());
}

TEST(SftpWire, StatusNamesAndMessages) {
  EXPECT_EQ(sftp::status_name(2), "No such file");
  EXPECT_EQ(sftp::status_name(8), "Operation unsupported");
  sftp::Packet p(sftp::kStatus, 9);
  p.u32(3).str("denied").str("en");
  auto s = sftp::parse_status(p.finish().substr(9));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->code, 3u);
  EXPECT_EQ(s->message, "denied");
  auto bare = sftp::parse_status(std::string("\0\0\0\1", 4));  // version 3 servers may stop after the code
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->code, 1u);
}

}  // namespace
}  // namespace quillmoor
