// The frame buffer Image seen as a core canvas: a view of its pixel array in the panel's byte
// order, with its rotation and its logical picture as the clip, for the drawing calls that the
// core draws for (TrueType text, pictures).
#pragma once

#include <algorithm>
#include <span>

#include "gui/lcd_gui.h"
#include "lcdhat/canvas.h"

namespace gui {

inline lcdhat::Wire_Canvas image_canvas() {
    lcdhat::Wire_Canvas canvas =
        lcdhat::Wire_Canvas::view(std::span<std::uint16_t, lcdhat::panel_pixels>{Image.buf,
                                                                                lcdhat::panel_pixels});
    canvas.set_rotation(lcdhat::rotation_for_raster_turns(Image.rotate));
    canvas.set_clip({0, 0, std::min<int>(Image.width, raster_width),
                     std::min<int>(Image.height, raster_height)});
    return canvas;
}

}  // namespace gui
