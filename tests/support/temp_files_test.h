// A test with a temporary folder of its own and files written into it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

namespace qmtest {

class TempFilesTest : public ::testing::Test {
 protected:
  // Writes `bytes` to `name` in the folder; its path.
  fs::path file(const std::string& name, const std::string& bytes) {
    fs::path p = dir / name;
    write_file(p, bytes);
    return p;
  }

  TempDir dir;
};

}  // namespace qmtest
