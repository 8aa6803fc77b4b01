// Drawing, crop zoom, marks, overlays and the two viewer files, run inside
// a fresh emulated PC on picture files in a temporary directory.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "common/wpc.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "picview/dump_files.h"
#include "picview/overlay.h"
#include "picview/render.h"
#include "picview/viewer.h"
#include "tests/picview/viewer_fixture.h"
#include "tests/support/run.h"

namespace pvtest {
namespace {

class RenderTest : public ViewerTest {
 protected:
  // A picture of `w` x `h` with a diagonal grey ramp, and the viewer's
  // state as start-up leaves it on the given station.
  void open_viewer(const StationRecord& record, int16_t w, int16_t h) {
    name_ = dir_.file("PIC");
    WpcHeader hdr;
    hdr.width = w;
    hdr.height = h;
    hdr.rpm = 120;
    // A marker in a field that the viewer does not use in these tests: wherever the header is
    // rewritten, it must come back unchanged.
    hdr.reserved4 = 0x1234;
    uint8_t bytes[kWpcHeaderBytes];
    wpc_encode(hdr, bytes);
    std::string file(reinterpret_cast<char*>(bytes), kWpcHeaderBytes);
    // Grey (x + y) / 16, starting again after 15, with the left pixel of each pair in the low
    // nibble. Equal greys lie on diagonals, so a view shifted in either direction changes the
    // picture.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; x += 2)
        file.push_back(char(((x + y) / 16 & 15) | ((x + 1 + y) / 16 & 15) << 4));
    testsupport::write_file(name_ + ".WPC", file);
    // vw keeps a pointer into name_, not a copy. That is why the name is a member and no local
    // variable of this function.
    vw.fax_name = name_.c_str();
    std::snprintf(vw.pic_path, sizeof vw.pic_path, "%s.WPC", name_.c_str());
    vw.config = record;
    vw.header = hdr;
    vw.view_w = w;
    vw.view_h = h;
    // The station record must be in vw.config before the display is set up from it. A test may
    // call open_viewer again: the picture file is overwritten and the state set anew for the next
    // station.
    vw.saved_mode = display_init(vw.config);
    overlay_start();
    ASSERT_TRUE(allocate_line_buffer());
  }

  // Reads the file and not vw.header, so a test sees whether a change was really written to disk.
  WpcHeader file_header() {
    std::string bytes = testsupport::read_file(name_ + ".WPC");
    WpcHeader h;
    wpc_decode(reinterpret_cast<const uint8_t*>(bytes.data()), h);
    return h;
  }

  testsupport::TempDir dir_;
  std::string name_;
};

TEST_F(RenderTest, FitOfTheWorkedExample) {
  ViewFit f = fit_view(1810, 1200, 640, 480);
  EXPECT_FLOAT_EQ(f.aspect, 1.0666667f);
  EXPECT_FLOAT_EQ(f.scale, 2.828125f);
  EXPECT_EQ(f.nx, 640);
  EXPECT_EQ(f.ny, 397);
  ViewFit tall = fit_view(400, 1200, 640, 480);  // height limits the fit
  EXPECT_LT(tall.nx, 640);
  EXPECT_LE(tall.ny, 480);
  EXPECT_GE(tall.ny, 479);
}

TEST_F(RenderTest, StoreFrameOfTheWholeScreenGivesTheCropOfTheWholePicture) {
  open_viewer(station(1, 1, 0x2E, 640, 480), 1810, 1200);
  redraw_scaled();
  EXPECT_EQ(vw.rows_drawn, 397);
  store_frame();
  WpcHeader h = file_header();
  EXPECT_EQ(h.crop_x0, 0);
  EXPECT_EQ(h.crop_y0, 0);
  // The last screen column starts at trunc(639 x 2.828125) = 1807, so the frame ends short of the
  // picture's last column, 1809.
  EXPECT_EQ(h.crop_x1, 1807);
  // The screen's last row lies past the picture's last line (trunc(479 x
  // 3.0166668) = 1444): the header keeps the last line.
  EXPECT_EQ(h.crop_y1, 1199);
  EXPECT_EQ(h.reserved4, 0x1234);
}

TEST(ScaleTables, EntriesStayWithin16BitsAndBoxesKeepTheirSize) {
  struct Case {
    const char* what;
    int view_w, view_h;
  } cases[] = {
      {"32766 x 2", 32766, 2},        // the starts pass 32767 within the table
      {"4 x 32767", 4, 32767},        // a narrow picture claiming the largest height
      {"32766 x 26000", 32766, 26000},
      {"1810 x 1200", 1810, 1200},
  };
  static int16_t col[2501], row[2501], count[2501];
  for (const Case& c : cases) {
    ViewFit f = fit_view(c.view_w, c.view_h, 640, 480);
    // The tables must reach a little beyond the fitted size. For 32766 x 2 the scale is about
    // 51.2, so entry 641 would be near 32817, more than an int16_t can hold.
    const int n = std::max(f.nx, f.ny) + 2;
    build_scale_tables(f.scale, f.aspect, n, col, row, count);
    const double step = double(f.scale) * double(f.aspect);
    for (int i = 0; i < n; ++i) {
      // An entry that wrapped past 32767 would be negative in an int16_t, so testing the sign is
      // enough to find it.
      ASSERT_GE(col[i], 0) << c.what << " column " << i;
      ASSERT_GE(row[i], 0) << c.what << " row " << i;
      // A box covers the picture lines from the start of one screen row to the start of the next.
      // With a step near 3.017 that is mostly 3 lines and now and then 4. When a view is enlarged
      // the step is below 1 and the difference can be 0, but at least one line must still be
      // taken.
      const int box = int(std::trunc((i + 1) * step) - std::trunc(i * step));
      ASSERT_EQ(count[i], std::max(box, 1)) << c.what << " box " << i;
    }
    EXPECT_LE(col[n], 32767) << c.what;
  }
}

TEST_F(RenderTest, AHugeClaimedHeightIsDrawnFromTheLinesPresent) {
  open_viewer(station(1, 1, 0x2E, 640, 480), 32766, 2);
  // Only the state in memory is changed; the file still holds 2 lines. The drawing must therefore
  // cope with reaching the end of the file long before the claimed height.
  vw.header.height = vw.view_h = 32767;
  redraw_scaled();  // 2 lines are nowhere near a screen row of 64 lines
  EXPECT_EQ(screen().rgb[0], 0u);
}

TEST_F(RenderTest, StoredMarksAndFrameAreAlwaysPictureCoordinates) {
  // 4 x 32767: 64 picture pixels per screen pixel, so the whole-screen
  // frame reaches column 40896 of a picture 4 columns wide.
  open_viewer(station(1, 1, 0x2E, 640, 480), 4, 32767);
  redraw_scaled();
  store_frame();
  store_mark();
  WpcHeader h = file_header();
  EXPECT_EQ(h.crop_x0, 0);
  // Column 3 is the picture's last; the frame's right edge far beyond it is pulled back to it. The
  // mark's column is limited the same way below.
  EXPECT_EQ(h.crop_x1, 3);
  const double step = double(vw.scale) * double(vw.aspect);
  // The expected lines come from the scale and aspect the viewer really uses, so float rounding is
  // the same on both sides. 479 * 68.26 is about 32698, still inside the picture, so the height is
  // not cut here.
  EXPECT_EQ(h.crop_y1, int(std::trunc(479 * step)));
  EXPECT_EQ(h.mark_x, 3);
  EXPECT_EQ(h.mark_y, int(std::trunc(120 * step)));
  // One to one on a picture narrower and shorter than the screen.
  open_viewer(station(1, 1, 0x2E, 640, 480), 400, 300);
  redraw_one_to_one();
  store_frame();
  h = file_header();
  // The screen frame ends at (639, 479), but the picture is 400 x 300, so the stored corner is its
  // last pixel.
  EXPECT_EQ(h.crop_x1, 399);
  EXPECT_EQ(h.crop_y1, 299);
  EXPECT_EQ(h.reserved4, 0x1234);
}

TEST_F(RenderTest, ZoomOrdersTheCropRewritesTheHeaderAndViewsIt) {
  open_viewer(station(1, 1, 0x2E, 640, 480), 800, 600);
  // The columns are stored the wrong way round and the rows in order, so the test covers a pair
  // that must be swapped and one that must not.
  vw.header.crop_x0 = 300;
  vw.header.crop_x1 = 100;
  vw.header.crop_y0 = 50;
  vw.header.crop_y1 = 250;
  zoom_to_crop();
  WpcHeader h = file_header();
  EXPECT_EQ(h.crop_x0, 100);
  EXPECT_EQ(h.crop_x1, 300);
  EXPECT_EQ(vw.view_x0, 100);
  // The width is the difference of the two edges, 300 - 100, without counting the last column as
  // well.
  EXPECT_EQ(vw.view_w, 200);
  EXPECT_EQ(vw.view_y0, 50);
  EXPECT_EQ(vw.view_h, 200);
  // The first screen pixel shows picture column 100 of line 50 (an
  // enlarged view repeats it): grey (100 + 50) / 16 = 9, DAC 36, 8-bit 146.
  pc::video::Screen s = screen();
  EXPECT_EQ(s.rgb[0], 0x929292u);
  // Undoing the zoom clears the crop in the file too and returns the view to the full width.
  reset_crop();
  EXPECT_EQ(file_header().crop_x1, 0);
  EXPECT_EQ(vw.view_w, 800);
}

// open_viewer sets no crop. Without this rule a zoom would make a view of zero width and height.
TEST_F(RenderTest, AllZeroCropDoesNothing) {
  open_viewer(station(0, 0, 0x13, 320, 200), 640, 400);
  redraw_scaled();
  pc::video::Screen before = screen();
  zoom_to_crop();
  EXPECT_TRUE(screen() == before);
  EXPECT_EQ(vw.view_w, 640);
}

TEST_F(RenderTest, EscStopsADrawingBetweenBlocks) {
  open_viewer(station(1, 1, 0x2E, 640, 480), 640, 480);
  // A BIOS key word: scan code 1 in the high byte, character 27 in the low byte. The key waits in
  // the buffer before the drawing starts, so the first poll between blocks finds it.
  machine().bios().push_key(0x011B);
  redraw_scaled();
  pc::video::Screen s = screen();
  EXPECT_EQ(s.rgb[size_t(479) * 640 + 639], 0u) << "rows after the Esc stay black";
}

class RealtimeRenderTest : public RenderTest {
 protected:
  pc::ClockMode clock_mode() const override { return pc::ClockMode::realtime; }
};

// In a realtime run a drawing polls the keys between blocks without
// waiting: the host clock here moves 1 ms each time it is read, so a drawing
// that slept 10 ms on each of its 19 blocks would see 190 ms pass.
TEST_F(RealtimeRenderTest, ADrawingDoesNotWaitBetweenItsBlocks) {
  pc::VTime clock = 0;
  machine().set_time_source([&clock] { return clock += pc::seconds_to_units(0.001); });
  open_viewer(station(1, 1, 0x2E, 640, 480), 1810, 1200);
  pc::VTime start = machine().now();
  redraw_scaled();
  // Each reading of the clock costs 1 ms, so the limit leaves room for about 50 of them, more than
  // two a block, yet far less than 190 ms of waiting.
  EXPECT_LT(pc::units_to_seconds(machine().now() - start), 0.05);
  EXPECT_EQ(vw.rows_drawn, 397) << "the whole picture is drawn";
}

TEST_F(RenderTest, CrossAndFrameLeaveThePictureAsBefore) {
  open_viewer(station(1, 5, 0x5F, 640, 480), 1810, 1200);
  redraw_scaled();
  // Overlays are drawn by XOR, so drawing one again at the same place removes it. After all the
  // moves the screen can equal this copy only if each step erased the overlay where it last stood.
  pc::video::Screen before = screen();
  toggle_cross();
  EXPECT_FALSE(screen() == before);
  move_cross(5, 3);
  move_cross(-64, 0);
  // Only one overlay is visible at a time: showing the frame takes the cross away first, and the
  // other way round.
  toggle_frame();
  EXPECT_FALSE(vw.cross_shown);
  resize_frame(-20);
  move_frame(10, 10);
  toggle_cross();  // hides the frame, shows the cross
  EXPECT_TRUE(vw.cross_shown);
  EXPECT_FALSE(vw.frame_shown);
  toggle_cross();
  EXPECT_TRUE(screen() == before);
}

TEST_F(RenderTest, CrossAndFrameMovesAreRefusedWholeAtTheEdges) {
  open_viewer(station(1, 1, 0x2E, 640, 480), 640, 480);
  vw.cross_x = 5;
  vw.cross_y = 5;
  toggle_cross();
  move_cross(-1, 0);
  EXPECT_EQ(vw.cross_x, 4);
  vw.cross_x = 40;
  move_cross(-64, 0);
  // 40 - 64 lies off the screen. The cross stays where it is and is not moved to the edge.
  EXPECT_EQ(vw.cross_x, 40);
  resize_frame(20);
  EXPECT_FLOAT_EQ(vw.frame_right, 639.0f) << "PgUp at the whole screen";
  resize_frame(-20);
  // The change of 20 applies to the width, 10 at each side. The height changes by three quarters
  // of it, 15, which puts the top at 7.5.
  EXPECT_FLOAT_EQ(vw.frame_left, 10.0f);
  EXPECT_FLOAT_EQ(vw.frame_right, 629.0f);
  EXPECT_FLOAT_EQ(vw.frame_top, 7.5f);
  vw.frame_left = 100;
  vw.frame_right = 120;
  // The frame is 20 wide, so taking away 20 would leave nothing; the call changes none of it.
  resize_frame(-20);
  EXPECT_FLOAT_EQ(vw.frame_right, 120.0f) << "a frame below 10 pixels";
}

TEST_F(RenderTest, ScreenDumpSizes) {
  struct Case {
    StationRecord record;
    int16_t pic_w, pic_h;
    uintmax_t bytes;
  } cases[] = {
      {station(1, 1, 0x2E, 640, 480), 1810, 1200, 56 + 254080},
      {station(0, 0, 0x13, 320, 200), 1810, 1200, 56 + 65536},
      {station(2, 0, 0x12, 640, 480), 1810, 1200, 56 + 4 * 80 * 397},
      {station(4, 0, 0, 720, 348), 1810, 1200, 56 + 32768},
  };
  // The 56 bytes in front are 8 bytes and 16 palette entries of 3. Super-VGA stores a byte per
  // pixel for the drawn rows, 640 * 397 = 254080. Planar screens store four planes of 80 bytes a
  // row, and the other two classes a fixed block of memory whatever the picture's height.
  for (const Case& c : cases) {
    open_viewer(c.record, c.pic_w, c.pic_h);
    redraw_scaled();
    toggle_cross();
    save_screen_dump();
    std::string dump = testsupport::read_file(name_ + ".PIC");
    EXPECT_EQ(dump.size(), c.bytes) << "class " << c.record.adapter_class;
    EXPECT_EQ(uint8_t(dump[2]) | uint8_t(dump[3]) << 8, disp_w);
    // Entry 15 starts at offset 8 + 45 = 53 and holds the 6-bit level 15 * 4 = 60.
    EXPECT_EQ(uint8_t(dump[8 + 3 * 15]), 60) << "grey ramp entry 15";
    if (c.record.adapter_class == 1) {
      // Last pixel of row 396 and a cross pixel (overlay colour 16..31).
      pc::video::Screen s = screen();
      size_t last = size_t(396) * 640 + 639;
      // Shifting the 8-bit blue level right by 2 gives back the DAC level, four times the grey.
      // Grey 9 shows as 146, and 146 >> 2 = 36 = 9 * 4.
      EXPECT_EQ(uint8_t(dump[56 + last]) * 4u, (s.rgb[last] & 0xFF) >> 2) << "grey index against the blue level";
      // A pixel on the cross's horizontal arm, 3 to the right of the centre. XOR with 31 turns a
      // grey g into 31 - g, which is between 16 and 31.
      size_t cross = size_t(vw.cross_y) * 640 + vw.cross_x + 3;
      EXPECT_GE(uint8_t(dump[56 + cross]), 16);
    }
  }
}

TEST_F(RenderTest, KeyTablesByShiftAndCtrl) {
  // Keys without a character arrive as 256 plus their BIOS scan code: Left is 256 + 75 = 331. The
  // shift value holds the BIOS flag bits, where 1 and 2 are the two Shift keys and 4 is Ctrl.
  constexpr uint16_t kNone = 0, kShift = 0x01, kCtrl = 0x04;
  enum Shown { nothing, cross, frame };
  struct Case {
    uint16_t code, shift;
    Shown before;
    int cross_dx;  // the cross's move, when shown afterwards
    Shown after;
    bool exits, menu;
  } cases[] = {
      {331, kNone, cross, -1, cross, false, false},            // Left
      {331, kShift, cross, -10, cross, false, false},          // Shift-Left
      {371, kCtrl, cross, -64, cross, false, false},           // Ctrl-Left
      {371, kCtrl, frame, 0, frame, false, false},             // Ctrl-Left moves no frame
      {371, kCtrl | kShift, cross, 0, cross, false, false},    // not in Table B
      {341, kShift, cross, 0, cross, false, false},            // Shift-F2: nothing
      {539, kNone, frame, 0, cross, false, false},             // Esc: frame to cross
      {317, kNone, cross, 0, frame, false, false},             // F3: cross to frame
      {324, kNone, nothing, 0, nothing, true, true},           // F10
      {349, kShift, nothing, 0, nothing, true, false},         // Shift-F10
  };
  open_viewer(station(1, 1, 0x2E, 640, 480), 1810, 1200);
  redraw_scaled();
  for (const Case& c : cases) {
    // Each case starts from the same state. The overlay left by the case before is hidden before
    // the cross's position is set, because the XOR that removes it must hit the place where it was
    // drawn.
    if (vw.cross_shown) toggle_cross();
    if (vw.frame_shown) toggle_frame();
    vw.cross_x = 200;
    vw.cross_y = 100;
    if (c.before == cross) toggle_cross();
    if (c.before == frame) toggle_frame();
    // No key in the table may move the frame, so its left edge must be the same afterwards in each
    // case.
    float left = vw.frame_left;
    bool menu = false;
    bool exits = dispatch_key(c.code, c.shift, menu);
    Shown after = vw.cross_shown ? cross : vw.frame_shown ? frame : nothing;
    EXPECT_EQ(after, c.after) << "code " << c.code << " shift " << c.shift;
    EXPECT_EQ(vw.cross_x, 200 + c.cross_dx) << "code " << c.code << " shift " << c.shift;
    EXPECT_EQ(vw.frame_left, left) << "code " << c.code << " shift " << c.shift;
    EXPECT_EQ(exits, c.exits) << "code " << c.code;
    EXPECT_EQ(menu, c.menu) << "code " << c.code;
  }
  // F1's code with Shift held stores no mark.
  bool menu = false;
  dispatch_key(315, kShift, menu);
  EXPECT_EQ(file_header().mark_x, 0);
  // The cross is still at column 200 from the last case of the table. It is hidden at this point,
  // and the mark is stored all the same.
  dispatch_key(315, kNone, menu);
  EXPECT_EQ(file_header().mark_x, 565);  // trunc(200 x 2.828125)
}

TEST_F(RenderTest, ColourFileChangesThePaletteUntilShiftF4OrTheNextDrawing) {
  open_viewer(station(1, 1, 0x2E, 640, 480), 640, 480);
  redraw_scaled();
  testsupport::write_file(name_ + "COL.PAR", "col 15 63 63 0\nCOL 16 0 63 0\nPAL 3 1 2 3\nCOL 3 10 20 30\n");
  // The name is passed without .PAR, although the file has it. In the file, the PAL line must have
  // no effect, and the keyword counts in small letters too.
  load_colour_file((name_ + "COL").c_str());
  using pc::vga::Rgb6;
  EXPECT_EQ(card().palette().dac(15), (Rgb6{63, 63, 0}));
  EXPECT_EQ(card().palette().dac(3), (Rgb6{10, 20, 30}));
  // Entry 16 belongs to the overlay colours and keeps its red.
  EXPECT_EQ(card().palette().dac(16), (Rgb6{63, 0, 0})) << "index 16 is no picture grey";
  bool menu = false;
  dispatch_key(343, 0x02, menu);  // Shift-F4
  EXPECT_EQ(card().palette().dac(15), (Rgb6{60, 60, 60}));
  // Loaded a second time because Shift-F4 has just undone it; otherwise the drawing would have
  // nothing to replace.
  load_colour_file((name_ + "COL").c_str());
  redraw_scaled();
  EXPECT_EQ(card().palette().dac(3), (Rgb6{12, 12, 12})) << "a drawing loads the grey ramp";
  // A missing file ends the program. In the emulated PC that is an exception, so the test can
  // catch it.
  EXPECT_THROW(load_colour_file((name_ + "NONE").c_str()), pc::ProgramEnd);
}

TEST(Summary, LineOfTheHeaderInLocalTime) {
  const char* tz = std::getenv("TZ");
  // A copy is needed, since setenv may change or release the text that getenv points to.
  std::string saved = tz ? tz : "";
  setenv("TZ", "UTC", 1);
  // The C library takes over a changed TZ only when told to, hence tzset after each change.
  tzset();
  char line[128];
  format_summary(line, sizeof line, 1810, 1200, 120, 699631509);
  EXPECT_STREQ(line, "1810 x 1200   120 rpm  Dienstag, 03.03.1992  14:05:09\n");
  // Time 0 is a valid date and not treated as missing. Shorter numbers are padded on the left, so
  // the columns line up.
  format_summary(line, sizeof line, 800, 600, 60, 0);
  EXPECT_STREQ(line, " 800 x  600    60 rpm  Donnerstag, 01.01.1970  00:00:00\n");
  // A TZ that was not set is removed again and not set to an empty text, which would mean a
  // different thing to the C library.
  if (tz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(ColourFile, LinesThatChangeAnEntryAndLinesThatDoNot) {
  // 93 characters, beyond the limit of 79. The string must outlive the table below, which holds a
  // pointer into it.
  const std::string long_keyword = "COL" + std::string(90, 'X') + " 3 1 2 3\n";
  struct Case {
    const char* line;
    bool used;
    int index, red, green, blue;
  } cases[] = {
      {"col 15 63 63 0\n", true, 15, 63, 63, 0},
      {"Colour 3 1 2 3\n", true, 3, 1, 2, 3},
      {"COL 16 0 63 0\n", false, 0, 0, 0, 0},
      {"PAL 3 1 2 3\n", false, 0, 0, 0, 0},
      {"COL -1 1 2 3\n", false, 0, 0, 0, 0},
      {"COL 4 1 2\n", false, 0, 0, 0, 0},
      {"COL 5 x 2 3\n", true, 5, 0, 2, 3},
      // A word over 79 characters is cut, and what is cut off is no word.
      {long_keyword.c_str(), true, 3, 1, 2, 3},
  };
  // A keyword counts when it begins with COL in any case, so Colour is accepted. A missing number
  // makes the line useless, while a word in place of a number is read as 0.
  for (const Case& c : cases) {
    int index = 0, red = 0, green = 0, blue = 0;
    EXPECT_EQ(parse_colour_line(c.line, index, red, green, blue), c.used) << c.line;
    // For a line that is not used the numbers mean nothing, so only the return value is checked.
    if (c.used) {
      EXPECT_EQ(std::tie(index, red, green, blue), std::tie(c.index, c.red, c.green, c.blue)) << c.line;
    }
  }
}

}  // namespace
}  // namespace pvtest
