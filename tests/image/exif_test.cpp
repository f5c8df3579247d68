// The EXIF orientation read from hand-made blocks (both byte orders, the value's types, counts
// and places, and broken blocks whose offsets and counts point outside them, which read as the
// picture stored), and pictures of both forms turned by each orientation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lcdhat/picture.h"
#include "lcdhat/picture/exif.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Entry {
    std::uint16_t tag = 0x0112, type = 3;
    std::uint32_t count = 1;
    std::uint32_t field = 0;  // the value (SHORT in its first two bytes) or an offset
};

// A TIFF block: the header, IFD0 at `ifd` stating `stated` entries (by default those given),
// the entries, and `tail` after them.
struct Block {
    bool big = false;
    std::uint32_t ifd = 8;
    std::vector<Entry> entries{};
    long stated = -1;
    Bytes tail{};
    bool exif_prefix = false;

    void put16(Bytes &b, std::uint32_t v) const {
        const std::uint8_t hi = static_cast<std::uint8_t>(v >> 8),
                           lo = static_cast<std::uint8_t>(v);
        b.insert(b.end(), big ? std::initializer_list<std::uint8_t>{hi, lo}
                              : std::initializer_list<std::uint8_t>{lo, hi});
    }
    void put32(Bytes &b, std::uint32_t v) const {
        if (big) {
            put16(b, v >> 16);
            put16(b, v & 0xFFFF);
        } else {
            put16(b, v & 0xFFFF);
            put16(b, v >> 16);
        }
    }
    Bytes bytes() const {
        Bytes b;
        if (exif_prefix) {
            b = {'E', 'x', 'i', 'f', 0, 0};
        }
        b.push_back(big ? 'M' : 'I');
        b.push_back(big ? 'M' : 'I');
        put16(b, 42);
        put32(b, ifd);
        put16(b, stated < 0 ? static_cast<std::uint32_t>(entries.size())
                            : static_cast<std::uint32_t>(stated));
        for (const Entry &e : entries) {
            put16(b, e.tag);
            put16(b, e.type);
            put32(b, e.count);
            if (e.type == 3 || e.type == 8) {  // a SHORT lies in the field's first two bytes
                put16(b, e.field);
                put16(b, 0);
            } else if (e.type == 1 || e.type == 6) {
                b.insert(b.end(), {static_cast<std::uint8_t>(e.field), 0, 0, 0});
            } else {
                put32(b, e.field);
            }
        }
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    }
};

Entry orientation(std::uint32_t value, std::uint16_t type = 3) {
    return {0x0112, type, 1, value};
}

TEST(ExifOrientation, ReadsTheTagAsPillowReadsItAndBrokenBlocksAsStored) {
    const Entry other{0x010F, 2, 4, 0x41424300};  // "ABC" (Make), before the orientation
    struct Case {
        const char *name;
        Bytes block;
        int expected;
    };
    Block big_endian{.big = true, .entries = {other, orientation(6)}};
    Block with_prefix{.entries = {orientation(8)}, .exif_prefix = true};
    // SHORT values at an offset (3 of them, 6 bytes): the first counts.
    Block at_offset{.entries = {{0x0112, 3, 3, 26}}, .tail = {0, 0, 0, 0, 5, 0, 6, 0, 7, 0}};
    Block beyond_then_good{.entries = {orientation(3), {0x0112, 3, 3, 0xFFFFFFF0}}};
    Block cut{.entries = {orientation(7)}, .stated = 40};
    Block far_ifd{.ifd = 0xFFFFFFFF, .entries = {orientation(6)}};
    Block ifd_at_end{.ifd = 18, .entries = {orientation(6)}};
    Block huge_count{.entries = {{0x0112, 3, 0xFFFFFFFF, 8}}};
    Bytes not_tiff = Block{.entries = {orientation(6)}}.bytes();
    not_tiff[2] = 43;  // BigTIFF's mark
    Bytes mixed_marks = Block{.entries = {orientation(6)}}.bytes();
    mixed_marks[1] = 'M';
    Bytes swapped_magic = Block{.entries = {orientation(6)}}.bytes();
    std::swap(swapped_magic[2], swapped_magic[3]);  // 42 in the other order, as Pillow takes it
    const Case cases[] = {
        {"little-endian SHORT", Block{.entries = {orientation(6)}}.bytes(), 6},
        {"big-endian, after another tag", big_endian.bytes(), 6},
        {"after JPEG's Exif prefix", with_prefix.bytes(), 8},
        {"BYTE", Block{.entries = {orientation(2, 1)}}.bytes(), 2},
        {"LONG", Block{.entries = {orientation(5, 4)}}.bytes(), 5},
        {"SSHORT", Block{.entries = {orientation(4, 8)}}.bytes(), 4},
        {"the first of three values at an offset", at_offset.bytes(), 5},
        {"the last of two entries", Block{.entries = {orientation(2), orientation(6)}}.bytes(), 6},
        {"an entry whose values lie beyond is skipped", beyond_then_good.bytes(), 3},
        {"a directory cut short keeps its entries", cut.bytes(), 7},
        {"42 with its bytes exchanged", swapped_magic, 6},
        {"no orientation tag", Block{.entries = {other}}.bytes(), 1},
        {"value 0", Block{.entries = {orientation(0)}}.bytes(), 1},
        {"value 9", Block{.entries = {orientation(9)}}.bytes(), 1},
        {"negative SSHORT", Block{.entries = {orientation(0xFFFA, 8)}}.bytes(), 1},
        {"ASCII", Block{.entries = {{0x0112, 2, 2, 0x36000000}}}.bytes(), 1},
        {"RATIONAL", Block{.entries = {{0x0112, 5, 1, 8}}}.bytes(), 1},
        {"no values", Block{.entries = {{0x0112, 3, 0, 6}}}.bytes(), 1},
        {"values counted beyond 4 GiB", huge_count.bytes(), 1},
        {"IFD0 beyond the block", far_ifd.bytes(), 1},
        {"IFD0 at the block's end", ifd_at_end.bytes(), 1},
        {"not TIFF", not_tiff, 1},
        {"II and MM mixed", mixed_marks, 1},
        {"empty", {}, 1},
        {"the prefix alone", {'E', 'x', 'i', 'f', 0, 0}, 1},
        {"a header cut short", {'I', 'I', 42, 0, 8, 0}, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lcdhat::picture_detail::exif_orientation(c.block), c.expected) << c.name;
    }
    // Every cut of a good block reads within it (the sanitizers watch), as stored or as it says.
    const Bytes good = big_endian.bytes();
    for (std::size_t size = 0; size < good.size(); ++size) {
        const int o = lcdhat::picture_detail::exif_orientation(
            Bytes(good.begin(), good.begin() + static_cast<long>(size)));
        EXPECT_TRUE(o == 1 || o == 6) << size;
    }
}

// A 3 x 2 picture of values 0..5 (row by row) in the rgb565 form, the pixel of value 4 left out.
lcdhat::Picture numbered(int orientation) {
    lcdhat::Picture p;
    p.width = 3;
    p.height = 2;
    p.form = lcdhat::Picture::Form::rgb565;
    p.rgb565 = {0, 1, 2, 3, 4, 5};
    p.shown = {1, 1, 1, 1, 0, 1};
    p.orientation = orientation;
    return p;
}

TEST(Upright, TurnsEachOrientationAsExifTransposeDoes) {
    // Stored:  0 1 2     (Pillow's methods, as exif_transpose picks them)
    //          3 4 5
    struct Case {
        int orientation, width, height;
        std::vector<std::uint16_t> values;
    };
    const Case cases[] = {
        {1, 3, 2, {0, 1, 2, 3, 4, 5}},  // as stored
        {2, 3, 2, {2, 1, 0, 5, 4, 3}},  // FLIP_LEFT_RIGHT
        {3, 3, 2, {5, 4, 3, 2, 1, 0}},  // ROTATE_180
        {4, 3, 2, {3, 4, 5, 0, 1, 2}},  // FLIP_TOP_BOTTOM
        {5, 2, 3, {0, 3, 1, 4, 2, 5}},  // TRANSPOSE
        {6, 2, 3, {3, 0, 4, 1, 5, 2}},  // ROTATE_270: a quarter clockwise
        {7, 2, 3, {5, 2, 4, 1, 3, 0}},  // TRANSVERSE
        {8, 2, 3, {2, 5, 1, 4, 0, 3}},  // ROTATE_90: a quarter anticlockwise
        {0, 3, 2, {0, 1, 2, 3, 4, 5}},  // outside 1 to 8: as stored
        {9, 3, 2, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        const lcdhat::Picture p = lcdhat::upright(numbered(c.orientation));
        EXPECT_EQ(p.width, c.width) << c.orientation;
        EXPECT_EQ(p.height, c.height) << c.orientation;
        EXPECT_EQ(p.rgb565, c.values) << c.orientation;
        std::vector<std::uint8_t> shown;
        for (const std::uint16_t v : c.values) {
            shown.push_back(v == 4 ? 0 : 1);  // the left-out pixel goes with its value
        }
        EXPECT_EQ(p.shown, shown) << c.orientation;
        EXPECT_EQ(p.orientation, c.orientation >= 1 && c.orientation <= 8 ? 1 : c.orientation);
    }
    // A picture whose pixels do not match its size is left as it is.
    lcdhat::Picture odd = numbered(6);
    odd.rgb565.pop_back();
    EXPECT_EQ(lcdhat::upright(odd).width, 3);
}

}  // namespace
