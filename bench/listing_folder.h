// The 100,000-entry folder the listing benchmarks read: mixed names as
// people have them (numbers, extensions, case, spaces, non-ASCII), a few
// folders and links. Made once; a marker file tells a finished one.
#pragma once

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

inline void make_listing_folder(const std::filesystem::path& d, int files) {
  namespace fs = std::filesystem;
  if (fs::exists(d / ".complete")) return;
  fs::remove_all(d);
  fs::create_directories(d);
  const char* patterns[] = {"IMG_%d.JPG", "report %d final.pdf", "file%d.txt", "Data_%05d.csv",
                            "notes-v%d.md", "\xC3\xA9t\xC3\xA9_%d.txt", "Track %d - Artist.mp3", "x%d"};
  char name[128];
  for (int i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, patterns[i % 8], i);
    if (i % 1000 == 0) {
      std::snprintf(name, sizeof name, "Folder %d", i / 1000);
      fs::create_directory(d / name);
    } else if (i % 1000 == 500) {
      std::snprintf(name, sizeof name, "link%d", i / 1000);
      fs::create_symlink("file1.txt", d / name);
    } else {
      int fd = ::open((d / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (i % 7 == 0) {
        ssize_t w = ::write(fd, name, std::strlen(name));
        (void)w;
      }
      ::close(fd);
    }
  }
  std::ofstream(d / ".complete") << "ok\n";
}
