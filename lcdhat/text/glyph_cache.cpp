// The bounded cache of rendered glyphs, and the rendering itself: FreeType's default load flags
// and hinting, anti-aliased (the normal render mode), as Pillow's ImageFont renders in mode "L".
#include "lcdhat/text/glyph_cache.h"

#include <cstdint>
#include <cstring>
#include <functional>

#include FT_OUTLINE_H

namespace lcdhat::text {
namespace {

// Whether an outline's pixels, as FreeType would render them, stay within max_glyph_pixels.
bool within_bound(const FT_Outline &outline) {
    FT_BBox box{};
    FT_Outline_Get_CBox(&outline, &box);
    // In 1/64 pixel; a pixel more on each side for the rounding outwards.
    const std::int64_t w = (std::int64_t{box.xMax} - box.xMin) / 64 + 2;
    const std::int64_t h = (std::int64_t{box.yMax} - box.yMin) / 64 + 2;
    return w * h <= static_cast<std::int64_t>(max_glyph_pixels);
}

// Renders a glyph of the face at its active size; false where FreeType cannot, or where the
// glyph would cover more than max_glyph_pixels.
bool render(FT_Face face, unsigned glyph, Glyph_Bitmap &out) {
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) {
        return false;
    }
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && !within_bound(slot->outline)) {
        return false;
    }
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
        return false;
    }
    const FT_Bitmap &bitmap = slot->bitmap;
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.width = static_cast<int>(bitmap.width);
    out.rows = static_cast<int>(bitmap.rows);
    out.coverage.assign(static_cast<std::size_t>(out.width) * out.rows, 0);
    // A glyph of rows without width (or the reverse) has no pixel to copy, and FreeType gives
    // it no buffer: nothing to read.
    if (out.coverage.empty()) {
        return true;
    }
    if (bitmap.buffer == nullptr) {
        return false;
    }
    for (int r = 0; r < out.rows; ++r) {
        const unsigned char *row = bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
        std::uint8_t *to = out.coverage.data() + static_cast<std::size_t>(r) * out.width;
        switch (bitmap.pixel_mode) {
            case FT_PIXEL_MODE_GRAY:
                std::memcpy(to, row, static_cast<std::size_t>(out.width));
                break;
            case FT_PIXEL_MODE_MONO:  // a font's own bitmap strike: one bit a pixel
                for (int c = 0; c < out.width; ++c) {
                    to[c] = (row[c / 8] & (0x80 >> (c % 8))) != 0 ? 255 : 0;
                }
                break;
            case FT_PIXEL_MODE_BGRA:  // a colour glyph (emoji): its opacity is the coverage
                for (int c = 0; c < out.width; ++c) {
                    to[c] = row[4 * c + 3];
                }
                break;
            default:
                return false;
        }
    }
    return true;
}

}  // namespace

std::size_t Glyph_Cache::Key_Hash::operator()(const Key &k) const {
    // Mixed in 64 bits and folded to size_t, which is 32 bits wide on armhf.
    const std::uint64_t h = (k.face * 0xC2B2AE3D27D4EB4FULL) ^
                            (std::uint64_t{k.glyph} * 0x9E3779B97F4A7C15ULL) ^
                            (static_cast<std::uint64_t>(k.pixel_size) << 40);
    return static_cast<std::size_t>(h ^ (h >> 32));
}

std::shared_ptr<const Glyph_Bitmap> Glyph_Cache::get(FT_Face face, std::uint64_t face_serial,
                                                     int pixel_size, unsigned glyph) {
    const Key key{face_serial, pixel_size, glyph};
    if (const auto hit = index_.find(key); hit != index_.end()) {
        entries_.splice(entries_.begin(), entries_, hit->second);
        return hit->second->bitmap;
    }
    auto bitmap = std::make_shared<Glyph_Bitmap>();
    ++renders_;
    if (!render(face, glyph, *bitmap)) {
        return nullptr;
    }
    const std::size_t cost = bitmap->coverage.size() + overhead;
    while (!entries_.empty() && bytes_ + cost > budget_) {
        const Entry &last = entries_.back();
        bytes_ -= last.bitmap->coverage.size() + overhead;
        index_.erase(last.key);
        entries_.pop_back();
    }
    // A glyph larger than the whole budget is still drawn: it stays until the next one comes.
    entries_.push_front(Entry{key, bitmap});
    index_.emplace(key, entries_.begin());
    bytes_ += cost;
    return bitmap;
}

}  // namespace lcdhat::text
