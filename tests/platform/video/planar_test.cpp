// The graphics controller's write modes, function select, bit mask, read
// map and latches over the four planes.
#include <gtest/gtest.h>

#include "platform/video/vga_planar.h"

namespace {

using namespace pc::vga;

TEST(PlanarWriteMode2, ColourGoesToTheMaskedPixelOnlyAndXorInverts) {
  VgaPlanar v;
  v.reset(true);
  v.set_gc(kGcMode, 0x02);
  v.set_gc(kGcBitMask, 0x10);  // pixel 3 of the byte
  v.read(100);
  v.write(100, 0x0B);
  for (int bit = 0; bit < 8; ++bit) EXPECT_EQ(v.colour(100, bit), bit == 4 ? 0x0B : 0) << "bit " << bit;
  v.set_gc(kGcBitMask, 0x30);
  v.set_gc(kGcDataRotate, 0x18);
  v.read(100);
  v.write(100, 0x0F);
  EXPECT_EQ(v.colour(100, 4), 0x04);
  EXPECT_EQ(v.colour(100, 5), 0x0F);
  EXPECT_EQ(v.colour(100, 3), 0x00);
}

TEST(PlanarWrite, WithoutALatchLoadTheUnmaskedPixelsTakeStaleLatches) {
  VgaPlanar v;
  v.reset(true);
  v.set_gc(kGcMode, 0x02);
  v.set_gc(kGcBitMask, 0x01);
  v.read(0);
  v.write(0, 0x0F);
  v.read(0);
  // No read at offset 1: the latches still hold byte 0's planes.
  v.set_gc(kGcBitMask, 0x80);
  v.write(1, 0x03);
  EXPECT_EQ(v.colour(1, 0), 0x0F);
  EXPECT_EQ(v.colour(1, 7), 0x03);
}

TEST(PlanarRead, ReadMapSelectsThePlaneAndMapMaskLimitsWrites) {
  VgaPlanar v;
  v.reset(true);
  v.set_map_mask(0x04);
  v.write(7, 0xA5);  // write mode 0, replace, bit mask FF
  v.set_map_mask(0x0F);
  for (uint8_t p = 0; p < 4; ++p) {
    v.set_gc(kGcReadMap, p);
    EXPECT_EQ(v.read(7), p == 2 ? 0xA5 : 0x00) << "plane " << int(p);
  }
}

TEST(PlanarWriteMode0, SetResetAndAndOrFunctions) {
  VgaPlanar v;
  v.reset(true);
  v.set_gc(kGcEnableSetReset, 0x0F);
  v.set_gc(kGcSetReset, 0x09);
  v.write(3, 0x00);
  EXPECT_EQ(v.colour(3, 0), 0x09);
  v.set_gc(kGcEnableSetReset, 0x00);
  v.set_gc(kGcDataRotate, 0x08);  // AND
  v.read(3);
  v.write(3, 0x0F);
  EXPECT_EQ(v.colour(3, 0), 0x09);
  EXPECT_EQ(v.colour(3, 7), 0x00);
  v.set_gc(kGcDataRotate, 0x10);  // OR
  v.read(3);
  v.write(3, 0x80);
  EXPECT_EQ(v.colour(3, 7), 0x0F);
}

}  // namespace
