// Sizes as the interface writes them (rows, preview, Properties, the queue).
#include <gtest/gtest.h>

#include "text/text_format.h"

namespace quillmoor {
namespace {

TEST(SizeText, BinaryMultiplesWithTwoDecimalsUnlessWhole) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0, "0 B"},
           {1023, "1023 B"},
           {1024, "1 kB"},
           {1025, "1.00 kB"},
           {1536, "1.50 kB"},
           {1048575, "1024.00 kB"},  // below 1024 kB before rounding: not divided again
           {1048576, "1 MB"},
           {5ull << 30, "5 GB"},
           {1ull << 40, "1 TB"},
           {1ull << 50, "1 PB"},
           {1ull << 60, "1 EB"},
           {UINT64_MAX, "16 EB"},
       })
    EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace quillmoor
