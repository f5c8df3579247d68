// The frame buffer Image seen as a core canvas: a view of its pixel array in the panel's byte
// order, with its rotation, for the drawing calls that draw through the core.
//
// image_canvas() clips to the logical picture (positions 0 to width - 1 and 0 to height - 1):
// the TrueType text and the pictures. pixel_writer_canvas() clips to what Gui_set_pix writes
// without a message, which by its greater-than test includes the column x = width and the row
// y = height where they lie inside the raster: the older drawing calls where they
// draw through the canvas, which they do only for what Gui_set_pix would write.
//
// Thread-safety: as Image itself, none: one thread draws at a time.
#pragma once

#include <algorithm>
#include <span>

#include "gui/lcd_gui.h"
#include "lcdhat/canvas.h"

namespace gui {

inline lcdhat::Wire_Canvas image_view(int width, int height) {
    lcdhat::Wire_Canvas canvas = lcdhat::Wire_Canvas::view(
        std::span<std::uint16_t, lcdhat::panel_pixels>{Image.buf, lcdhat::panel_pixels});
    canvas.set_rotation(lcdhat::rotation_for_raster_turns(Image.rotate));
    canvas.set_clip(
        {0, 0, std::min<int>(width, raster_width), std::min<int>(height, raster_height)});
    return canvas;
}

inline lcdhat::Wire_Canvas image_canvas() {
    return image_view(Image.width, Image.height);
}

inline lcdhat::Wire_Canvas pixel_writer_canvas() {
    return image_view(Image.width + 1, Image.height + 1);
}

}  // namespace gui
