// Font faces: FreeType's library, the registry of opened faces and their sizes, and fontconfig's
// lookups of a font by name and of a fallback font for a character.
#include "gui/font_faces.h"

#include <fontconfig/fontconfig.h>
#include <hb-ft.h>
#include FT_SIZES_H
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace gui::truetype {
namespace {

// FreeType's library for the whole process, created on first use. Its faces are never closed
// while the process runs (fonts stay loaded, as Gui_load_font promises), so it is not freed.
FT_Library library(std::string &why) {
    static FT_Library lib = nullptr;
    static FT_Error error = [] { return FT_Init_FreeType(&lib); }();
    if (error != 0) {
        why = "FreeType cannot start (error " + std::to_string(error) + ")";
        return nullptr;
    }
    return lib;
}

// fontconfig's configuration with the installed fonts, loaded on first use (this reads its
// caches, some milliseconds), or nullptr. Freed when the process ends, after what was found
// through it (made later, so destroyed earlier): fontconfig does not free all of it otherwise.
FcConfig *fontconfig(std::string &why) {
    struct Config_Free {
        void operator()(FcConfig *c) const { FcConfigDestroy(c); }
    };
    static const std::unique_ptr<FcConfig, Config_Free> config{FcInitLoadConfigAndFonts()};
    if (config == nullptr) {
        why = "fontconfig cannot load its configuration";
    }
    return config.get();
}

struct PatternFree {
    void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;
struct FontSetFree {
    void operator()(FcFontSet *s) const { FcFontSetDestroy(s); }
};
using FontSet = std::unique_ptr<FcFontSet, FontSetFree>;

std::string string_of(const FcPattern *pattern, const char *object, int n = 0) {
    FcChar8 *value = nullptr;
    if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || value == nullptr) {
        return {};
    }
    return reinterpret_cast<const char *>(value);
}

// The names that stand for a kind of font rather than a family: fontconfig maps them to the
// installed family it prefers, so any match answers them.
bool generic_family(std::string_view family) {
    constexpr std::array<std::string_view, 11> generic{
        "sans-serif", "sans",      "serif", "monospace", "mono",    "cursive",
        "fantasy",    "system-ui", "emoji", "math",      "fangsong"};
    return std::any_of(generic.begin(), generic.end(), [family](std::string_view g) {
        return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8 *>(g.data()),
                                  reinterpret_cast<const FcChar8 *>(std::string(family).c_str())) ==
               0;
    });
}

bool same_family(const FcPattern *font, const std::string &family) {
    for (int n = 0;; ++n) {
        const std::string name = string_of(font, FC_FAMILY, n);
        if (name.empty()) {
            return false;
        }
        if (FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8 *>(name.c_str()),
                               reinterpret_cast<const FcChar8 *>(family.c_str())) == 0) {
            return true;
        }
    }
}

}  // namespace

Face::~Face() {
    for (const Size &s : sizes_) {
        hb_font_destroy(s.shaper);
    }
    FT_Done_Face(face_);  // frees its sizes too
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

Face *open_face(const std::string &file, long index, std::string &why) {
    static std::map<std::pair<std::string, long>, std::unique_ptr<Face>> faces;
    const auto key = std::make_pair(file, index);
    if (const auto found = faces.find(key); found != faces.end()) {
        return found->second.get();
    }
    FT_Library lib = library(why);
    if (lib == nullptr) {
        return nullptr;
    }
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        why = "cannot open " + file + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        why = file + " is not a file";
        return nullptr;
    }
    // FreeType says only that it cannot open a file; the system says why.
    if (::access(file.c_str(), R_OK) != 0) {
        why = "cannot open " + file + ": " + std::strerror(errno);
        return nullptr;
    }
    FT_Face face = nullptr;
    const FT_Error error = FT_New_Face(lib, file.c_str(), index, &face);
    if (error == FT_Err_Unknown_File_Format) {
        why = file + " is not a font file";
        return nullptr;
    }
    if (error != 0) {
        why = "cannot read the font " + file + " (FreeType error " + std::to_string(error) + ")";
        return nullptr;
    }
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        why = file + " is a bitmap font; only outline (TrueType, OpenType) fonts can be scaled";
        return nullptr;
    }
    auto &slot = faces[key];
    slot = std::make_unique<Face>(face, file);
    return slot.get();
}

bool find_by_name(const std::string &name, std::string &file, long &index, std::string &why) {
    FcConfig *config = fontconfig(why);
    if (config == nullptr) {
        return false;
    }
    const Pattern pattern{FcNameParse(reinterpret_cast<const FcChar8 *>(name.c_str()))};
    if (pattern == nullptr) {
        why = "\"" + name + "\" is not a font name fontconfig understands";
        return false;
    }
    const std::string family = string_of(pattern.get(), FC_FAMILY);
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const Pattern font{FcFontMatch(config, pattern.get(), &result)};
    // fontconfig always answers with the nearest font it has; a family that is not installed
    // would silently come out as another one.
    if (font == nullptr || result != FcResultMatch ||
        (!family.empty() && !generic_family(family) && !same_family(font.get(), family))) {
        why = "no font named \"" + name + "\" is installed";
        return false;
    }
    file = string_of(font.get(), FC_FILE);
    int face_index = 0;
    FcPatternGetInteger(font.get(), FC_INDEX, 0, &face_index);
    index = face_index;
    if (file.empty()) {
        why = "fontconfig names no file for \"" + name + "\"";
        return false;
    }
    return true;
}

Face *fallback_for(char32_t character) {
    // fontconfig's fonts for sans-serif in its order of preference, each adding characters the
    // ones before it lack; read once.
    static const FontSet fonts = [] {
        std::string why;
        FcConfig *config = fontconfig(why);
        if (config == nullptr) {
            return FontSet{};
        }
        const Pattern pattern{FcNameParse(reinterpret_cast<const FcChar8 *>("sans-serif"))};
        FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        return FontSet{FcFontSort(config, pattern.get(), FcTrue, nullptr, &result)};
    }();
    // What was found for each character. Deliberately bounded: a text of random characters must
    // not grow it for ever, and looking one up again costs a walk over the charsets only.
    static std::unordered_map<char32_t, Face *> found;
    constexpr std::size_t remembered = 4096;
    if (const auto hit = found.find(character); hit != found.end()) {
        return hit->second;
    }
    Face *face = nullptr;
    for (int i = 0; fonts != nullptr && i < fonts->nfont && face == nullptr; ++i) {
        FcCharSet *charset = nullptr;
        if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch ||
            !FcCharSetHasChar(charset, character)) {
            continue;
        }
        int face_index = 0;
        FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &face_index);
        std::string why;
        Face *candidate = open_face(string_of(fonts->fonts[i], FC_FILE), face_index, why);
        if (candidate != nullptr && FT_Get_Char_Index(candidate->face(), character) != 0) {
            face = candidate;
        }
    }
    if (found.size() == remembered) {
        found.clear();
    }
    found.emplace(character, face);
    return face;
}

}  // namespace gui::truetype
