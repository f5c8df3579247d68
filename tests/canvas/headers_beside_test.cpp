// The drawing headers all together after Xlib's, SDL's and Python's (each alone after them is
// compiled beside this file): the core's names and theirs side by side in one program.
// GoogleTest itself names a type None, which Xlib's macro would break: it comes first.
#include <gtest/gtest.h>

#include <Python.h>
#include <SDL2/SDL.h>
#include <X11/Xlib.h>

#include "lcdhat/bitmap_font.h"
#include "lcdhat/canvas.h"
#include "lcdhat/error.h"
#include "lcdhat/file.h"
#include "lcdhat/geometry.h"
#include "lcdhat/picture.h"
#include "lcdhat/pixels.h"
#include "lcdhat/text.h"
#include "lcdhat/utf8.h"

namespace {

TEST(HeadersBeside, XlibSdlAndPythonNamesStayTheirs) {
    // Xlib's macros and types are untouched by the core's headers.
    static_assert(None == 0L && True == 1 && False == 0);
    Display *display = nullptr;
    Status status = 0;
    SDL_Rect sdl{1, 2, 3, 4};
    // And the core's names mean what they mean.
    lcdhat::Canvas canvas;
    canvas.set_rotation(lcdhat::Rotation::half);
    canvas.fill_rect({sdl.x, sdl.y, sdl.w, sdl.h}, lcdhat::rgb565(255, 255, 255));
    EXPECT_EQ(canvas.pixel(1, 2), 0xFFFF);
    EXPECT_EQ(canvas.damage(), (lcdhat::Rect{1, 2, 3, 4}));
    EXPECT_EQ(display, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lcdhat::errc_name(lcdhat::Errc::busy), "busy");
}

}  // namespace
