// Font faces: FreeType's library, faces opened from their files' bytes and checked, the bounded
// set of open faces, and fontconfig's lookups of a font by name and of a fallback for a character.
#include "lcdhat/text/faces.h"

#include <hb-ft.h>
#include FT_SIZES_H
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "lcdhat/file.h"

namespace lcdhat::text {
namespace {

struct Pattern_Free {
    void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, Pattern_Free>;

std::string string_of(const FcPattern *pattern, const char *object, int n = 0) {
    FcChar8 *value = nullptr;
    if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || value == nullptr) {
        return {};
    }
    return reinterpret_cast<const char *>(value);
}

bool same_name(std::string_view a, const std::string &b) {
    return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8 *>(std::string(a).c_str()),
                              reinterpret_cast<const FcChar8 *>(b.c_str())) == 0;
}

// The names that stand for a kind of font rather than a family: fontconfig maps them to the
// installed family it prefers, so any match answers them.
bool generic_family(const std::string &family) {
    constexpr std::array<std::string_view, 11> generic{
        "sans-serif", "sans",      "serif", "monospace", "mono",    "cursive",
        "fantasy",    "system-ui", "emoji", "math",      "fangsong"};
    return std::any_of(generic.begin(), generic.end(),
                       [&family](std::string_view g) { return same_name(g, family); });
}

bool same_family(const FcPattern *font, const std::string &family) {
    for (int n = 0;; ++n) {
        const std::string name = string_of(font, FC_FAMILY, n);
        if (name.empty()) {
            return false;
        }
        if (same_name(name, family)) {
            return true;
        }
    }
}

// Why a face cannot be drawn with, or "" where it can. FreeType opens many a damaged font
// without complaint and then draws nothing, or nonsense, with it; Pillow refuses such fonts.
std::string impossible(FT_Face face, const std::string &file) {
    if (face->num_glyphs < 1) {
        return file + " is damaged: it has no glyphs";
    }
    if (face->units_per_EM < 16 || face->units_per_EM > 16384) {
        return file + " is damaged: its em of " + std::to_string(face->units_per_EM) +
               " units is outside 16 to 16384";
    }
    if (face->ascender < 0 || face->descender > 0 || face->ascender - face->descender <= 0 ||
        face->ascender - face->descender > 8 * face->units_per_EM) {
        return file + " is damaged: its ascent " + std::to_string(face->ascender) +
               " and descent " + std::to_string(face->descender) + " are impossible";
    }
    // The glyphs of the first characters the font maps (spaces aside) must hold an outline: a
    // font whose glyph table was wiped maps every character to an empty glyph.
    constexpr int probed = 64;
    FT_UInt glyph = 0;
    FT_ULong c = FT_Get_First_Char(face, &glyph);
    for (int n = 0; glyph != 0 && n < probed; c = FT_Get_Next_Char(face, c, &glyph)) {
        if (c <= 0x20 || c == 0xA0 || (c >= 0x2000 && c <= 0x200F) || c == 0x3000) {
            continue;
        }
        ++n;
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) ==
                0 &&
            face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_contours > 0) {
            return "";
        }
    }
    return file + " is damaged: its glyphs hold no outlines";
}

}  // namespace

Library::Library() {
    if (FT_Init_FreeType(&lib_) != 0) {
        lib_ = nullptr;
    }
}

Library::~Library() {
    if (lib_ != nullptr) {
        FT_Done_FreeType(lib_);
    }
}

Result<std::shared_ptr<Face>> Face::open(std::shared_ptr<const Library> library,
                                         const Face_Key &key, std::size_t max_file_bytes,
                                         std::uint64_t serial) {
    if (library->get() == nullptr) {
        return fail(Errc::unsupported, "FreeType cannot start");
    }
    Result<std::vector<std::uint8_t>> bytes = read_file(key.file, max_file_bytes);
    if (!bytes) {
        if (bytes.error().code == Errc::bad_format) {
            return fail(Errc::bad_format, key.file + " is not a file");
        }
        return fail(bytes.error().code, "cannot open " + key.file + ": " + bytes.error().message);
    }
    std::shared_ptr<Face> face{new Face{std::move(library), std::move(*bytes), key, serial}};
    const FT_Error error =
        FT_New_Memory_Face(face->library_->get(), face->bytes_.data(),
                           static_cast<FT_Long>(face->bytes_.size()), key.index, &face->face_);
    // From memory, a file too short for any font's header ends the drivers' reads instead of
    // being unknown to them, as it is when FreeType reads the file itself.
    if (error == FT_Err_Unknown_File_Format ||
        (error == FT_Err_Invalid_Stream_Operation && face->bytes_.size() < 256)) {
        face->face_ = nullptr;
        return fail(Errc::bad_format, key.file + " is not a font file");
    }
    if (error != 0) {
        face->face_ = nullptr;
        return fail(Errc::bad_format, "cannot read the font " + key.file + " (FreeType error " +
                                          std::to_string(error) + ")");
    }
    if (!FT_IS_SCALABLE(face->face_)) {
        return fail(Errc::unsupported, key.file +
                                           " is a bitmap font; only outline (TrueType, "
                                           "OpenType) fonts can be scaled");
    }
    if (const std::string why = impossible(face->face_, key.file); !why.empty()) {
        return fail(Errc::bad_format, why);
    }
    return face;
}

Face::~Face() {
    for (const Size &s : sizes_) {
        hb_font_destroy(s.shaper);
    }
    if (face_ != nullptr) {
        FT_Done_Face(face_);  // frees its sizes too
    }
}

FT_Face Face::at_size(int pixel_size) {
    const auto found = std::find_if(sizes_.begin(), sizes_.end(), [pixel_size](const Size &s) {
        return s.pixel_size == pixel_size;
    });
    if (found != sizes_.end()) {
        std::rotate(found, found + 1, sizes_.end());
        if (face_->size != sizes_.back().size && FT_Activate_Size(sizes_.back().size) != 0) {
            return nullptr;
        }
        return face_;
    }
    FT_Size size = nullptr;
    if (FT_New_Size(face_, &size) != 0) {
        return nullptr;
    }
    // Pillow sets the size the same way: the em is pixel_size pixels, wide and high.
    if (FT_Activate_Size(size) != 0 ||
        FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixel_size)) != 0) {
        FT_Done_Size(size);
        if (!sizes_.empty()) {
            FT_Activate_Size(sizes_.back().size);
        }
        return nullptr;
    }
    if (sizes_.size() == kept_sizes) {
        FT_Done_Size(sizes_.front().size);  // not the active one, which is the new size
        hb_font_destroy(sizes_.front().shaper);
        sizes_.erase(sizes_.begin());
    }
    sizes_.push_back({pixel_size, size, nullptr});
    return face_;
}

hb_font_t *Face::shaper() {
    if (sizes_.empty() || face_->size != sizes_.back().size) {
        return nullptr;
    }
    // Made as Raqm makes its fonts, with HarfBuzz's own load flags (no hinting: advances in
    // fractions of a pixel), so that both lay a line out alike. It reads the size and its
    // advances through the face, whose active size must then be this one.
    hb_font_t *&shaper = sizes_.back().shaper;
    if (shaper == nullptr) {
        shaper = hb_ft_font_create_referenced(face_);
    }
    return shaper;
}

int Face::reach() const {
    const FT_BBox &box = face_->bbox;
    const FT_Long far = std::max({std::labs(box.xMin), std::labs(box.xMax), std::labs(box.yMin),
                                  std::labs(box.yMax), static_cast<FT_Long>(face_->units_per_EM)});
    const FT_Size_Metrics &m = face_->size->metrics;
    const FT_Long scaled = FT_MulFix(far, std::max(m.x_scale, m.y_scale)) >> 6;
    // A pixel or two more for hinting, which may move an outline's edges.
    return static_cast<int>(std::min<FT_Long>(scaled, 1 << 24)) + 2;
}

Result<std::shared_ptr<Face>> Faces::get(const Face_Key &key) {
    const auto found = std::find_if(open_.begin(), open_.end(),
                                    [&key](const auto &face) { return face->key() == key; });
    if (found != open_.end()) {
        open_.splice(open_.begin(), open_, found);
        return open_.front();
    }
    Result<std::shared_ptr<Face>> face = Face::open(library_, key, max_file_bytes_, next_serial_++);
    if (!face) {
        return face;
    }
    open_.push_front(*face);
    while (open_.size() > bound_) {
        open_.pop_back();  // closed once its last holder lets it go
    }
    return face;
}

std::shared_ptr<Face> Faces::find_open(const Face_Key &key) const {
    const auto found = std::find_if(open_.begin(), open_.end(),
                                    [&key](const auto &face) { return face->key() == key; });
    return found != open_.end() ? *found : nullptr;
}

Font_Config::~Font_Config() {
    if (sans_ != nullptr) {
        FcFontSetDestroy(sans_);
    }
    if (config_ != nullptr) {
        FcConfigDestroy(config_);
    }
}

FcConfig *Font_Config::config(std::string &why) {
    if (!loaded_) {
        loaded_ = true;
        config_ = FcInitLoadConfigAndFonts();
    }
    if (config_ == nullptr) {
        why = "fontconfig cannot load its configuration";
    }
    return config_;
}

Result<Face_Key> Font_Config::find_by_name(const std::string &name) {
    std::string why;
    FcConfig *fc = config(why);
    if (fc == nullptr) {
        return fail(Errc::unsupported, why);
    }
    const Pattern pattern{FcNameParse(reinterpret_cast<const FcChar8 *>(name.c_str()))};
    if (pattern == nullptr) {
        return fail(Errc::invalid_argument,
                    "\"" + name + "\" is not a font name fontconfig understands");
    }
    const std::string family = string_of(pattern.get(), FC_FAMILY);
    FcConfigSubstitute(fc, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const Pattern font{FcFontMatch(fc, pattern.get(), &result)};
    // fontconfig always answers with the nearest font it has; a family that is not installed
    // would silently come out as another one.
    if (font == nullptr || result != FcResultMatch ||
        (!family.empty() && !generic_family(family) && !same_family(font.get(), family))) {
        return fail(Errc::not_found, "no font named \"" + name + "\" is installed");
    }
    Face_Key key{string_of(font.get(), FC_FILE), 0};
    int face_index = 0;
    FcPatternGetInteger(font.get(), FC_INDEX, 0, &face_index);
    key.index = face_index;
    if (key.file.empty()) {
        return fail(Errc::not_found, "fontconfig names no file for \"" + name + "\"");
    }
    return key;
}

std::optional<Face_Key> Font_Config::fallback_for(char32_t character, Faces &faces) {
    // fontconfig's fonts for sans-serif in its order of preference, each adding characters the
    // ones before it lack; read once.
    if (!sans_read_) {
        sans_read_ = true;
        std::string why;
        if (FcConfig *fc = config(why); fc != nullptr) {
            const Pattern pattern{FcNameParse(reinterpret_cast<const FcChar8 *>("sans-serif"))};
            FcConfigSubstitute(fc, pattern.get(), FcMatchPattern);
            FcDefaultSubstitute(pattern.get());
            FcResult result = FcResultNoMatch;
            sans_ = FcFontSort(fc, pattern.get(), FcTrue, nullptr, &result);
        }
    }
    // Deliberately bounded: a text of random characters must not grow it for ever, and looking
    // one up again costs a walk over the charsets only.
    constexpr std::size_t remembered = 4096;
    if (const auto hit = found_.find(character); hit != found_.end()) {
        return hit->second;
    }
    std::optional<Face_Key> chosen;
    for (int i = 0; sans_ != nullptr && i < sans_->nfont && !chosen; ++i) {
        FcCharSet *charset = nullptr;
        if (FcPatternGetCharSet(sans_->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch ||
            !FcCharSetHasChar(charset, character)) {
            continue;
        }
        int face_index = 0;
        FcPatternGetInteger(sans_->fonts[i], FC_INDEX, 0, &face_index);
        const Face_Key key{string_of(sans_->fonts[i], FC_FILE), face_index};
        const Result<std::shared_ptr<Face>> candidate = faces.get(key);
        if (candidate && FT_Get_Char_Index((*candidate)->face(), character) != 0) {
            chosen = key;
        }
    }
    if (found_.size() == remembered) {
        found_.clear();
    }
    found_.emplace(character, chosen);
    return chosen;
}

}  // namespace lcdhat::text
