// The built-in bitmap fonts as the core's Bitmap_Font, over the font tables of fonts/.
#include "lcdhat/bitmap_font.h"

#include "fonts/fonts.h"

namespace lcdhat {

const Bitmap_Font &font16() {
    static const Bitmap_Font font{Font16_Table, Font16.width, Font16.height};
    return font;
}

const Bitmap_Font &font24() {
    static const Bitmap_Font font{Font24_Table, Font24.width, Font24.height};
    return font;
}

}  // namespace lcdhat
