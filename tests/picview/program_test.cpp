// picview run as a user runs it: the command line, MODE.DAT, key scripts,
// the summary line, marks kept in the picture file, the menu program, and
// the window under a virtual X server.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/station.h"
#include "common/wpc.h"
#include "tests/picview/viewer_fixture.h"
#include "tests/support/run.h"
#include "tests/support/station_file.h"

namespace {

using testsupport::run;
using testsupport::TempDir;

// The assignment in front of the command sets the time zone for that run alone, so the time in the
// summary line does not depend on the host.
std::string picview() { return "TZ=UTC " + testsupport::bin("picview"); }

void write_station(const TempDir& dir, int16_t adapter_class, int16_t chip, int16_t mode, int16_t w, int16_t h) {
  testsupport::write_station(dir, pvtest::station(adapter_class, chip, mode, w, h));
}

// A picture with a header and `lines` of a grey ramp (0 lines: 36 bytes).
void write_picture(const TempDir& dir, const std::string& name, int16_t w, int16_t h, int lines) {
  WpcHeader hdr;
  hdr.width = w;
  hdr.height = h;
  hdr.rpm = 120;
  hdr.recv_time = 699631509;  // Tuesday 3 March 1992, 14:05:09 UTC
  uint8_t b[kWpcHeaderBytes];
  wpc_encode(hdr, b);
  std::string file(reinterpret_cast<char*>(b), sizeof b);
  // Two pixels share a byte, the left one in the low nibble. Even columns therefore hold a ramp
  // across the width and odd columns a ramp down the height. `lines` may be less than `h`, which
  // gives a file shorter than its header claims, but not more, or y * 16 / h would pass 15 and
  // leave its nibble.
  for (int y = 0; y < lines; ++y)
    for (int x = 0; x < w; x += 2) file.push_back(char((x * 16 / w) | ((y * 16 / h) << 4)));
  testsupport::write_file(dir.file(name + ".WPC"), file);
}

// Decodes from the file on disk, so it shows what the program really stored. The decoder is given
// no length: the file must exist and hold a full header.
WpcHeader read_header(const TempDir& dir, const std::string& name) {
  std::string bytes = testsupport::read_file(dir.file(name + ".WPC"));
  WpcHeader h;
  wpc_decode(reinterpret_cast<const uint8_t*>(bytes.data()), h);
  return h;
}

// The clock time holds for the receive time in write_picture, read as UTC.
const char* kSummary = "1810 x 1200   120 rpm  Dienstag, 03.03.1992  14:05:09\n";

// The directory has no MODE.DAT either, so the usage line also shows that the missing name is
// reported before the missing station file. The --screen option does not count as a name.
TEST(PicviewProgram, NoArgumentPrintsOnlyTheUsageLine) {
  TempDir dir;
  auto r = run(picview() + " --screen headless", dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "CALL: PICVIEW fax_name [configuration_file]\n");
}

// The picture is there, so MODE.DAT is the only thing missing.
TEST(PicviewProgram, MissingModeDatEndsWithItsMessage) {
  TempDir dir;
  write_picture(dir, "FAX", 1810, 1200, 0);
  auto r = run(picview() + " --screen headless FAX", dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "file MODE.DAT nescesary (use STATCFG !)\n");
}

TEST(PicviewProgram, UnsupportedAdapterIsRefusedByName) {
  TempDir dir;
  write_station(dir, 1, 9, 0x5D, 640, 480);
  write_picture(dir, "FAX", 1810, 1200, 0);
  auto r = run(picview() + " --screen headless FAX", dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "Super-VGA chip 9 in MODE.DAT is not supported (0 to 6)\n");
}

// The name is given without an extension, and the message shows the path with .WPC added. The
// blank line after it is part of the expected output.
TEST(PicviewProgram, MissingPictureNamesThePathAndTheReason) {
  TempDir dir;
  write_station(dir, 1, 1, 0x2E, 640, 480);
  auto r = run(picview() + " --screen headless NONE", dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "NONE.WPC: No such file or directory\n\n");
}

// A file with no picture lines is a valid picture: the run must end with code 0. The output is
// compared as a whole, so the two keys before Shift-F10 must print nothing.
TEST(PicviewProgram, HeaderOnlyFileShowsBlackAndPrintsTheSummaryAtShiftF10) {
  TempDir dir;
  write_station(dir, 1, 4, 0x5D, 640, 480);
  write_picture(dir, "FAX", 1810, 1200, 0);
  testsupport::write_file(dir.file("keys"), "1 S-F2\n1.2 F4\n1.5 S-F10\n");
  auto r = run(picview() + " --screen headless --keys keys FAX", dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, kSummary);
}

TEST(PicviewProgram, F10StartsTheMenuProgramAfterTheSummary) {
  TempDir dir;
  write_station(dir, 0, 0, 0x13, 320, 200);
  write_picture(dir, "FAX", 1810, 1200, 40);
  // A shell script stands in for the menu program. It writes to a file and not to standard output,
  // so the output can still be compared with the summary alone, and the file proves that it ran.
  // It needs the execute bit, which a freshly written file lacks.
  testsupport::write_file(dir.file("KELDAR.com"), "#!/bin/sh\necho menu > MENU.TXT\n");
  run("chmod +x KELDAR.com", dir.path());
  testsupport::write_file(dir.file("keys"), "1 F10\n");
  auto r = run(picview() + " --screen headless --keys keys FAX", dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, kSummary);
  EXPECT_EQ(testsupport::read_file(dir.file("MENU.TXT")), "menu\n");
}

TEST(PicviewProgram, MarkAndCropAreKeptInThePictureFileBetweenRuns) {
  TempDir dir;
  write_station(dir, 1, 1, 0x2E, 640, 480);
  write_picture(dir, "FAX", 1810, 1200, 1200);
  // Cross at (160, 120) moved right by 1, marked; frame shrunk by PgDn,
  // stored; the second run zooms into it and stores the whole-screen frame
  // of the zoomed view.
  testsupport::write_file(dir.file("keys"), "1 Esc\n1.1 Right\n1.2 F1\n1.3 PgDn\n1.4 F2\n1.5 S-F10\n");
  auto r = run(picview() + " --screen headless --keys keys FAX", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The scale is 1810 / 640 = 2.828125. PgDn takes 10 columns from each side of the whole-screen
  // frame 0 to 639, which leaves 10 to 629.
  WpcHeader h = read_header(dir, "FAX");
  EXPECT_EQ(h.mark_x, 455);  // trunc(161 x 2.828125)
  EXPECT_EQ(h.mark_y, 362);  // trunc(120 x 2.828125 x 1.0666667)
  EXPECT_EQ(h.crop_x0, 28);  // trunc(10 x 2.828125)
  EXPECT_EQ(h.crop_x1, 1778);  // trunc(629 x 2.828125)
  // The first run's script is overwritten, and the picture file now carries the mark and the crop.
  // After the zoom the mark must still have its old value, so rewriting the header for F9 may not
  // lose it.
  testsupport::write_file(dir.file("keys"), "1 F9\n2 dump zoom.png\n2.1 S-F10\n");
  r = run(picview() + " --screen headless --keys keys FAX", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_header(dir, "FAX").mark_x, 455);
  EXPECT_GT(testsupport::read_file(dir.file("zoom.png")).size(), 1000u);
}

// The picture as the PNG dump holds it, 0x00RRGGBB.
std::vector<uint32_t> read_png(const std::string& path, int& w, int& h) {
  // Returns an empty vector on failure and leaves w and h as they were. libpng wants the version
  // set before the first call, and the format set before PNG_IMAGE_SIZE is taken, because the size
  // depends on it. A row stride of 0 means rows without padding.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) return {};
  w = int(image.width);
  h = int(image.height);
  std::vector<uint32_t> out(size_t(w) * h);
  for (size_t i = 0; i < out.size(); ++i) out[i] = uint32_t(px[3 * i] << 16 | px[3 * i + 1] << 8 | px[3 * i + 2]);
  return out;
}

TEST(PicviewProgram, ScaledOneToOneAndFrameScreensAsSnapshots) {
  TempDir dir;
  write_station(dir, 1, 1, 0x2E, 640, 480);
  auto made = run(testsupport::bin("wpctool") + " demo --width 800 D8", dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.output;
  // Each overlay is shown, dumped, hidden and dumped again, so its drawing and its removal can
  // both be compared with the plain one-to-one screen. The last Shift-F10 ends the run.
  testsupport::write_file(dir.file("keys"),
                          "1 dump scaled.png\n1.1 C-F9\n1.2 dump one.png\n1.3 F3\n1.4 PgDn\n1.5 dump frame.png\n"
                          "1.6 F3\n1.7 dump noframe.png\n1.8 Esc\n1.9 C-Right\n2 dump cross.png\n2.1 Esc\n"
                          "2.2 dump nocross.png\n2.3 S-F10\n");
  auto r = run(picview() + " --screen headless --keys keys D8", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  int w = 0, h = 0, fw = 0, fh = 0;
  // The reference was checked by eye: the 800 x 800 chart fills the
  // screen's height, 512 columns wide, the rest black.
  std::vector<uint32_t> fixture =
      read_png(std::string(PICVIEW_FIXTURES) + "/demo800_class1_640x480.png", fw, fh);
  // fw starts at 0 and read_png leaves it alone when the file cannot be read, so a missing
  // reference stops the test here.
  ASSERT_EQ(fw, 640) << "fixture missing";
  std::vector<uint32_t> scaled = read_png(dir.file("scaled.png"), w, h);
  ASSERT_EQ(w, 640);
  EXPECT_TRUE(scaled == fixture) << "scaled drawing differs from the reference (did wpctool's demo chart change?)";
  std::vector<uint32_t> one = read_png(dir.file("one.png"), w, h);
  std::string pic = testsupport::read_file(dir.file("D8.WPC"));
  // 800 pixels at two a byte make 400 bytes a line, after a header of 36 bytes. The loop below
  // relies on this size for its indexing.
  ASSERT_EQ(pic.size(), 36u + 400 * 800);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      uint8_t byte = uint8_t(pic[36 + size_t(y) * 400 + x / 2]);
      // Grey g is loaded as the 6-bit DAC level 4 * g, then widened to 8 bits by repeating its top
      // bits at the bottom. Grey 9 gives 36, then 144 | 2 = 146, and the multiplication copies
      // that into red, green and blue. The picture starts at the top left corner, so screen and
      // picture coordinates are the same.
      uint32_t level = (x & 1 ? byte >> 4 : byte & 15) * 4u;
      uint32_t want = ((level << 2) | (level >> 4)) * 0x010101u;
      ASSERT_EQ(one[size_t(y) * 640 + x], want) << "one-to-one pixel " << x << ", " << y;
    }
  std::vector<uint32_t> framed = read_png(dir.file("frame.png"), w, h);
  std::vector<uint32_t> after = read_png(dir.file("noframe.png"), w, h);
  EXPECT_FALSE(framed == one);
  // PgDn narrows the frame by 20 columns and lowers it by three quarters of that, 15 rows, half at
  // each edge. The top edge at 7.5 is drawn in row 7.
  EXPECT_EQ(framed[size_t(7) * 640 + 320], 0xFF0000u) << "the shrunk frame's top edge (7.5) is red";
  EXPECT_TRUE(after == one) << "hiding the frame restores the picture";
  std::vector<uint32_t> cross = read_png(dir.file("cross.png"), w, h);
  // Row 125 lies 5 rows below the cross's centre, on its vertical arm, and 160 + 64 = 224. The
  // check after it makes sure that the arm is gone from the old column.
  EXPECT_EQ(cross[size_t(125) * 640 + 224], 0xFF0000u) << "cross moved from (160, 120) by 64 to the right";
  EXPECT_NE(cross[size_t(125) * 640 + 160], 0xFF0000u);
  EXPECT_TRUE(read_png(dir.file("nocross.png"), w, h) == one) << "hiding the cross restores the picture";
}

TEST(PicviewProgram, EscDuringADrawingLeavesTheRowsFinishedSoFar) {
  TempDir dir;
  write_station(dir, 1, 3, 0x5C, 640, 480);
  write_picture(dir, "FAX", 1810, 1200, 1200);
  // Esc follows Shift-F9 by the typing gap of 50 ms, while the drawing
  // spends 10 ms on each of its 19 blocks.
  testsupport::write_file(dir.file("keys"), "1 dump full.png\n1.1 S-F9 Esc\n1.5 dump stopped.png\n1.6 S-F10\n");
  auto r = run(picview() + " --screen headless --keys keys FAX", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, kSummary);
  int w = 0, h = 0;
  std::vector<uint32_t> full = read_png(dir.file("full.png"), w, h);
  std::vector<uint32_t> stopped = read_png(dir.file("stopped.png"), w, h);
  ASSERT_EQ(stopped.size(), 640u * 480);
  auto row = [](const std::vector<uint32_t>& s, int y) {
    return std::vector<uint32_t>(s.begin() + y * 640, s.begin() + (y + 1) * 640);
  };
  EXPECT_EQ(row(stopped, 10), row(full, 10)) << "an early row is drawn";
  // The same picture filled the screen before, so a black row here also shows that a new drawing
  // clears the old one first.
  std::vector<uint32_t> late = row(stopped, 300);
  EXPECT_EQ(std::count(late.begin(), late.end(), 0u), 640) << "a late row stays black";
  // Guards the check above: it would prove nothing if row 300 were black in the full drawing too.
  EXPECT_NE(row(full, 300), late);
}

// A pixel of the X server's screen from its XWD frame buffer file (24-bit
// depth, 32 bits per pixel, least significant byte first).
struct Xwd {
  std::string bytes;
  // The header consists of 32-bit words with the most significant byte first, unlike the pixels.
  uint32_t word(int i) const {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * i;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }
  uint32_t pixel(int x, int y) const {
    // The pixels follow the header, whose length is word 0, and the colour table, which has word
    // 19 entries of 12 bytes. Word 12 is the number of bytes in a row. The bounds are not checked
    // here, so the caller must make sure that the file is complete.
    size_t off = word(0) + size_t(word(19)) * 12 + size_t(y) * word(12) + size_t(x) * 4;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + off;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
};

// Mean brightness (0..255) of the pixels x0..x1-1, y0..y1-1 of `pixel`.
template <typename Pixel>
double mean_brightness(Pixel pixel, int x0, int y0, int x1, int y1) {
  // x1 and y1 are exclusive. An empty area gives 0, because the divisor is at least 1.
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      uint32_t c = pixel(x, y);
      sum += ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) / 3.0;
    }
  return sum / std::max(1, (x1 - x0) * (y1 - y0));
}

// The real window under a virtual X server, in every adapter class: its
// pixels, taken from the server's frame buffer and not from the emulator,
// show the picture of the emulator's own dump scaled to the 4:3 window.
// EGA and Hercules screens are dithered, so 16 x 16 blocks of the window
// are compared with the same part of the dump by their mean brightness.
TEST(PicviewProgram, WindowUnderXShowsThePictureInEveryAdapterClassAndShiftF10EndsIt) {
  // A non-zero status means that one of the two tools is missing; the test is then skipped and
  // does not fail.
  if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null") != 0)
    GTEST_SKIP() << "xvfb-run and xdotool are needed";
  struct Case {
    int16_t adapter_class, chip, mode, w, h;
    int window_w, window_h;
  } cases[] = {{0, 0, 0x13, 320, 200, 640, 480}, {1, 5, 0x5F, 640, 480, 640, 480}, {2, 0, 0x12, 640, 480, 640, 480},
               {3, 0, 0x10, 640, 350, 640, 480}, {4, 0, 0, 720, 348, 720, 540}};
  for (const Case& c : cases) {
    SCOPED_TRACE("adapter class " + std::to_string(c.adapter_class));
    TempDir dir;
    write_station(dir, c.adapter_class, c.chip, c.mode, c.w, c.h);
    write_picture(dir, "FAX", 1810, 1200, 1200);
    // The reference comes from a separate headless run on the same station and picture, ended by
    // the same key.
    testsupport::write_file(dir.file("keys"), "1 dump ref.png\n1.1 S-F10\n");
    ASSERT_EQ(run(picview() + " --screen headless --keys keys FAX", dir.path()).exit_code, 0);
    // Xvfb keeps its screen as a file in this directory, which must exist before the server
    // starts.
    run("mkdir fb", dir.path());
    // The X client, D-Bus and GL driver libraries keep a few allocations to
    // the end of the process; the leak check of sanitizer builds is off here.
    std::string script =
        "ASAN_OPTIONS=detect_leaks=0 " + picview() +
        " --screen headless --clock realtime --window sdl FAX > out.txt 2> err.txt & pid=$!; " +
        "for i in $(seq 50); do W=$(xdotool search --name 'picture screen' 2>/dev/null | head -1); "
        "[ -n \"$W\" ] && break; sleep 0.2; done; sleep 1; cp fb/Xvfb_screen0 shot.xwd; "
        "xdotool getwindowgeometry $W > geometry.txt; xdotool windowfocus --sync $W key shift+F10; wait $pid; "
        "echo $? > rc.txt";
    // The script starts the viewer in the background and looks for its window up to 50 times, 0.2
    // s apart. It allows one more second for the drawing, then copies the frame buffer while the
    // server still runs. The window gets the focus before the key, since xdotool sends the key to
    // the focused window. The viewer's exit code goes to a file because the script's own status
    // would not show it.
    testsupport::write_file(dir.file("window.sh"), script + "\n");
    // The server has a 24-bit screen larger than any of the windows, as Xwd expects. The timeout
    // keeps a viewer that ignores the key from blocking the tests.
    auto r = run("timeout 60 xvfb-run -a -s '-screen 0 1024x768x24 -fbdir fb -nolisten tcp' sh window.sh", dir.path());
    EXPECT_EQ(testsupport::read_file(dir.file("rc.txt")), "0\n") << r.output << testsupport::read_file(dir.file("err.txt"));
    EXPECT_EQ(testsupport::read_file(dir.file("out.txt")), kSummary);
    std::string geometry = testsupport::read_file(dir.file("geometry.txt"));
    int x0 = 0, y0 = 0, ww = 0, wh = 0;
    ASSERT_EQ(std::sscanf(geometry.c_str() + geometry.find("Position:"), "Position: %d,%d", &x0, &y0), 2) << geometry;
    ASSERT_EQ(std::sscanf(geometry.c_str() + geometry.find("Geometry:"), "Geometry: %dx%d", &ww, &wh), 2) << geometry;
    ASSERT_EQ(ww, c.window_w);
    ASSERT_EQ(wh, c.window_h);
    int rw = 0, rh = 0;
    std::vector<uint32_t> ref = read_png(dir.file("ref.png"), rw, rh);
    ASSERT_EQ(rw, c.w);
    ASSERT_EQ(rh, c.h);
    Xwd shot{testsupport::read_file(dir.file("shot.xwd"))};
    // The header comes on top of the pixel data, hence greater and not equal. This also covers the
    // unchecked reads in Xwd::pixel.
    ASSERT_GT(shot.bytes.size(), 1024u * 768 * 4);
    auto window = [&](int x, int y) { return shot.pixel(x0 + x, y0 + y); };
    auto picture = [&](int x, int y) { return ref[size_t(y) * rw + x]; };
    int blocks = 0, alike = 0;
    // Only whole blocks are compared. 640 x 480 gives 40 * 30 = 1200; 720 x 540 gives 45 * 33 =
    // 1485 and leaves out the last 12 rows.
    for (int by = 0; by + 16 <= wh; by += 16)
      for (int bx = 0; bx + 16 <= ww; bx += 16) {
        double seen = mean_brightness(window, bx, by, bx + 16, by + 16);
        // Scales the block's edges to the dump. For a 320 x 200 picture in a 640 x 480 window, the
        // block at row 16 covers the dump's rows 16 * 200 / 480 = 6 up to, but not including, 32 *
        // 200 / 480 = 13.
        double drawn = mean_brightness(picture, bx * rw / ww, by * rh / wh, (bx + 16) * rw / ww, (by + 16) * rh / wh);
        ++blocks;
        alike += std::abs(seen - drawn) < 16;
      }
    EXPECT_GT(alike, blocks * 98 / 100) << "blocks of the window as bright as the picture there";
    // Pixels can be compared one by one only where the window does not scale the picture, which
    // here is the case for the two 640 x 480 screens. One pixel in a hundred may still differ.
    if (ww == rw && wh == rh) {
      int same = 0;
      for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw; ++x) same += window(x, y) == picture(x, y);
      EXPECT_GT(same, rw * rh * 99 / 100) << "pixels of the window that match the picture";
    }
  }
}

}  // namespace
