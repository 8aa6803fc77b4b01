// wpctool: shows, makes and converts WPC weather-fax picture files.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "tools/wpctool/convert.h"
#include "tools/wpctool/demo_chart.h"
#include "tools/wpctool/image_io.h"
#include "tools/tool_cli/tool_cli.h"

namespace {

std::string local_time_text(int32_t t) {
  std::time_t tt = t;
  std::tm tm{};
  if (!localtime_r(&tt, &tm)) return "?";
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %Z", &tm);
  return buf;
}

// Seconds since 1970 from "now", a number, or local "YYYY-MM-DD HH:MM[:SS]".
bool parse_time(const std::string& text, int32_t& out) {
  if (text == "now") {
    out = int32_t(std::time(nullptr));
    return true;
  }
  char* end = nullptr;
  // The number counts only if it takes up the whole text: in "2024-03-05 12:00" strtoll stops at
  // the first '-', and the text goes on to the date form. A number too big for long long comes
  // back as its limit and fails the range test.
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (!text.empty() && *end == 0) {
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = int32_t(v);
    return true;
  }
  std::tm tm{};
  int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                      &tm.tm_min, &tm.tm_sec);
  // The seconds may be missing; they then stay 0 from the initialiser.
  if (n < 5) return false;
  // struct tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  // -1 is how mktime reports failure, so the last second before 1970 UTC is refused in this form,
  // while the plain number -1 passes above.
  if (t == -1 || t < INT32_MIN || t > INT32_MAX) return false;
  out = int32_t(t);
  return true;
}

// What a file that is no WPC picture is, from its first bytes: a WPC header
// is binary (small 16-bit numbers, zero bytes), the common picture formats
// have their signatures. Null when it may be a WPC picture.
const char* other_format(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  unsigned char b[kWpcHeaderBytes];
  size_t n = std::fread(b, 1, sizeof b, file);
  std::fclose(file);
  // The length is passed in since the TIFF signatures contain a zero byte, and it is checked
  // against n so that a short file is not compared past the bytes read.
  auto starts = [&](const char* magic, size_t len) { return n >= len && std::memcmp(b, magic, len) == 0; };
  if (starts("\x89PNG", 4)) return "a PNG picture";
  if (n >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' && std::isspace(b[2])) return "a PGM/PPM picture";
  if (starts("\xff\xd8\xff", 3)) return "a JPEG picture";
  if (starts("GIF8", 4)) return "a GIF picture";
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return "a TIFF picture";
  // An empty file is not called text, and one byte that is neither printable nor a tab or line
  // end, such as a zero, rules text out.
  bool text = n > 0;
  for (size_t i = 0; i < n; ++i)
    if (!(std::isprint(b[i]) || b[i] == '\t' || b[i] == '\r' || b[i] == '\n')) text = false;
  return text ? "text" : nullptr;
}

// wpc_load, refusing files that are plainly something else.
bool load(const std::string& path, WpcPicture& p) {
  std::string error;
  if (!wpc_load(path, p, error)) {
    std::fprintf(stderr, "wpctool: %s\n", error.c_str());
    return false;
  }
  // The signature is looked at only after wpc_load has succeeded, so its own errors come first.
  // After a false return the contents of p must not be used.
  if (const char* what = other_format(path)) {
    std::fprintf(stderr, "wpctool: %s: not a WPC picture (the file is %s; wpctool import makes a WPC from a picture)\n",
                 path.c_str(), what);
    return false;
  }
  return true;
}

// Writes `p` as `path` through a temporary file in the same folder, renamed
// over `path` only once all of it is written: a full disk leaves no cut-off
// picture behind, and an existing file stays as it was. Anything but a
// regular file (a device, a pipe, a link) is written as it stands and never
// replaced.
bool save_whole(const std::string& path, const WpcPicture& p, std::string& error) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return wpc_save(path, p, error);
  std::string temp = path + ".XXXXXX";
  // mkstemp replaces the XXXXXX in place, so from here temp holds the real name. The folder is
  // that of the target because rename cannot cross file systems.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; give it the mode a new file gets.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  bool ok = wpc_save(temp, p, error);
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    error = path + ": " + std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    std::remove(temp.c_str());
    // The message names the file asked for, not the temporary one.
    if (error.rfind(temp, 0) == 0) error = path + error.substr(temp.size());
  }
  return ok;
}

int info(const std::string& path) {
  WpcPicture p;
  if (!load(path, p)) return 1;
  const WpcHeader& h = p.header;
  std::printf("%s\n", path.c_str());
  std::printf("  width        %d pixels%s\n", h.width, h.width % 2 ? " (odd: the last pixel has no room)" : "");
  if (p.lines_present < h.height)
    std::printf("  height       header claims %d lines, the file holds %d (cut off%s)\n", h.height, p.lines_present,
                p.trailing_bytes ? ", and part of the next line" : "");
  else if (p.trailing_bytes)
    std::printf("  height       %d lines (and %ld bytes after the last line)\n", h.height, p.trailing_bytes);
  else
    std::printf("  height       %d lines\n", h.height);
  std::printf("  rpm          %d lines per minute\n", h.rpm);
  std::printf("  recv_time    %d = %s\n", h.recv_time, local_time_text(h.recv_time).c_str());
  std::printf("  mark         x %d, y %d\n", h.mark_x, h.mark_y);
  std::printf("  crop         (%d, %d) .. (%d, %d)%s\n", h.crop_x0, h.crop_y0, h.crop_x1, h.crop_y1,
              wpc_has_crop(h) ? "" : "  (none set)");
  // The cast keeps a negative value to four digits: -1 prints as FFFF, not FFFFFFFF.
  std::printf("  reserved     bytes 4..5: %04X; bytes 24..35:", uint16_t(h.reserved4));
  for (uint8_t b : h.reserved24) std::printf(" %02X", b);
  std::printf("\n");
  return 0;
}

int export_png(const std::string& in, const std::string& out, ExportScale scale) {
  WpcPicture p;
  if (!load(in, p)) return 1;
  std::string error;
  // A PNG cannot have zero lines, so a file without any is refused before the output is opened.
  if (p.lines_present == 0) {
    std::fprintf(stderr, "wpctool: %s: the file holds no picture lines\n", in.c_str());
    return 1;
  }
  std::vector<unsigned char> px(p.grey.size());
  for (size_t i = 0; i < px.size(); ++i) px[i] = export_level(p.grey[i], scale);
  // The height is the number of lines present, not the header's, so a cut-off file still exports
  // what it has.
  if (!write_png_grey8(out, p.header.width, p.lines_present, px, error)) {
    std::fprintf(stderr, "wpctool: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

// Returns the exit code instead of calling exit, so that main can pass it to finish: 0 on success,
// 1 when a file cannot be read or written, 2 for a bad command line or a picture that does not fit
// the WPC format.
static int run(int argc, char** argv) {
  CLI::App app{"wpctool: shows, makes and converts WPC weather-fax picture files"};
  app.set_version_flag("--version", std::string("wpctool ") + RS_VERSION, "Print the version and exit");
  // Exactly one subcommand must be given, so whatever is not info, export or demo below is import.
  app.require_subcommand(1);

  CLI::App* info_cmd = app.add_subcommand("info", "show every header field of a WPC file");
  std::string info_path;
  info_cmd->add_option("file", info_path, "WPC file")->required();

  CLI::App* import_cmd = app.add_subcommand("import", "make a WPC file from a PNG, PGM or PPM picture");
  std::string in_path, out_path, recv_text = "now";
  // Width 0 means keep the size. The range check applies to a given value only, so the user cannot
  // pass 0.
  int width = 0, rpm = 120;
  bool dither = false;
  import_cmd->add_option("input", in_path, "PNG, PGM or PPM picture (any depth; colour becomes grey)")->required();
  import_cmd->add_option("output", out_path, "WPC file to write")->required();
  import_cmd->add_option("--width", width, "resize to this even width (height follows the aspect)")
      ->check(CLI::Range(2, 32766));
  import_cmd->add_flag("--dither", dither, "diffuse the rounding to 16 levels (error diffusion)");
  import_cmd->add_option("--rpm", rpm, "drum speed stored in the header")->capture_default_str()->check(CLI::Range(1, 32767));
  import_cmd->add_option("--recv-time", recv_text, "reception time: now, seconds since 1970, or \"YYYY-MM-DD HH:MM:SS\" local")
      ->capture_default_str();

  CLI::App* export_cmd = app.add_subcommand("export", "write a WPC file as an 8-bit greyscale PNG");
  std::string ex_in, ex_out, scale_text = "17";
  export_cmd->add_option("input", ex_in, "WPC file")->required();
  export_cmd->add_option("output", ex_out, "PNG file to write")->required();
  export_cmd->add_option("--scale", scale_text, "17: grey 17 x v; viewer: the viewer's 4 v on 0..63")
      ->check(CLI::IsMember({"17", "viewer"}))
      ->capture_default_str();

  CLI::App* demo_cmd = app.add_subcommand("demo", "write the built-in test chart as NAME.WPC and NAME.png and show it");
  std::string demo_name = "DEMO";
  int demo_width = 1104, demo_height = 800;
  demo_cmd->add_option("name", demo_name, "file name without extension")->capture_default_str();
  demo_cmd->add_option("--width", demo_width, "even width")->capture_default_str()->check(CLI::Range(16, 32766));
  demo_cmd->add_option("--height", demo_height, "lines")->capture_default_str()->check(CLI::Range(16, 32767));
  // The options write into the locals above, which hold their defaults until this call. A value
  // comes back for --help and --version as well as for errors.
  if (auto exit_code = tools::parse(app, "wpctool", argc, argv)) return *exit_code;

  if (*info_cmd) return info(info_path);
  if (*export_cmd) return export_png(ex_in, ex_out, scale_text == "17" ? ExportScale::grey17 : ExportScale::viewer);

  std::string error;
  if (*demo_cmd) {
    if (demo_width % 2) {
      std::fprintf(stderr, "wpctool: width %d is odd: a WPC line holds two pixels per byte\n", demo_width);
      return 2;
    }
    WpcPicture p = make_demo_chart(demo_width, demo_height);
    p.header.recv_time = int32_t(std::time(nullptr));
    const std::string wpc = demo_name + ".WPC", png = demo_name + ".png";
    if (!save_whole(wpc, p, error)) {
      std::fprintf(stderr, "wpctool: %s\n", error.c_str());
      return 1;
    }
    // Reads the file back from disk, as does the export, so the demo runs the load path too and
    // the PNG shows what was really stored.
    int rc = info(wpc);
    if (rc == 0) rc = export_png(wpc, png, ExportScale::grey17);
    if (rc == 0) std::printf("wrote %s and %s\n", wpc.c_str(), png.c_str());
    return rc;
  }

  int32_t recv_time = 0;
  if (!parse_time(recv_text, recv_time)) {
    std::fprintf(stderr, "wpctool: --recv-time: '%s' is not a time\n", recv_text.c_str());
    return 2;
  }
  GreyImage image;
  if (!read_image(in_path, image, error)) {
    std::fprintf(stderr, "wpctool: %s\n", error.c_str());
    return 1;
  }
  if (width) {
    if (width % 2) {
      std::fprintf(stderr, "wpctool: --width %d is odd: a WPC line holds two pixels per byte\n", width);
      return 2;
    }
    // Rounds to the nearest line: 1001 x 700 at width 500 gives 349.65, so 350. The largest case,
    // 65535 lines of 1 pixel at width 32766, is 2147319810 and still fits an int.
    int height = int(double(image.height) * width / image.width + 0.5);
    if (height < 1) height = 1;
    if (height > 32767) {
      std::fprintf(stderr, "wpctool: resized height %d exceeds 32767 lines\n", height);
      return 2;
    }
    image = resize_area(image, width, height);
  } else if (image.width % 2) {
    std::fprintf(stderr,
                 "wpctool: %s is %d pixels wide: a WPC line holds two pixels per byte, so give an even --width\n",
                 in_path.c_str(), image.width);
    return 2;
  }
  // Matters for pictures kept at their size: the reader takes sides up to 65535, while the casts
  // to int16_t below hold 32767 at most, and the width must be even.
  if (image.width > 32766 || image.height > 32767) {
    std::fprintf(stderr, "wpctool: %s: %d x %d is larger than a WPC header can hold\n", in_path.c_str(), image.width,
                 image.height);
    return 2;
  }
  WpcPicture p;
  p.header.width = int16_t(image.width);
  p.header.height = int16_t(image.height);
  p.header.rpm = int16_t(rpm);
  p.header.recv_time = recv_time;
  p.lines_present = image.height;
  p.grey = quantise16(image, dither);
  if (!save_whole(out_path, p, error)) {
    std::fprintf(stderr, "wpctool: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// The flush comes last, after run has printed everything, so a lost listing can still change the
// exit code.
int main(int argc, char** argv) { return tools::finish("wpctool", run(argc, argv)); }
