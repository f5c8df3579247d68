// Pictures from files: PNG, JPEG and BMP, told apart by their first bytes, drawn into the frame
// buffer Image at their own size or fitted into a box.
//
// Unlike the older drawing calls, positions and sizes here are int: a picture may start left of
// or above the frame (negative x or y) and is clipped at all four edges of the logical picture.
// Every pixel goes through the frame buffer's rotation. A picture with transparency (PNG alpha,
// a palette's or a colour's tRNS entry) is blended over what the frame holds.
//
// Each call decodes the whole file before it draws anything: where the file is missing,
// unreadable, no picture, truncated or corrupt, or larger than the bounds below, it prints one
// line saying why, draws nothing and returns -1. On success it returns 0, also where the
// picture lies wholly outside the frame.
//
// Bounds against hostile files: a file of at most 64 MiB, a picture of at most 16384 pixels on
// either side and 16,777,216 (4096 x 4096) pixels in all, so that the decoded picture never
// takes more than 64 MiB.
#pragma once

#include "board/export.h"

// Draws the picture at its size with its top-left corner at (x, y).
LCDHAT_API int Gui_show_image(const char *path, int x, int y);

// Draws the picture scaled to fit the box of width x height pixels whose top-left corner is at
// (x, y), keeping its aspect, centred in the box: shrunk by averaging the source pixels that
// each box pixel covers (as Pillow's Image.BOX), grown with bilinear interpolation (as Pillow's
// Image.BILINEAR). The rest of the box keeps what the frame held. A box less than one pixel wide
// or high is refused.
LCDHAT_API int Gui_show_image_fit(const char *path, int x, int y, int width, int height);
