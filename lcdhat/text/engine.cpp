// TrueType text: a text is decoded, each character given to the font or a fallback font that has
// it, shaped by Raqm (HarfBuzz and FriBiDi, as Pillow lays text out; a plain left-to-right line
// by HarfBuzz directly, with the same result, which spares Raqm's making of a HarfBuzz font for
// every line), its visible glyphs taken from the glyph cache and combined into one coverage mask.
#include "lcdhat/text/engine.h"

#include <hb-ft.h>
#include <raqm.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "lcdhat/utf8.h"

namespace lcdhat {
namespace text {
namespace {

// 26.6 fixed point, FreeType's and Raqm's unit: 64 to the pixel, rounded to the nearest pixel.
// Positions and advances are 64-bit: a long text at a large size must not overflow, also where
// long has 32 bits.
constexpr std::int64_t whole_pixels(std::int64_t value) {
    return (value + 32) >> 6;
}

// An advance as an int; deliberately saturated, for a text longer than two billion pixels.
int pixels(std::int64_t advance) {
    return static_cast<int>(std::min<std::int64_t>(advance, std::numeric_limits<int>::max()));
}

struct Raqm_Free {
    void operator()(raqm_t *rq) const { raqm_destroy(rq); }
};

// Whether the text is one run that HarfBuzz alone shapes as Raqm would: every character in
// the face, none that needs the bidirectional algorithm (only left-to-right scripts and
// neutrals, no controls, bidi marks or invisible characters), and at most one script besides
// the common and inherited characters. Raqm makes that text one run, left to right, in that
// script, shaped with the default language and features, which is what shape_plain does with
// the face's lasting HarfBuzz font. Sets the script.
bool one_plain_run(const std::u32string &text, FT_Face face, hb_script_t &script) {
    const auto plain = [](char32_t c) {
        return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x0590 && c != 0xAD && c != 0x34F) ||
               (c >= 0x1D00 && c < 0x2000) || (c >= 0x2010 && c < 0x2028) ||
               (c >= 0x2030 && c < 0x205F) || (c >= 0x2070 && c < 0x2C00);
    };
    hb_unicode_funcs_t *unicode = hb_unicode_funcs_get_default();
    script = HB_SCRIPT_COMMON;
    for (const char32_t c : text) {
        if (!plain(c) || FT_Get_Char_Index(face, c) == 0) {
            return false;
        }
        const hb_script_t s = hb_unicode_script(unicode, c);
        if (s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == script) {
            continue;
        }
        if (script != HB_SCRIPT_COMMON) {
            return false;
        }
        script = s;
    }
    return true;
}

Result<void> checked(std::string_view utf8, int pixel_size) {
    if (utf8.size() > max_text_bytes) {
        return fail(Errc::too_large,
                    "text longer than " + std::to_string(max_text_bytes) + " bytes");
    }
    if (pixel_size < min_pixel_size || pixel_size > max_pixel_size) {
        return fail(Errc::invalid_argument, "pixel size " + std::to_string(pixel_size) +
                                                " is outside " + std::to_string(min_pixel_size) +
                                                " to " + std::to_string(max_pixel_size));
    }
    return {};
}

Error cannot_size(const Face &face, int pixel_size) {
    return Error{Errc::unsupported,
                 face.file() + " cannot be set to " + std::to_string(pixel_size) + " pixels"};
}

}  // namespace

Engine::~Engine() {
    if (buffer_ != nullptr) {
        hb_buffer_destroy(buffer_);
    }
}

std::size_t Engine::open_faces() const {
    const std::lock_guard lock{mutex_};
    return faces_.open_count();
}

std::size_t Engine::glyphs_rendered() const {
    const std::lock_guard lock{mutex_};
    return cache_.renders();
}

Result<Font> Engine::load(const std::shared_ptr<Engine> &self, std::string_view name,
                          bool by_name) {
    const std::string text{name};
    if (text.empty()) {
        return fail(Errc::invalid_argument, "no font named (an empty name)");
    }
    struct stat st {};
    const bool is_path =
        !by_name && (::stat(text.c_str(), &st) == 0 || text.find('/') != std::string::npos);
    const std::lock_guard lock{self->mutex_};
    Face_Key key{text, 0};
    if (!is_path) {
        Result<Face_Key> found = self->config_.find_by_name(text);
        if (!found) {
            return std::unexpected(std::move(found.error()));
        }
        key = std::move(*found);
    }
    Result<std::shared_ptr<Face>> face = self->faces_.get(key);
    if (!face) {
        return std::unexpected(std::move(face.error()));
    }
    return Font{self, std::make_shared<const Face_Key>(std::move(key))};
}

bool Engine::shape_plain(const std::u32string &text, hb_script_t script, hb_font_t *font,
                         Line &line) {
    if (buffer_ == nullptr) {
        buffer_ = hb_buffer_create();
    }
    hb_buffer_reset(buffer_);
    hb_buffer_add_utf32(buffer_, reinterpret_cast<const std::uint32_t *>(text.data()),
                        static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_set_direction(buffer_, HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer_, script);
    hb_buffer_set_language(buffer_, hb_language_get_default());
    hb_buffer_set_flags(buffer_,
                        static_cast<hb_buffer_flags_t>(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT));
    hb_shape(font, buffer_, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buffer_, &count);
    const hb_glyph_position_t *position = hb_buffer_get_glyph_positions(buffer_, &count);
    if (!hb_buffer_allocation_successful(buffer_)) {
        return false;
    }
    line.glyphs.reserve(count);
    std::int64_t x = 0, y = 0;
    for (unsigned i = 0; i < count; ++i) {
        line.glyphs.push_back(Placed{0, info[i].codepoint, whole_pixels(x + position[i].x_offset),
                                     -whole_pixels(y + position[i].y_offset)});
        x += position[i].x_advance;
        y += position[i].y_advance;
    }
    line.advance = whole_pixels(x);
    return true;
}

bool Engine::kept_line(std::string_view utf8, int pixel_size, Line &line) {
    const Face_Key &primary = line.faces[0]->key();
    const auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const Kept_Line &k) {
        return k.faces[0] == primary && k.pixel_size == pixel_size && k.text == utf8;
    });
    if (kept == kept_.end()) {
        return false;
    }
    // The glyphs are the faces' as they were open then: a face closed and opened again since
    // may be another file's by now.
    std::vector<std::shared_ptr<Face>> faces{line.faces[0]};
    for (std::size_t i = 0; i < kept->faces.size(); ++i) {
        std::shared_ptr<Face> face = i == 0 ? line.faces[0] : faces_.find_open(kept->faces[i]);
        if (face == nullptr || face->serial() != kept->serials[i] ||
            face->at_size(pixel_size) == nullptr) {
            kept_.erase(kept);
            return false;
        }
        if (i > 0) {
            faces.push_back(std::move(face));
        }
    }
    kept_.splice(kept_.begin(), kept_, kept);
    line.faces = std::move(faces);
    line.glyphs = kept->glyphs;
    line.advance = kept->advance;
    return true;
}

// Shapes the text with Raqm, each character the font lacks from its fallback face, or takes the
// line from those Raqm shaped last.
Result<void> Engine::shape_with_raqm(std::string_view utf8, const std::u32string &text,
                                     int pixel_size, Line &line) {
    if (shortcuts && kept_line(utf8, pixel_size, line)) {
        return {};
    }
    FT_Face primary = line.faces[0]->face();  // at the size, set by lay_out
    const std::unique_ptr<raqm_t, Raqm_Free> rq{raqm_create()};
    if (rq == nullptr ||
        !raqm_set_text(rq.get(), reinterpret_cast<const std::uint32_t *>(text.data()),
                       text.size()) ||
        !raqm_set_freetype_face(rq.get(), primary) ||
        !raqm_set_par_direction(rq.get(), RAQM_DIRECTION_DEFAULT)) {
        return fail(Errc::unsupported, "cannot lay out the text");
    }
    // The characters the font lacks, in runs of one fallback face each.
    for (std::size_t i = 0; i < text.size();) {
        std::optional<Face_Key> fallback;
        if (FT_Get_Char_Index(primary, text[i]) == 0) {
            fallback = config_.fallback_for(text[i], faces_);
        }
        std::size_t end = i + 1;
        if (fallback) {
            while (end < text.size() && FT_Get_Char_Index(primary, text[end]) == 0 &&
                   config_.fallback_for(text[end], faces_) == fallback) {
                ++end;
            }
            Result<std::shared_ptr<Face>> face = faces_.get(*fallback);
            if (face && (*face)->at_size(pixel_size) != nullptr) {
                raqm_set_freetype_face_range(rq.get(), (*face)->face(), i, end - i);
                if (std::find(line.faces.begin(), line.faces.end(), *face) == line.faces.end()) {
                    line.faces.push_back(*face);
                }
            }
        }
        i = end;
    }
    if (!raqm_layout(rq.get())) {
        return fail(Errc::unsupported, "cannot lay out the text");
    }
    std::size_t count = 0;
    const raqm_glyph_t *glyphs = raqm_get_glyphs(rq.get(), &count);
    line.glyphs.reserve(count);
    std::int64_t x = 0, y = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const raqm_glyph_t &g = glyphs[i];
        std::uint32_t face = 0;
        while (face < line.faces.size() && line.faces[face]->face() != g.ftface) {
            ++face;
        }
        if (face == line.faces.size()) {
            face = 0;  // not expected: Raqm hands back the faces it was given
        }
        line.glyphs.push_back(
            Placed{face, g.index, whole_pixels(x + g.x_offset), -whole_pixels(y + g.y_offset)});
        x += g.x_advance;
        y += g.y_advance;
    }
    line.advance = whole_pixels(x);
    if (shortcuts && utf8.size() <= Kept_Line::longest_kept) {
        Kept_Line k{{}, {}, pixel_size, std::string{utf8}, line.glyphs, line.advance};
        for (const auto &f : line.faces) {
            k.faces.push_back(f->key());
            k.serials.push_back(f->serial());
        }
        kept_.push_front(std::move(k));
        if (kept_.size() > Kept_Line::kept) {
            kept_.pop_back();
        }
    }
    return {};
}

// Lays the text out on one line in the font at the size.
Result<Line> Engine::lay_out(std::string_view utf8, const Face_Key &key, int pixel_size) {
    Result<std::shared_ptr<Face>> face = faces_.get(key);
    if (!face) {
        return std::unexpected(std::move(face.error()));
    }
    Line line;
    line.faces.push_back(*face);
    FT_Face primary = (*face)->at_size(pixel_size);
    if (primary == nullptr) {
        return std::unexpected(cannot_size(**face, pixel_size));
    }
    line.ascent = static_cast<int>(whole_pixels(primary->size->metrics.ascender));
    line.descent = static_cast<int>(-whole_pixels(primary->size->metrics.descender));
    const std::u32string text = utf8::decode(utf8);
    if (text.empty()) {
        return line;
    }
    hb_script_t script = HB_SCRIPT_COMMON;
    hb_font_t *shaper = (*face)->shaper();
    if (shortcuts && shaper != nullptr && one_plain_run(text, primary, script)) {
        if (!shape_plain(text, script, shaper, line)) {
            return fail(Errc::unsupported, "cannot lay out the text (out of memory)");
        }
        return line;
    }
    if (Result<void> shaped = shape_with_raqm(utf8, text, pixel_size, line); !shaped) {
        return std::unexpected(std::move(shaped.error()));
    }
    return line;
}

Result<Text_Size> Engine::measure(std::string_view utf8, const Font &font, int pixel_size) {
    if (Result<void> ok = checked(utf8, pixel_size); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    Engine &self = *font.engine_;
    const std::lock_guard lock{self.mutex_};
    Result<Line> line = self.lay_out(utf8, *font.key_, pixel_size);
    if (!line) {
        return std::unexpected(std::move(line.error()));
    }
    return Text_Size{pixels(line->advance), line->ascent, line->descent};
}

Result<Text_Coverage> Engine::coverage(std::string_view utf8, const Font &font, int pixel_size,
                                       int x, int y, Rect clip) {
    if (Result<void> ok = checked(utf8, pixel_size); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    Engine &self = *font.engine_;
    const std::lock_guard lock{self.mutex_};
    Result<Line> laid = self.lay_out(utf8, *font.key_, pixel_size);
    if (!laid) {
        return std::unexpected(std::move(laid.error()));
    }
    const Line &line = *laid;
    Text_Coverage out;
    out.advance = pixels(line.advance);
    if (clip.empty()) {
        return out;
    }
    // How far each face's glyphs may reach from their origins: a glyph that cannot reach the
    // clip is not rendered.
    std::vector<int> reach;
    for (const auto &face : line.faces) {
        reach.push_back(face->reach());
    }
    struct Visible {
        std::shared_ptr<const Glyph_Bitmap> glyph;
        std::int64_t gx, gy;
    };
    std::vector<Visible> visible;
    const std::int64_t baseline = std::int64_t{y} + line.ascent;
    Rect area{};
    for (const Placed &p : line.glyphs) {
        const std::int64_t ox = x + p.x, oy = baseline + p.y;
        const int r = reach[p.face];
        if (ox + r <= clip.x || ox - r >= clip.right() || oy + r <= clip.y ||
            oy - r >= clip.bottom()) {
            continue;
        }
        const Face &face = *line.faces[p.face];
        std::shared_ptr<const Glyph_Bitmap> glyph =
            self.cache_.get(face.face(), face.serial(), pixel_size, p.glyph);
        if (glyph == nullptr) {
            continue;
        }
        const std::int64_t gx = ox + glyph->left, gy = oy - glyph->top;
        const auto clamp = [](std::int64_t v, int lo, int hi) {
            return static_cast<int>(std::clamp<std::int64_t>(v, lo, hi));
        };
        const int l = clamp(gx, clip.x, clip.right()), t = clamp(gy, clip.y, clip.bottom());
        const int rt = clamp(gx + glyph->width, clip.x, clip.right());
        const int b = clamp(gy + glyph->rows, clip.y, clip.bottom());
        if (l < rt && t < b) {
            area = unite(area, Rect{l, t, rt - l, b - t});
            visible.push_back({std::move(glyph), gx, gy});
        }
    }
    if (area.empty()) {
        return out;
    }
    // The glyphs combined by taking the greater coverage where they overlap, as Pillow builds
    // its mask, so that overlapping glyphs are blended into the frame once.
    out.area = area;
    out.alpha.assign(static_cast<std::size_t>(area.w) * area.h, 0);
    for (const Visible &v : visible) {
        const Glyph_Bitmap &g = *v.glyph;
        const int l = static_cast<int>(std::max<std::int64_t>(v.gx, area.x));
        const int t = static_cast<int>(std::max<std::int64_t>(v.gy, area.y));
        const int r = static_cast<int>(std::min<std::int64_t>(v.gx + g.width, area.right()));
        const int b = static_cast<int>(std::min<std::int64_t>(v.gy + g.rows, area.bottom()));
        for (int row = t; row < b; ++row) {
            const std::uint8_t *from = g.coverage.data() +
                                       static_cast<std::size_t>(row - v.gy) * g.width +
                                       static_cast<std::size_t>(l - v.gx);
            std::uint8_t *to =
                out.alpha.data() + static_cast<std::size_t>(row - area.y) * area.w + (l - area.x);
            for (int k = 0; k < r - l; ++k) {
                to[k] = std::max(to[k], from[k]);
            }
        }
    }
    return out;
}

}  // namespace text

std::string_view Font::file() const {
    return key_->file;
}

long Font::face_index() const {
    return key_->index;
}

bool Font::same_face(const Font &other) const {
    return engine_ == other.engine_ && *key_ == *other.key_;
}

Font_Library::Font_Library() : Font_Library(Limits{}) {}

Font_Library::Font_Library(Limits limits) : engine_{std::make_shared<text::Engine>(limits)} {}

Result<Font> Font_Library::load(std::string_view path_or_family) const {
    return text::Engine::load(engine_, path_or_family, false);
}

Result<Font> Font_Library::default_font() const {
    return text::Engine::load(engine_, "sans-serif", true);
}

void Font_Library::use_shortcuts(bool on) {
    engine_->shortcuts = on;
}

std::size_t Font_Library::open_faces() const {
    return engine_->open_faces();
}

std::size_t Font_Library::glyphs_rendered() const {
    return engine_->glyphs_rendered();
}

Result<Text_Size> measure_text(std::string_view utf8, const Font &font, int pixel_size) {
    return text::Engine::measure(utf8, font, pixel_size);
}

Result<Text_Coverage> text_coverage(std::string_view utf8, const Font &font, int pixel_size, int x,
                                    int y, Rect clip) {
    return text::Engine::coverage(utf8, font, pixel_size, x, y, clip);
}

}  // namespace lcdhat
