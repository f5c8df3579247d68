// lcdhat_fontgen: renders the built-in glyph tables (fonts/font16.cpp, fonts/font24.cpp,
// fonts/font24x24_cn.cpp) from outline fonts with FreeType, thresholded to one bit per pixel.
//
//   lcdhat_fontgen [OPTIONS] write DIR         write the three table sources into DIR
//   lcdhat_fontgen [OPTIONS] print FONT        print the source of one font to stdout
//   lcdhat_fontgen [OPTIONS] show FONT [TEXT]  print glyphs (all, or those of TEXT) as # and .
//   lcdhat_fontgen [OPTIONS] png FONT FILE     write a PNG sheet of every glyph of FONT
//
// FONT is font16, font24 or cn24. The options change the rendering of the named font, for
// trying out alternatives; the committed tables are made without any:
//   --face PATH[:INDEX] --size PX --embolden PX --threshold 0..255 --baseline ROW
//   --hinting none|native|auto --hand-drawn on|off
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <iconv.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/fonts.h"

namespace {

// ---------------------------------------------------------------------------------------------
// What is rendered, and from what

struct Source {
    std::string path;
    int face_index;
    std::string name;             // family and style
    std::string_view package;     // Debian package that installs it
    std::string_view licence_id;  // licence of the font files in the package's copyright file
    std::string_view licence_name;
};

enum class Hinting { none, native, automatic };

struct Recipe {
    std::string_view id;      // command-line name
    std::string_view record;  // Font_Def record
    std::string_view table;   // glyph table
    int width;
    int height;
    Source source;
    double size_px;      // em size
    double embolden_px;  // outline widened by this much (0: as designed)
    int threshold;       // a pixel is ink when its coverage (0..255) reaches this
    Hinting hinting;
    int baseline;                // first row below the baseline, the same for every glyph
    bool use_hand_drawn = true;  // take the hand-drawn glyphs instead of rendering them
};

const Source courier_prime{"/usr/share/fonts/opentype/courier-prime/Courier Prime.otf",
                           0,
                           "Courier Prime Regular",
                           "fonts-courier-prime",
                           "OFL-1.1",
                           "SIL Open Font License 1.1"};
const Source noto_sans_cjk_sc{"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                              2,
                              "Noto Sans CJK SC Regular",
                              "fonts-noto-cjk",
                              "SIL-1.1",
                              "SIL Open Font License 1.1"};

// The Courier-style face with 2-pixel stems at 24 px matches the hand-drawn 'W' below (caps in
// rows 3 to 16); a low threshold keeps its thin diagonals 2 pixels wide. At 17 px the face's
// own hints give the most even 1-pixel strokes for the small font.
std::vector<Recipe> default_recipes() {
    return {
        {"font16", "Font16", "Font16_Table", 11, 16, courier_prime, 17.0, 0.0, 64, Hinting::native,
         12},
        {"font24", "Font24", "Font24_Table", 17, 24, courier_prime, 24.0, 0.0, 96,
         Hinting::automatic, 17},
        {"cn24", "CN_Font24", "CN_GB_24", 24, 24, noto_sans_cjk_sc, 22.0, 0.0, 100,
         Hinting::automatic, 20},
    };
}

// The GB2312 font's characters, in table order: 您好 ("hello", polite) and 欢迎光临 ("welcome").
constexpr std::string_view cn_characters = "您好欢迎光临";

// Glyphs drawn by hand, which replace the rendered ones: Font24's 'W' is the worked example of
// the glyph format, kept bit for bit; the other Font24 glyphs are rendered to match it.
struct HandDrawn {
    std::string_view font;
    char32_t character;
    std::array<std::string_view, 24> rows;
};

constexpr std::array hand_drawn{
    HandDrawn{
        "font24",
        U'W',
        {
            ".................", ".................", ".................", "#######...#######",
            "#######...#######", "..##.........##..", "..##.........##..", "..##....#....##..",
            "...##..###..##...", "...##..###..##...", "...##.##.##.##...", "...##.##.##.##...",
            "...####..#####...", "....###...###....", "....###...###....", "....##.....##....",
            "....##.....##....", ".................", ".................", ".................",
            ".................", ".................", ".................", ".................",
        }},
};

// ---------------------------------------------------------------------------------------------
// One-bit glyph pictures

struct Bitmap {
    int width;
    int height;
    std::vector<std::uint8_t> ink;  // row-major, 1 for ink

    Bitmap(int w, int h) : width(w), height(h), ink(static_cast<std::size_t>(w * h)) {}
    bool at(int x, int y) const { return ink[static_cast<std::size_t>(y * width + x)] != 0; }
    void set(int x, int y) { ink[static_cast<std::size_t>(y * width + x)] = 1; }
};

struct Glyph {
    char32_t character;
    std::string utf8;
    std::array<std::uint8_t, 2> gb2312{};  // GB2312 font only
    Bitmap bitmap;
    bool drawn_by_hand = false;
};

std::string row_picture(const Bitmap &b, int y) {
    std::string s;
    for (int x = 0; x < b.width; ++x) {
        s += b.at(x, y) ? '#' : '.';
    }
    return s;
}

// The stored bytes of one row: column c is bit 7 - c % 8 of byte c / 8.
std::vector<std::uint8_t> row_bytes(const Bitmap &b, int y) {
    std::vector<std::uint8_t> bytes(fonts::bytes_per_row(static_cast<std::size_t>(b.width)));
    for (int x = 0; x < b.width; ++x) {
        if (b.at(x, y)) {
            bytes[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// Text helpers

std::string utf8_of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

std::vector<char32_t> code_points(std::string_view utf8) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        if (i + static_cast<std::size_t>(extra) >= utf8.size()) {
            throw std::runtime_error("truncated UTF-8 text");
        }
        for (int k = 1; k <= extra; ++k) {
            c = (c << 6) |
                (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// The character's two bytes in GB2312 (EUC-CN), by the C library's converter.
std::array<std::uint8_t, 2> gb2312_code(const std::string &utf8) {
    const iconv_t cd = iconv_open("GB2312", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("no UTF-8 to GB2312 converter");
    }
    std::string in = utf8;
    std::array<char, 8> out{};
    char *inp = in.data();
    char *outp = out.data();
    std::size_t in_left = in.size();
    std::size_t out_left = out.size();
    const std::size_t done = iconv(cd, &inp, &in_left, &outp, &out_left);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1) || out.size() - out_left != 2) {
        throw std::runtime_error(utf8 + " has no two-byte GB2312 code");
    }
    return {static_cast<std::uint8_t>(out[0]), static_cast<std::uint8_t>(out[1])};
}

std::string hex(unsigned v, int digits) {
    std::array<char, 16> buf{};
    std::snprintf(buf.data(), buf.size(), "0x%0*X", digits, v);
    return buf.data();
}

// ---------------------------------------------------------------------------------------------
// Rendering

struct FtLibrary {
    FT_Library lib = nullptr;
    FtLibrary() {
        if (FT_Init_FreeType(&lib) != 0) {
            throw std::runtime_error("FreeType does not start");
        }
    }
    ~FtLibrary() { FT_Done_FreeType(lib); }
    FtLibrary(const FtLibrary &) = delete;
    FtLibrary &operator=(const FtLibrary &) = delete;

    std::string version() const {
        FT_Int major = 0, minor = 0, patch = 0;
        FT_Library_Version(lib, &major, &minor, &patch);
        return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    }
};

struct FtFace {
    FT_Face face = nullptr;
    FtFace(const FtLibrary &ft, const Source &src) {
        if (FT_New_Face(ft.lib, src.path.c_str(), src.face_index, &face) != 0) {
            throw std::runtime_error("cannot open font " + src.path + " (Debian package " +
                                     std::string(src.package) + ")");
        }
    }
    ~FtFace() { FT_Done_Face(face); }
    FtFace(const FtFace &) = delete;
    FtFace &operator=(const FtFace &) = delete;
};

// Renders one character and places it in a cell of the recipe's size: on the recipe's baseline
// and centred horizontally by its ink. Ink that does not fit is cut
// off, with a note on stderr.
Bitmap render(const FtFace &f, const Recipe &r, char32_t c) {
    const FT_UInt index = FT_Get_Char_Index(f.face, c);
    if (index == 0) {
        throw std::runtime_error("font " + r.source.path + " has no glyph for " + utf8_of(c));
    }
    FT_Int32 flags = FT_LOAD_NO_BITMAP;
    switch (r.hinting) {
        case Hinting::none:
            flags |= FT_LOAD_NO_HINTING;
            break;
        case Hinting::native:
            flags |= FT_LOAD_NO_AUTOHINT;
            break;
        case Hinting::automatic:
            flags |= FT_LOAD_FORCE_AUTOHINT;
            break;
    }
    if (FT_Load_Glyph(f.face, index, flags) != 0) {
        throw std::runtime_error("cannot load glyph for " + utf8_of(c));
    }
    FT_GlyphSlot slot = f.face->glyph;
    if (r.embolden_px > 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline_Embolden(&slot->outline, std::lround(r.embolden_px * 64));
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
        throw std::runtime_error("cannot render glyph for " + utf8_of(c));
    }
    const FT_Bitmap &fb = slot->bitmap;

    // Threshold into a picture of the rendered box, and find the ink's bounds in it.
    const int bw = static_cast<int>(fb.width);
    const int bh = static_cast<int>(fb.rows);
    Bitmap rendered(std::max(bw, 1), std::max(bh, 1));
    int left = bw, right = -1, top = bh, bottom = -1;
    for (int y = 0; y < bh; ++y) {
        const unsigned char *row = fb.buffer + static_cast<std::ptrdiff_t>(y) * fb.pitch;
        for (int x = 0; x < bw; ++x) {
            if (row[x] >= r.threshold) {
                rendered.set(x, y);
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    Bitmap cell(r.width, r.height);
    if (right < 0) {
        return cell;  // no pixel reaches the threshold
    }
    const int ink_w = right - left + 1;
    const int dx = (r.width - ink_w) / 2 - left;
    const int dy = r.baseline - slot->bitmap_top;
    int lost = 0;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            if (!rendered.at(x, y)) {
                continue;
            }
            const int cx = x + dx;
            const int cy = y + dy;
            if (cx < 0 || cx >= r.width || cy < 0 || cy >= r.height) {
                ++lost;
            } else {
                cell.set(cx, cy);
            }
        }
    }
    if (lost > 0) {
        std::cerr << "lcdhat_fontgen: " << r.id << ": " << utf8_of(c) << ": " << lost
                  << " ink pixels outside the cell cut off\n";
    }
    return cell;
}

Bitmap from_picture(const Recipe &r, const HandDrawn &h) {
    Bitmap b(r.width, r.height);
    if (static_cast<int>(h.rows.size()) != r.height) {
        throw std::runtime_error("hand-drawn glyph of the wrong height");
    }
    for (int y = 0; y < r.height; ++y) {
        const std::string_view row = h.rows[static_cast<std::size_t>(y)];
        if (static_cast<int>(row.size()) != r.width) {
            throw std::runtime_error("hand-drawn glyph of the wrong width");
        }
        for (int x = 0; x < r.width; ++x) {
            if (row[static_cast<std::size_t>(x)] == '#') {
                b.set(x, y);
            }
        }
    }
    return b;
}

std::vector<char32_t> characters_of(const Recipe &r) {
    if (r.id == "cn24") {
        return code_points(cn_characters);
    }
    std::vector<char32_t> all;
    for (char32_t c = fonts::first_char; c <= fonts::last_char; ++c) {
        all.push_back(c);
    }
    return all;
}

std::vector<Glyph> make_glyphs(const FtLibrary &ft, const Recipe &r) {
    const FtFace face(ft, r.source);
    if (FT_Set_Char_Size(face.face, 0, std::lround(r.size_px * 64), 72, 72) != 0) {
        throw std::runtime_error("cannot set the size of " + r.source.path);
    }
    std::vector<Glyph> glyphs;
    for (const char32_t c : characters_of(r)) {
        Glyph g{c, utf8_of(c), {}, Bitmap(r.width, r.height)};
        if (r.id == "cn24") {
            g.gb2312 = gb2312_code(g.utf8);
        }
        const auto hand = std::find_if(hand_drawn.begin(), hand_drawn.end(), [&](const auto &h) {
            return h.font == r.id && h.character == c;
        });
        if (r.use_hand_drawn && hand != hand_drawn.end()) {
            g.bitmap = from_picture(r, *hand);
            g.drawn_by_hand = true;
        } else if (c != U' ') {
            g.bitmap = render(face, r, c);
        }
        glyphs.push_back(std::move(g));
    }
    return glyphs;
}

// ---------------------------------------------------------------------------------------------
// Output: C++ source

std::string package_version(std::string_view package) {
    const std::string cmd =
        "dpkg-query -W -f='${Version}' " + std::string(package) + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE *)> p(popen(cmd.c_str(), "r"), pclose);
    if (!p) {
        return {};
    }
    std::array<char, 128> buf{};
    const std::size_t n = std::fread(buf.data(), 1, buf.size() - 1, p.get());
    return std::string(buf.data(), n);
}

// The font's own copyright notice (name 0 of its naming table), as UTF-8.
std::string copyright_notice(const FtFace &f) {
    std::string mac;
    for (FT_UInt i = 0; i < FT_Get_Sfnt_Name_Count(f.face); ++i) {
        FT_SfntName n;
        if (FT_Get_Sfnt_Name(f.face, i, &n) != 0 || n.name_id != TT_NAME_ID_COPYRIGHT) {
            continue;
        }
        if (n.platform_id == TT_PLATFORM_MICROSOFT && n.encoding_id == TT_MS_ID_UNICODE_CS) {
            std::string s;  // UTF-16BE; the notices need no characters beyond the BMP
            for (FT_UInt k = 0; k + 1 < n.string_len; k += 2) {
                s += utf8_of(static_cast<char32_t>((n.string[k] << 8) | n.string[k + 1]));
            }
            return s;
        }
        if (n.platform_id == TT_PLATFORM_MACINTOSH && mac.empty()) {
            mac.assign(reinterpret_cast<const char *>(n.string), n.string_len);
        }
    }
    return mac;
}

// The text of a licence from a Debian machine-readable copyright file: the first "License: ID"
// field that carries the text in its continuation lines.
std::vector<std::string> licence_text(std::string_view package, std::string_view id) {
    const std::string path = "/usr/share/doc/" + std::string(package) + "/copyright";
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    const std::string field = "License: " + std::string(id);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != field) {
            continue;
        }
        std::vector<std::string> text;
        for (std::size_t k = i + 1; k < lines.size() && lines[k].starts_with(' '); ++k) {
            text.push_back(lines[k] == " ." ? "" : lines[k].substr(1));
        }
        if (!text.empty()) {
            return text;
        }
    }
    throw std::runtime_error("no text of licence " + std::string(id) + " in " + path);
}

std::string hinting_name(Hinting h) {
    switch (h) {
        case Hinting::none:
            return "unhinted";
        case Hinting::native:
            return "hinted by the font's own hints";
        case Hinting::automatic:
            return "hinted by FreeType's auto-hinter";
    }
    return {};
}

std::string glyph_label(const Glyph &g) {
    if (g.character == U'\\') {
        return "0x5C backslash";  // a backslash would end a line comment with a continuation
    }
    return hex(static_cast<unsigned>(g.character), 2) + " '" + g.utf8 + "'";
}

// Writes a paragraph as // comment lines of at most 100 columns.
void comment(std::ostream &o, const std::string &text) {
    constexpr std::size_t limit = 100 - 3;
    std::istringstream words(text);
    std::string line;
    for (std::string w; words >> w;) {
        if (!line.empty() && line.size() + 1 + w.size() > limit) {
            o << "// " << line << "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + w;
    }
    o << "//" << (line.empty() ? "" : " ") << line << "\n";
}

std::string source_text(const FtLibrary &ft, const Recipe &r, const std::vector<Glyph> &glyphs,
                        bool default_rendering) {
    std::ostringstream o;
    const bool cn = r.id == "cn24";
    const int bpr = static_cast<int>(fonts::bytes_per_row(static_cast<std::size_t>(r.width)));
    const FtFace face(ft, r.source);
    const std::string version = package_version(r.source.package);

    std::string what = std::string(r.record) + ": ";
    if (cn) {
        what += std::to_string(glyphs.size()) + " GB2312 characters (";
        for (const auto &g : glyphs) {
            what += g.utf8;
        }
        what += ") in " + std::to_string(r.width) + " x " + std::to_string(r.height) + " cells, ";
    } else {
        what += std::to_string(r.width) + " x " + std::to_string(r.height) +
                " monospaced ASCII glyphs for the codes 0x20 to 0x7E, ";
    }
    comment(o, what + std::to_string(r.height * bpr) + " bytes each.");
    comment(o, "");
    comment(o, "Generated by lcdhat_fontgen (tools/fontgen) with FreeType " + ft.version() +
                   "; do not edit by hand.");
    comment(o, default_rendering ? "Regenerate with: tools/fontgen/regenerate"
                                 : "Rendered with options other than the tool's defaults.");
    comment(o, "");
    std::ostringstream from;
    from << "The glyphs are rendered from the font " << r.source.name << " ("
         << copyright_notice(face) << "), file " << r.source.path;
    if (r.source.face_index != 0) {
        from << ", face " << r.source.face_index;
    }
    from << ", of the Debian package " << r.source.package << (version.empty() ? "" : " ")
         << version << ". The font's licence, as /usr/share/doc/" << r.source.package
         << "/copyright states it: " << r.source.licence_id << ", the " << r.source.licence_name
         << ". These glyphs are a Modified Version of the font under the same licence, whose "
            "text closes this file; they do not bear the font's name.";
    comment(o, from.str());
    std::ostringstream how;
    how << "Rendering: " << r.size_px << " px em";
    if (r.embolden_px > 0) {
        how << ", emboldened by " << r.embolden_px << " px";
    }
    how << ", " << hinting_name(r.hinting) << ", ink where the coverage reaches " << r.threshold
        << "/255, baseline under row " << r.baseline - 1
        << ", each glyph centred horizontally by its ink.";
    for (const auto &g : glyphs) {
        if (g.drawn_by_hand) {
            how << " The glyph " << glyph_label(g)
                << " is drawn by hand (table hand_drawn in tools/fontgen/fontgen.cpp).";
        }
    }
    comment(o, how.str());
    o << "#include \"fonts/fonts.h\"\n\n";

    auto rows = [&](const Glyph &g, const char *indent) {
        for (int y = 0; y < r.height; ++y) {
            o << indent;
            const auto bytes = row_bytes(g.bitmap, y);
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                o << (i ? " " : "") << hex(bytes[i], 2) << ",";
            }
            o << "  // " << row_picture(g.bitmap, y) << "\n";
        }
    };

    if (cn) {
        o << "decltype(" << r.table << ") " << r.table << " = {{\n";
        for (const auto &g : glyphs) {
            o << "    // " << g.utf8 << " U+"
              << hex(static_cast<unsigned>(g.character), 4).substr(2) << "\n"
              << "    {{" << hex(g.gb2312[0], 2) << ", " << hex(g.gb2312[1], 2) << "},\n"
              << "     {\n";
            rows(g, "         ");
            o << "     }},\n";
        }
        o << "}};\n\n";
    } else {
        // The type, with the table's exact size, is the one declared in fonts/fonts.h.
        o << "decltype(" << r.table << ") " << r.table << " = {\n";
        for (const auto &g : glyphs) {
            o << "    // " << glyph_label(g) << "\n";
            rows(g, "    ");
        }
        o << "};\n\n";
    }
    o << "constinit const Font_Def " << r.record << " = {" << r.table << ".data(), "
      << (cn ? glyphs.size() : 0) << ", " << r.width << ", " << r.height << "};\n\n";

    comment(o, "Licence of the font " + r.source.name + ", from /usr/share/doc/" +
                   std::string(r.source.package) + "/copyright:");
    comment(o, "");
    for (const auto &line : licence_text(r.source.package, r.source.licence_id)) {
        o << "//" << (line.empty() ? "" : " ") << line << "\n";
    }
    return o.str();
}

std::string file_name(const Recipe &r) {
    return r.id == "cn24" ? "font24x24_cn.cpp" : std::string(r.id) + ".cpp";
}

// ---------------------------------------------------------------------------------------------
// Output: pictures

void show(const Recipe &r, const std::vector<Glyph> &glyphs, std::string_view only) {
    const std::vector<char32_t> wanted = code_points(only);
    for (const auto &g : glyphs) {
        if (!wanted.empty() &&
            std::find(wanted.begin(), wanted.end(), g.character) == wanted.end()) {
            continue;
        }
        std::cout << glyph_label(g) << (g.drawn_by_hand ? " (drawn by hand)" : "") << "\n";
        for (int y = 0; y < r.height; ++y) {
            std::cout << "  " << row_picture(g.bitmap, y) << "\n";
        }
    }
}

// libpng reports errors by longjmp, so this function holds nothing that needs destroying.
bool encode_png(FILE *file, const std::uint8_t *gray, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, gray + static_cast<std::ptrdiff_t>(y) * width);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// A sheet of all glyphs: each cell magnified, on a grey ground with its bounds visible, then a
// line of sample text at panel size and magnified twice.
void write_png(const Recipe &r, const std::vector<Glyph> &glyphs, const std::string &path) {
    constexpr int scale = 4;
    constexpr int gap = 4;
    const int columns = std::min(16, static_cast<int>(glyphs.size()));
    const int rows = (static_cast<int>(glyphs.size()) + columns - 1) / columns;
    const int cell_w = r.width * scale;
    const int cell_h = r.height * scale;
    const std::string sample = r.id == "cn24" ? std::string(cn_characters)
                                              : "abc3210! 1.3inch LCD! CORVANTEX! gjpqy @#$%&";
    const std::vector<char32_t> sample_chars = code_points(sample);
    const int sample_w = static_cast<int>(sample_chars.size()) * r.width;
    const int width = std::max(columns * (cell_w + gap) + gap, sample_w * 2 + 2 * gap);
    const int height = rows * (cell_h + gap) + gap + r.height * 3 + 3 * gap;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 255);
    auto put = [&](int x, int y, std::uint8_t v) {
        pixels[static_cast<std::size_t>(y * width + x)] = v;
    };
    auto draw = [&](const Bitmap &b, int ox, int oy, int s, std::uint8_t ground) {
        for (int y = 0; y < b.height * s; ++y) {
            for (int x = 0; x < b.width * s; ++x) {
                put(ox + x, oy + y, b.at(x / s, y / s) ? 0 : ground);
            }
        }
    };
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const int col = static_cast<int>(i) % columns;
        const int row = static_cast<int>(i) / columns;
        draw(glyphs[i].bitmap, gap + col * (cell_w + gap), gap + row * (cell_h + gap), scale, 215);
    }
    const int sample_y = rows * (cell_h + gap) + 2 * gap;
    for (std::size_t i = 0; i < sample_chars.size(); ++i) {
        const auto g = std::find_if(glyphs.begin(), glyphs.end(),
                                    [&](const Glyph &x) { return x.character == sample_chars[i]; });
        if (g == glyphs.end()) {
            continue;
        }
        const int x = static_cast<int>(i) * r.width;
        draw(g->bitmap, gap + x, sample_y, 1, 255);
        draw(g->bitmap, gap + 2 * x, sample_y + r.height + gap, 2, 255);
    }

    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file || !encode_png(file.get(), pixels.data(), width, height)) {
        throw std::runtime_error("cannot write " + path);
    }
}

// ---------------------------------------------------------------------------------------------
// Command line

[[noreturn]] void usage() {
    std::cerr << "usage: lcdhat_fontgen [OPTIONS] write DIR\n"
                 "       lcdhat_fontgen [OPTIONS] print FONT\n"
                 "       lcdhat_fontgen [OPTIONS] show FONT [TEXT]\n"
                 "       lcdhat_fontgen [OPTIONS] png FONT FILE\n"
                 "FONT: font16, font24 or cn24. OPTIONS change the rendering of the named font:\n"
                 "  --face PATH[:INDEX] --size PX --embolden PX --threshold 0..255\n"
                 "  --baseline ROW --hinting none|native|auto --hand-drawn on|off\n";
    std::exit(2);
}

double number(const std::string &s) {
    char *end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0') {
        usage();
    }
    return v;
}

Recipe &recipe_named(std::vector<Recipe> &recipes, std::string_view id) {
    const auto r =
        std::find_if(recipes.begin(), recipes.end(), [&](const Recipe &x) { return x.id == id; });
    if (r == recipes.end()) {
        usage();
    }
    return *r;
}

int run(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    struct Option {
        std::string name;
        std::string value;
    };
    std::vector<Option> options;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].starts_with("--")) {
            if (i + 1 >= args.size()) {
                usage();
            }
            options.push_back({args[i], args[i + 1]});
            ++i;
        } else {
            words.push_back(args[i]);
        }
    }
    if (words.size() < 2) {
        usage();
    }
    const std::string &command = words[0];
    std::vector<Recipe> recipes = default_recipes();
    if (!options.empty() && command == "write") {
        std::cerr << "lcdhat_fontgen: write takes no rendering options\n";
        return 2;
    }
    Recipe *tuned = command == "write" ? nullptr : &recipe_named(recipes, words[1]);
    for (const auto &[name, value] : options) {
        if (name == "--face") {
            const auto colon = value.rfind(':');
            tuned->source.path = value.substr(0, colon);
            tuned->source.face_index =
                colon == std::string::npos ? 0 : static_cast<int>(number(value.substr(colon + 1)));
            tuned->source.name = value;
        } else if (name == "--size") {
            tuned->size_px = number(value);
        } else if (name == "--embolden") {
            tuned->embolden_px = number(value);
        } else if (name == "--threshold") {
            tuned->threshold = static_cast<int>(number(value));
        } else if (name == "--baseline") {
            tuned->baseline = static_cast<int>(number(value));
        } else if (name == "--hand-drawn") {
            tuned->use_hand_drawn = value != "off";
        } else if (name == "--hinting") {
            tuned->hinting = value == "none"     ? Hinting::none
                             : value == "native" ? Hinting::native
                             : value == "auto"   ? Hinting::automatic
                                                 : (usage(), Hinting::none);
        } else {
            usage();
        }
    }

    const FtLibrary ft;
    if (command == "write" && words.size() == 2) {
        for (const auto &r : recipes) {
            const std::string path = words[1] + "/" + file_name(r);
            std::ofstream out(path, std::ios::binary);
            out << source_text(ft, r, make_glyphs(ft, r), true);
            if (!out.flush()) {
                throw std::runtime_error("cannot write " + path);
            }
            std::cerr << "lcdhat_fontgen: wrote " << path << "\n";
        }
    } else if (command == "print" && words.size() == 2) {
        std::cout << source_text(ft, *tuned, make_glyphs(ft, *tuned), options.empty());
    } else if (command == "show" && words.size() <= 3) {
        show(*tuned, make_glyphs(ft, *tuned), words.size() == 3 ? words[2] : "");
    } else if (command == "png" && words.size() == 3) {
        write_png(*tuned, make_glyphs(ft, *tuned), words[2]);
    } else {
        usage();
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        std::cerr << "lcdhat_fontgen: " << e.what() << "\n";
        return 1;
    }
}
