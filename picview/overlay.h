// The cross cursor and the zoom frame, drawn by toggling pixels so that a
// second drawing restores the picture, and the marks they store in the
// picture header.
#pragma once

// The start of a view on the screen just set up: the frame round the whole
// screen, the cross a quarter in, neither shown.
void overlay_start();
void xor_line(int x0, int y0, int x1, int y1);
void draw_cross();
void draw_frame();
void toggle_cross();
void toggle_frame();
void move_cross(int dx, int dy);
void move_frame(int dx, int dy);
void resize_frame(int d);
void frame_home();
// The picture header, with the marks and the crop rectangle, written back
// to the picture file (fatal when that fails).
void write_header();
void store_mark();
void store_frame();
