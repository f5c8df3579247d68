// Inside a Font_Library: its lock and everything that the lock guards (lcdhat/text.h).
//
// Thread-safety: every call takes mutex_ for all it does with the faces, the fontconfig
// configuration, the glyph cache and the kept lines; `shortcuts` is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <hb.h>

#include "lcdhat/text.h"
#include "lcdhat/text/faces.h"
#include "lcdhat/text/glyph_cache.h"

namespace lcdhat::text {

// A glyph of a laid-out line: the face it comes from (an index into the line's faces), its
// glyph index, and its origin from the line's start on the baseline, in pixels, y downwards.
struct Placed {
    std::uint32_t face;
    unsigned glyph;
    std::int64_t x, y;
};

struct Line {
    std::vector<std::shared_ptr<Face>> faces;  // [0]: the font's own; held for the call
    std::vector<Placed> glyphs;
    std::int64_t advance = 0;  // in pixels
    int ascent = 0, descent = 0;
};

class Engine {
public:
    explicit Engine(const Font_Library::Limits &limits)
        : faces_{limits.open_faces, limits.font_file_bytes}, cache_{limits.glyph_cache_bytes} {}
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    static Result<Font> load(const std::shared_ptr<Engine> &self, std::string_view name,
                             bool by_name);
    static Result<Text_Size> measure(std::string_view utf8, const Font &font, int pixel_size);
    static Result<Text_Coverage> coverage(std::string_view utf8, const Font &font, int pixel_size,
                                          int x, int y, Rect clip);

    std::size_t open_faces() const;
    std::size_t glyphs_rendered() const;
    // Off: every line is laid out by Raqm, none by HarfBuzz alone or from the lines kept.
    std::atomic<bool> shortcuts{true};

private:
    Result<Line> lay_out(std::string_view utf8, const Face_Key &key, int pixel_size);
    bool shape_plain(const std::u32string &text, hb_script_t script, hb_font_t *font, Line &line);
    Result<void> shape_with_raqm(std::string_view utf8, const std::u32string &text, int pixel_size,
                                 Line &line);
    bool kept_line(std::string_view utf8, int pixel_size, Line &line);

    // The lines Raqm shaped last, kept as the screen that draws them again every second will
    // ask for them again: Raqm reads the font's layout tables anew for every line, which costs
    // tens of microseconds. Deliberately small: a screen has a few such lines.
    struct Kept_Line {
        static constexpr std::size_t kept = 32;
        static constexpr std::size_t longest_kept = 256;  // bytes of text
        std::vector<Face_Key> faces;
        std::vector<std::uint64_t> serials;  // of the faces as they were open then
        int pixel_size;
        std::string text;
        std::vector<Placed> glyphs;
        std::int64_t advance;
    };

    mutable std::mutex mutex_;
    Faces faces_;
    Font_Config config_;
    Glyph_Cache cache_;
    std::list<Kept_Line> kept_;      // most recently used first
    hb_buffer_t *buffer_ = nullptr;  // kept: its arrays are reused
};

}  // namespace lcdhat::text
