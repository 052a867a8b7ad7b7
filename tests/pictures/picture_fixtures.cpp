/*
 * Fills a cache folder with sample pictures by running external encoders through the shell, and
 * writes a few formats directly from code. A test asks fixture for a name; the first request in a
 * process goes through picture_fixtures, which builds the set unless a finished one is already on
 * disk. make_set first derives the source images from ImageMagick, then hands them to the other
 * encoders, so its order matters. A missing encoder costs the files that depend on it, and its
 * name is kept for the message fixture gives.
 */
#include "picture_fixtures.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "temp_dir.h"

namespace qmtest {

namespace {

// Bump when the set changes, so an old cache is not reused.
constexpr const char* kSetName = "picture-fixtures-6";

// Runs an encoder writing `out`; a failed run leaves no half-written file.
void make(const std::string& command, const fs::path& out) {
  if (!run_tool(command)) fs::remove(out);
}

// Single quotes keep spaces and shell characters in a path literal; the path must not contain a
// single quote itself.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// ImageMagick's own convert, not a wrapper earlier on PATH.
std::string convert_tool() { return fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert"; }

void farbfeld(const fs::path& out) {
  // The magic word is followed by width 64 and height 48 as big-endian 32-bit numbers, then 16-bit
  // RGBA without padding.
  std::vector<uint8_t> b = {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd', 0, 0, 0, 64, 0, 0, 0, 48};
  for (uint32_t y = 0; y < kFixtureHeight; ++y)
    for (uint32_t x = 0; x < kFixtureWidth; ++x) {
      const Rgba& c = kQuadrants[(y >= 24 ? 2 : 0) + (x >= 32 ? 1 : 0)];
      // Writing a byte twice widens it to 16 bits over the full range: 255 becomes 65535. Both
      // halves are equal, so byte order does not matter.
      for (uint8_t v : c) b.insert(b.end(), {v, v});
    }
  write_bytes(out, b);
}

// A linear-RGB DNG of the known picture (no Debian tool writes camera RAW).
bool dng(const fs::path& out) {
  TIFF* tif = TIFFOpen(out.c_str(), "w");
  if (!tif) return false;
  const uint16_t spp = 3;
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kFixtureWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kFixtureHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 34892);  // LinearRaw
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_MAKE, "Quillmoor");
  TIFFSetField(tif, TIFFTAG_MODEL, "Test");
  // This tag has a fixed length of four bytes and is passed without a count, unlike the matrix and
  // neutral below, whose variable length libtiff needs before the pointer.
  const uint8_t version[4] = {1, 4, 0, 0};
  TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Quillmoor Test");
  // An identity matrix and equal neutral values give the three channels the same treatment, with
  // no camera colour cast to undo.
  const float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
  const float neutral[3] = {1, 1, 1};
  TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
  std::vector<uint16_t> row(kFixtureWidth * spp);
  bool ok = true;
  for (uint32_t y = 0; y < kFixtureHeight && ok; ++y) {
    for (uint32_t x = 0; x < kFixtureWidth; ++x) {
      const Rgba& c = kQuadrants[(y >= 24 ? 2 : 0) + (x >= 32 ? 1 : 0)];
      // 257 maps 0..255 onto 0..65535 exactly, as 255 * 257 = 65535.
      for (int k = 0; k < 3; ++k) row[x * spp + k] = uint16_t(c[k] * 257);
    }
    // A failed row ends the loop, but the file is still closed below so that the handle is
    // released.
    ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

// Frames for the animations: the known picture, then its colours turned.
bool frames(const fs::path& dir, const std::string& convert) {
  // The names f1 to f3 fit the f%d pattern ffmpeg reads later. Mirroring and flipping move the
  // colours between quadrants, so each frame can be told from the others at any quadrant centre.
  return run_tool(convert + " " + q(dir / "src.png") + " PNG24:" + (dir / "f1.png").string()) &&
         run_tool(convert + " " + q(dir / "src.png") + " -flop PNG24:" + (dir / "f2.png").string()) &&
         run_tool(convert + " " + q(dir / "src.png") + " -flip PNG24:" + (dir / "f3.png").string());
}

void make_set(const fs::path& dir, std::vector<std::string>& missing) {
  const std::string c = convert_tool();
  // Notes a tool that is not found and lets its block be skipped, so one missing encoder does not
  // stop the rest.
  auto need = [&](const char* tool) {
    if (have_tool(tool)) return true;
    missing.push_back(tool);
    return false;
  };
  auto conv = [&](const std::string& args, const std::string& out) {
    make(c + " " + q(dir / "src.png") + " " + args + " " + q(dir / out), dir / out);
  };
  // Other encoders read a true-colour copy: some mishandle palette PNGs.
  const std::string src24 = q(dir / "src24.png");
  auto ff = [&](const std::string& in_args, const std::string& out_args, const std::string& out) {
    make("ffmpeg -nostdin -hide_banner -loglevel error -y " + in_args + " " + out_args + " " + q(dir / out), dir / out);
  };
  if (need(c.c_str()) || need("convert")) {
    // +append joins side by side and -append stacks: two rows of two 32 x 24 tiles give the 64 x
    // 48 picture. The intermediate files made in this block feed the encoders below, so it has to
    // come first.
    run_tool(c + " -size 32x24 xc:red xc:lime +append \\( -size 32x24 xc:blue xc:white +append \\) -append " +
             q(dir / "src.png"));
    conv("", "a.png");
    conv("-quality 95", "a.jpg");
    conv("", "a.gif");
    make(c + " " + q(dir / "src.png") + " -type truecolor BMP3:" + q(dir / "a.bmp"), dir / "a.bmp");
    run_tool(c + " " + q(dir / "src.png") + " -type truecolor BMP3:" + (dir / "src24.bmp").string());
    run_tool(c + " " + q(dir / "src.png") + " PNG24:" + (dir / "src24.png").string());
    conv("", "a.tif");
    conv("-compress lzw", "lzw.tif");
    conv("-define webp:lossless=true", "a.webp");
    conv("", "a.ppm");
    conv("-compress none", "ascii.ppm");
    conv("", "a.pgm");
    conv("", "a.pbm");
    conv("", "a.pam");
    conv("-define dds:compression=none", "a.dds");
    conv("-define dds:compression=dxt1 -define dds:mipmaps=0", "dxt1.dds");
    conv("", "a.hdr");
    conv("", "a.ico");
    conv("", "a.cur");
    conv("-depth 16", "deep.png");
    frames(dir, c);
    // GIF delays count in hundredths of a second, so the three frames carry 0, 10 and 20 ms; each
    // -delay applies to the image named after it.
    run_tool(c + " -delay 0 " + q(dir / "f1.png") + " -delay 1 " + q(dir / "f2.png") + " -delay 2 " +
             q(dir / "f3.png") + " " + q(dir / "anim.gif"));
  }
  if (need("ffmpeg")) {
    ff("-i " + src24, "", "a.exr");
    ff("-i " + src24, "", "a.qoi");
    ff("-i " + src24, "-pix_fmt rgb24", "a.pcx");
    // ImageMagick 6 writes TGA rows in the opposite order to what its header says.
    ff("-i " + src24, "-rle 0", "a.tga");
    ff("-i " + src24, "-rle 1", "rle.tga");
    // The rates give frames of 20 ms, then 10 ms for the next file and 40 ms for the WebP. Both
    // -plays 0 and -loop 0 mean repeat without end.
    ff("-framerate 50 -i " + q(dir / "f%d.png"), "-plays 0 -f apng", "anim50.png");
    ff("-framerate 100 -i " + q(dir / "f%d.png"), "-plays 0 -f apng", "anim100.png");
    ff("-framerate 25 -i " + q(dir / "f%d.png"), "-c:v libwebp_anim -lossless 1 -loop 0", "anim.webp");
  }
  if (need("heif-enc")) {
    make("heif-enc -q 90 " + src24 + " -o " + q(dir / "a.heic") + " >/dev/null 2>&1", dir / "a.heic");
    make("heif-enc -A -q 90 " + src24 + " -o " + q(dir / "a.avif") + " >/dev/null 2>&1", dir / "a.avif");
  }
  // Distance 0 asks for lossless coding, so the colours survive exactly.
  if (need("cjxl")) make("cjxl -d 0 " + src24 + " " + q(dir / "a.jxl") + " >/dev/null 2>&1", dir / "a.jxl");
  if (need("JxrEncApp"))
    make("JxrEncApp -i " + q(dir / "src24.bmp") + " -o " + q(dir / "a.jxr") + " -q 1 >/dev/null 2>&1", dir / "a.jxr");
  if (need("gzip")) {
    write_file(dir / "a.svg",
               "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50' viewBox='0 0 100 50'>"
               "<rect width='50' height='50' fill='#ff0000'/><rect x='50' width='50' height='50' fill='#0000ff'/>"
               "</svg>");
    // -c writes to standard output and leaves the plain SVG in place, so both forms exist.
    run_tool("gzip -c " + q(dir / "a.svg") + " > " + q(dir / "a.svgz"));
  }
  // These two are written in code and need no outside program, so they are made whichever encoders
  // are missing.
  farbfeld(dir / "a.ff");
  dng(dir / "a.dng");
}

}  // namespace

bool on_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// Blocks until the shell has finished. A command that cannot be started counts as failed, like one
// with a non-zero exit status.
bool run_tool(const std::string& command) { return std::system(command.c_str()) == 0; }


bool have_tool(const std::string& name) {
  // A name with a slash is a path and is checked for execute permission directly; a bare name such
  // as "ffmpeg" is looked up by the shell on PATH.
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
  return run_tool("command -v '" + name + "' >/dev/null 2>&1");
}

const FixtureSet& picture_fixtures() {
  // A function-local static is initialised once per process, even with several threads, so later
  // calls just return the same set.
  static const FixtureSet set = [] {
    FixtureSet s;
    const fs::path root = fs::path(QM_TEST_TMP);
    s.dir = root / kSetName;
    std::vector<std::string> missing;
    if (!fs::exists(s.dir / "done")) {
      // Made aside and renamed, so parallel test processes never see half a set.
      const fs::path work = root / (std::string(kSetName) + ".tmp-" + std::to_string(::getpid()));
      fs::create_directories(work);
      make_set(work, missing);
      // Written last, so a folder holding this marker has been through the whole of make_set.
      write_file(work / "done", "");
      std::error_code ec;
      // Renaming onto a folder that already has files fails, which is what happens when another
      // process finished first. Its set is then used and this copy deleted; the error code keeps
      // the lost race from throwing.
      fs::rename(work, s.dir, ec);
      if (ec) fs::remove_all(work, ec);
    }
    s.missing = missing;
    return s;
  }();
  return set;
}

std::optional<fs::path> fixture(const std::string& file) {
  const FixtureSet& set = picture_fixtures();
  fs::path p = set.dir / file;
  if (fs::exists(p)) return p;
  std::string why = "fixture " + file + " could not be made (missing encoder";
  for (const auto& m : set.missing) why += " " + m;
  why += ")";
  // On CI a missing fixture must not pass as a quiet skip. The failure is recorded without ending
  // the test, and the caller still gets an empty result to handle.
  if (on_ci()) ADD_FAILURE() << why;
  return std::nullopt;
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
  // A file that cannot be opened yields an empty vector, not an error.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // Opening truncates an existing file, so tests can reuse one name in a loop. The stream closes
  // on return, so the bytes are flushed before a decoder opens the path.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace qmtest
