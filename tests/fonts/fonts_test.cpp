// The font tables: their records and sizes, the glyph format (Font24's 'W' bit for bit), the
// glyph set of each ASCII font and the GB2312 entries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/fonts.h"

namespace {

using Picture = std::vector<std::string>;

// A glyph as rows of '#' (ink) and '.', decoded by the format the text drawing uses; bits past
// the cell width are not part of the picture.
Picture picture(std::span<const std::uint8_t> glyph, int width, int height) {
    // Rows start on whole bytes, so a width that is not a multiple of 8 leaves padding bits at the
    // end of each row: 17 columns take 3 bytes, 24 bits for 17 pixels.
    const auto row_bytes = fonts::bytes_per_row(static_cast<std::size_t>(width));
    Picture rows;
    for (int r = 0; r < height; ++r) {
        std::string row;
        for (int c = 0; c < width; ++c) {
            const std::uint8_t byte =
                glyph[static_cast<std::size_t>(r) * row_bytes + static_cast<std::size_t>(c / 8)];
            // The leftmost pixel is the highest bit. Column 16 is read from byte 2 of its row with
            // mask 0x80, column 10 from byte 1 with mask 0x20.
            row += (byte & (0x80 >> (c % 8))) ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

// The rows of a picture written one per line in a raw string.
Picture rows_of(std::string_view text) {
    Picture rows;
    for (std::size_t start = 0; start < text.size();) {
        // On a last line without a newline find gives npos, which min turns into the text's size;
        // start then moves past the size and the loop ends.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        // Empty lines are dropped, so the newline right after the raw string's opening does not
        // become a row.
        if (end > start) {
            rows.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return rows;
}

// Looks at the raw bytes, so a set padding bit would count as ink too; for the ASCII fonts
// NoBitIsSetPastTheCellWidth rules that out.
bool has_ink(std::span<const std::uint8_t> bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
}

// Lowest row with ink, or -1.
int bottom_row(const Picture &p) {
    // The index is signed so that it can fall below 0, which ends the loop for a blank picture.
    // The -1 then fails both the baseline and the descender check.
    for (int r = static_cast<int>(p.size()) - 1; r >= 0; --r) {
        if (p[static_cast<std::size_t>(r)].find('#') != std::string::npos) {
            return r;
        }
    }
    return -1;
}

struct AsciiFont {
    const char *name;
    const Font_Def &font;
    // The same bytes as font.table points to, but with their length, which the tests need to find
    // the table's end.
    std::span<const std::uint8_t> table;
    int baseline_row;  // lowest ink row of letters and digits without descender
};

const std::array ascii_fonts{
    AsciiFont{"Font16", Font16, Font16_Table, 11},
    AsciiFont{"Font24", Font24, Font24_Table, 16},
};

// GoogleTest finds this by argument-dependent lookup and names the font in its messages instead of
// dumping the bytes of the record.
void PrintTo(const AsciiFont &f, std::ostream *os) {
    *os << f.name;
}

// The character must lie between first_char and last_char, as subspan does not check its bounds.
// Glyphs are stored in character order: 'W' in Font24 is 55 places after the space, at 72 bytes
// each, so it starts at byte 3960.
std::span<const std::uint8_t> glyph_of(const AsciiFont &f, unsigned char c) {
    const auto size = fonts::bytes_per_glyph(f.font.width, f.font.height);
    return f.table.subspan(static_cast<std::size_t>(c - fonts::first_char) * size, size);
}

TEST(FontRecords, HaveTheirTablesSizesAndCounts) {
    struct Case {
        const char *name;
        const Font_Def &font;
        const void *table;
        std::size_t table_bytes;
        std::uint16_t count, width, height;
        // Written out as numbers, not computed from the sizes: 95 glyphs of 32 bytes make 3040, 95
        // of 72 make 6840, and 6 entries of 2 + 72 make 444.
        std::size_t expected_bytes;
    };
    const std::array cases{
        Case{"Font16", Font16, Font16_Table.data(), sizeof(Font16_Table), 0, 11, 16, 3040},
        Case{"Font24", Font24, Font24_Table.data(), sizeof(Font24_Table), 0, 17, 24, 6840},
        Case{"CN_Font24", CN_Font24, CN_GB_24.data(), sizeof(CN_GB_24), 6, 24, 24, 444},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.font.table, c.table);
        EXPECT_EQ(c.font.count, c.count);
        EXPECT_EQ(c.font.width, c.width);
        EXPECT_EQ(c.font.height, c.height);
        EXPECT_EQ(c.table_bytes, c.expected_bytes);
    }
    // The entries follow each other with nothing between them: code, then bitmap.
    const auto *bytes = static_cast<const std::uint8_t *>(CN_Font24.table);
    // An entry is 2 code bytes and 72 bitmap bytes, so the second one starts at byte 74 and its
    // last bitmap byte is at 147. Padding between or inside the entries would shift both.
    EXPECT_EQ(bytes[74], CN_GB_24[1].code[0]);
    EXPECT_EQ(bytes[74 + 2 + 71], CN_GB_24[1].bitmap[71]);
}

TEST(Font24, WIsTheWorkedExampleBitForBit) {
    const Picture w = rows_of(R"(
.................
.................
.................
#######...#######
#######...#######
..##.........##..
..##.........##..
..##....#....##..
...##..###..##...
...##..###..##...
...##.##.##.##...
...##.##.##.##...
...####..#####...
....###...###....
....###...###....
....##.....##....
....##.....##....
.................
.................
.................
.................
.................
.................
.................
)");
    const auto glyph = std::span(Font24_Table).subspan(3960, 72);
    EXPECT_EQ(picture(glyph, 17, 24), w);
    // The picture says nothing of the bits past column 16; every third byte holds only column 16.
    for (std::size_t row = 0; row < 24; ++row) {
        EXPECT_EQ(glyph[row * 3 + 2] & 0x7F, 0) << "row " << row;
    }
    // Row 3 is #######...#######, in bits 11111110 00111111 1, with the last pixel alone at the
    // top of the third byte.
    EXPECT_EQ(glyph[3 * 3 + 0], 0xFE);
    EXPECT_EQ(glyph[3 * 3 + 1], 0x3F);
    EXPECT_EQ(glyph[3 * 3 + 2], 0x80);
}

class AsciiFontTest : public testing::TestWithParam<AsciiFont> {};

TEST_P(AsciiFontTest, SpaceIsBlankAndEveryOtherGlyphHasInk) {
    const auto &f = GetParam();
    EXPECT_FALSE(has_ink(glyph_of(f, ' ')));
    EXPECT_EQ(glyph_of(f, ' ').data(), f.table.data());
    for (unsigned c = fonts::first_char + 1; c <= fonts::last_char; ++c) {
        EXPECT_TRUE(has_ink(glyph_of(f, static_cast<unsigned char>(c))))
            << "no ink in '" << static_cast<char>(c) << "'";
    }
    // The last glyph, '~', ends with the table.
    const auto tilde = glyph_of(f, fonts::last_char);
    EXPECT_EQ(tilde.data() + tilde.size(), f.table.data() + f.table.size());
}

TEST_P(AsciiFontTest, NoBitIsSetPastTheCellWidth) {
    const auto &f = GetParam();
    const auto row_bytes = fonts::bytes_per_row(f.font.width);
    // How many bits of a row's last byte belong to the cell: 11 columns in 2 bytes use 3, giving
    // the mask 0x1F; 17 columns in 3 bytes use 1, giving 0x7F. A width divisible by 8 would use
    // all 8 and give an empty mask.
    const unsigned used_bits = f.font.width - 8 * (row_bytes - 1);
    const std::uint8_t unused_mask = static_cast<std::uint8_t>(0xFF >> used_bits);
    // Walks the rows of all glyphs as one run; dividing the row number by the font's height gives
    // the glyph for the message, the remainder its row.
    for (std::size_t row = 0; row < f.table.size() / row_bytes; ++row) {
        const std::uint8_t last = f.table[row * row_bytes + row_bytes - 1];
        EXPECT_EQ(last & unused_mask, 0)
            << "glyph '" << static_cast<char>(fonts::first_char + row / f.font.height) << "' row "
            << row % f.font.height;
    }
}

TEST_P(AsciiFontTest, GlyphsAreDistinctAndLettersShareOneBaseline) {
    const auto &f = GetParam();
    std::set<Picture> seen;
    for (unsigned c = fonts::first_char; c <= fonts::last_char; ++c) {
        const auto p =
            picture(glyph_of(f, static_cast<unsigned char>(c)), f.font.width, f.font.height);
        EXPECT_TRUE(seen.insert(p).second) << "'" << static_cast<char>(c) << "' repeats a glyph";
    }
    // J and Q are left out here and from the descender list below, so no rule is set for where
    // they end.
    const std::string on_baseline = "0123456789ABCDEFGHIKLMNOPRSTUVWXYZabcdefhiklmnorstuvwxz";
    for (const char c : on_baseline) {
        const auto p =
            picture(glyph_of(f, static_cast<unsigned char>(c)), f.font.width, f.font.height);
        EXPECT_EQ(bottom_row(p), f.baseline_row) << "'" << c << "'";
    }
    for (const char c : std::string("gjpqy")) {
        const auto p =
            picture(glyph_of(f, static_cast<unsigned char>(c)), f.font.width, f.font.height);
        // Rows count downwards, so a greater row number means ink below the baseline.
        EXPECT_GT(bottom_row(p), f.baseline_row) << "'" << c << "' has no descender";
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, AsciiFontTest, testing::ValuesIn(ascii_fonts),
                         [](const auto &info) { return std::string(info.param.name); });

// The text of GB2312 bytes, converted to UTF-8 by the C library; empty if they are not valid.
std::string utf8_of_gb2312(std::string gb) {
    const iconv_t cd = iconv_open("UTF-8", "GB2312");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no GB2312 converter";
        return {};
    }
    std::array<char, 64> out{};
    // iconv takes a pointer to non-const input and advances it, hence the parameter passed by
    // value.
    char *in = gb.data();
    char *o = out.data();
    std::size_t in_left = gb.size();
    std::size_t out_left = out.size();
    const std::size_t done = iconv(cd, &in, &in_left, &o, &out_left);
    iconv_close(cd);
    // A failed conversion or leftover input gives an empty string, which the caller's length check
    // of 3 bytes then reports.
    if (done == static_cast<std::size_t>(-1) || in_left != 0) {
        return {};
    }
    return std::string(out.data(), out.size() - out_left);
}

TEST(CnFont24, EntriesAreDistinctGb2312CharactersWithInk) {
    EXPECT_THAT(CN_GB_24[0].code, testing::ElementsAre(0xC4, 0xFA));  // 您
    EXPECT_THAT(CN_GB_24[1].code, testing::ElementsAre(0xBA, 0xC3));  // 好
    std::string text;
    // Codes and bitmaps are collected separately, so two characters sharing one bitmap are caught
    // even though their codes differ.
    std::set<std::array<std::uint8_t, 2>> codes;
    std::set<Picture> bitmaps;
    for (const auto &entry : CN_GB_24) {
        const std::string code(entry.code.begin(), entry.code.end());
        const std::string one = utf8_of_gb2312(code);
        // One Chinese character: three bytes of UTF-8 from the two of GB2312.
        EXPECT_EQ(one.size(), 3u) << std::hex << +entry.code[0] << " " << +entry.code[1];
        text += one;
        EXPECT_TRUE(codes.insert(entry.code).second);
        EXPECT_TRUE(has_ink(entry.bitmap));
        EXPECT_TRUE(bitmaps.insert(picture(entry.bitmap, 24, 24)).second);
    }
    // The text is joined in table order, so reordering the entries fails here as well as changing
    // one.
    EXPECT_EQ(text, "您好欢迎光临");
}

}  // namespace
