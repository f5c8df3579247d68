// The font faces behind lcdhat::Font: FreeType's library, the bounded set of open faces and their
// sizes, and the fonts that fontconfig names or finds for a character a face lacks.
//
// A face is loaded from the font file's bytes read into memory that the face owns, never from a
// mapping of the file, so that a font file rewritten or truncated while it is in use changes
// nothing. A face whose metrics or glyph table are impossible is refused when it is opened.
//
// Thread-safety: none inside; the Font_Library's lock guards every object here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <hb.h>

#include "lcdhat/error.h"

namespace lcdhat::text {

struct Face_Key {
    std::string file;
    long index = 0;
    bool operator==(const Face_Key &) const = default;
};

// FreeType's library, freed after every face made from it.
class Library {
public:
    Library();
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    FT_Library get() const { return lib_; }

private:
    FT_Library lib_ = nullptr;
};

// One face of one font file, with a size object for each of the last few pixel sizes it was
// used at (setting a size runs the font's hinting set-up, so switching back and forth between
// sizes must not redo it), and for each a HarfBuzz font, made once: making one reads the font's
// layout tables anew, which costs more than shaping a line.
class Face {
public:
    // Opens the face from the file's bytes; the error says why a person cannot use it.
    static Result<std::shared_ptr<Face>> open(std::shared_ptr<const Library> library,
                                              const Face_Key &key, std::size_t max_file_bytes,
                                              std::uint64_t serial);
    ~Face();
    Face(const Face &) = delete;
    Face &operator=(const Face &) = delete;

    // The face at this pixel size (its active size), or nullptr where FreeType refuses it.
    FT_Face at_size(int pixel_size);
    // HarfBuzz's font of the face at the size that at_size made active last, or nullptr.
    hb_font_t *shaper();
    FT_Face face() const { return face_; }
    const std::string &file() const { return key_.file; }
    const Face_Key &key() const { return key_; }
    std::uint64_t serial() const { return serial_; }
    // How far from its origin a glyph's pixels may reach at the active size, in pixels.
    int reach() const;

private:
    Face(std::shared_ptr<const Library> library, std::vector<std::uint8_t> bytes, Face_Key key,
         std::uint64_t serial)
        : library_{std::move(library)},
          bytes_{std::move(bytes)},
          key_{std::move(key)},
          serial_{serial} {}

    static constexpr std::size_t kept_sizes = 8;  // a screen uses two or three
    std::shared_ptr<const Library> library_;
    std::vector<std::uint8_t> bytes_;  // the font file, which FreeType reads the face from
    Face_Key key_;
    std::uint64_t serial_;
    FT_Face face_ = nullptr;
    struct Size {
        int pixel_size;
        FT_Size size;
        hb_font_t *shaper;  // made on first use
    };
    std::vector<Size> sizes_;  // most recently used last
};

// The open faces, at most `bound` of them: opening one more closes the least recently used
// (which stays valid for whoever holds it until they let it go).
class Faces {
public:
    Faces(std::size_t bound, std::size_t max_file_bytes)
        : library_{std::make_shared<const Library>()},
          bound_{bound < 1 ? 1 : bound},
          max_file_bytes_{max_file_bytes} {}

    Result<std::shared_ptr<Face>> get(const Face_Key &key);
    // The face if it is open now (not opened for this), or null.
    std::shared_ptr<Face> find_open(const Face_Key &key) const;
    std::size_t open_count() const { return open_.size(); }
    std::size_t bound() const { return bound_; }

private:
    std::shared_ptr<const Library> library_;
    std::size_t bound_;
    std::size_t max_file_bytes_;
    std::uint64_t next_serial_ = 1;
    std::list<std::shared_ptr<Face>> open_;  // most recently used first
};

// fontconfig's configuration with the installed fonts, loaded when it is first asked (this
// reads its caches, some milliseconds).
class Font_Config {
public:
    Font_Config() = default;
    ~Font_Config();
    Font_Config(const Font_Config &) = delete;
    Font_Config &operator=(const Font_Config &) = delete;

    // Where fontconfig finds the font of a name such as "DejaVu Sans:bold" or "monospace".
    Result<Face_Key> find_by_name(const std::string &name);
    // An installed face that has the character, the first in fontconfig's order for sans-serif
    // that holds it, or none. Remembered per character, within a bound.
    std::optional<Face_Key> fallback_for(char32_t character, Faces &faces);

private:
    FcConfig *config(std::string &why);

    bool loaded_ = false;
    FcConfig *config_ = nullptr;
    FcFontSet *sans_ = nullptr;
    bool sans_read_ = false;
    std::unordered_map<char32_t, std::optional<Face_Key>> found_;
};

}  // namespace lcdhat::text
