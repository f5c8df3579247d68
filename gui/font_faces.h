// The font faces behind Gui_Font: FreeType's library, each font file opened once, its sizes, and
// the fonts that fontconfig names or finds for a character the face lacks.
//
// The drawing layer is single-threaded, and so is all of this.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

namespace gui::truetype {

// One face of one font file, opened once for the whole process, with a size object for each of
// the last few pixel sizes it was used at (setting a size runs the font's hinting set-up, so
// switching back and forth between sizes must not redo it), and for each a HarfBuzz font, made
// once: making one reads the font's layout tables anew, which costs more than shaping a line.
class Face {
public:
    Face(FT_Face face, std::string file) : face_{face}, file_{std::move(file)} {}
    ~Face();
    Face(const Face &) = delete;
    Face &operator=(const Face &) = delete;

    // The face at this pixel size (its active size), or nullptr where FreeType refuses it.
    FT_Face at_size(int pixel_size);
    // HarfBuzz's font of the face at the size that at_size made active last, or nullptr.
    hb_font_t *shaper();
    FT_Face face() const { return face_; }
    const std::string &file() const { return file_; }

private:
    static constexpr std::size_t kept_sizes = 8;  // a screen uses two or three
    FT_Face face_;
    std::string file_;
    struct Size {
        int pixel_size;
        FT_Size size;
        hb_font_t *shaper;  // made on first use
    };
    std::vector<Size> sizes_;  // most recently used last
};

// The face at index in the file, opened the first time it is asked for and kept; nullptr, with
// why set to a reason a person can act on, where it cannot be opened.
Face *open_face(const std::string &file, long index, std::string &why);

// Where fontconfig finds the font of a name such as "DejaVu Sans:bold" or "monospace": true
// with the file and face index, or false with why set.
bool find_by_name(const std::string &name, std::string &file, long &index, std::string &why);

// An installed face that has the character, the first in fontconfig's order for sans-serif, or
// nullptr where none has it. Remembered per character.
Face *fallback_for(char32_t character);

}  // namespace gui::truetype
