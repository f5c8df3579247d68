// The rendered glyphs of the TrueType text, kept so that text drawn again is not rendered again:
// bounded by the bytes it holds, the least recently used glyph going first.
//
// Thread-safety: none inside; the Font_Library's lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace lcdhat::text {

// The most pixels a glyph may cover, 4096 x 4096: about sixteen ems at the largest pixel size
// (lcdhat::max_pixel_size). Only a damaged or hostile font has a larger glyph, which FreeType
// would render into up to a gigabyte; it is not drawn.
inline constexpr std::size_t max_glyph_pixels = std::size_t{1} << 24;

// A glyph's coverage, 0 (none) to 255 (full), row by row, and where it lies from the pen: its
// left column right of it and its top row above the baseline, as FreeType gives them.
struct Glyph_Bitmap {
    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<std::uint8_t> coverage;  // rows * width
};

class Glyph_Cache {
public:
    explicit Glyph_Cache(std::size_t budget_bytes) : budget_{budget_bytes} {}

    // The glyph of the face (whose active size is pixel_size; face_serial tells faces apart for
    // as long as the library lives, also where a closed face's memory is reused) rendered as
    // Pillow renders it, from the cache or rendered now; null where FreeType cannot render it.
    // The bitmap stays valid for as long as the caller holds it.
    std::shared_ptr<const Glyph_Bitmap> get(FT_Face face, std::uint64_t face_serial, int pixel_size,
                                            unsigned glyph);

    std::size_t bytes() const { return bytes_; }
    std::size_t size() const { return entries_.size(); }
    std::size_t renders() const { return renders_; }  // glyphs rendered so far

private:
    struct Key {
        std::uint64_t face;
        int pixel_size;
        unsigned glyph;
        bool operator==(const Key &) const = default;
    };
    struct Key_Hash {
        std::size_t operator()(const Key &k) const;
    };
    struct Entry {
        Key key;
        std::shared_ptr<const Glyph_Bitmap> bitmap;
    };
    // What an entry costs beyond its pixels: the node, the index slot and the bitmap record.
    static constexpr std::size_t overhead = 128;

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::size_t renders_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<Key, std::list<Entry>::iterator, Key_Hash> index_;
};

}  // namespace lcdhat::text
