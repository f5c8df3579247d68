// Run-length and OS/2 bitmaps as ImageMagick, GraphicsMagick, GIMP and netpbm write them
// (tests/bmp/fixtures, made by make-fixtures.sh), drawn pixel for pixel as the tools themselves
// read them: expected/NAME.ppm holds ImageMagick's pixels of NAME.bmp, checked against
// Pillow's when the fixtures were made.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/bmp/bmp_support.h"

namespace {

using namespace bmptest;

std::string fixture_dir() {
    return std::string{LCDHAT_SOURCE_DIR} + "/tests/bmp/fixtures/";
}

struct Rgb8 {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes{};  // red, green, blue, row by row from the top
};

// A binary PPM (P6, 255 levels) as ImageMagick writes it.
std::optional<Rgb8> read_ppm(const std::string &path) {
    std::ifstream in{path, std::ios::binary};
    std::string magic;
    int levels = 0;
    Rgb8 picture;
    in >> magic >> picture.width >> picture.height >> levels;
    if (!in || magic != "P6" || levels != 255 || in.get() != '\n') {
        return std::nullopt;
    }
    picture.bytes.assign(std::istreambuf_iterator<char>{in}, {});
    if (picture.bytes.size() != static_cast<std::size_t>(picture.width * picture.height * 3)) {
        return std::nullopt;
    }
    return picture;
}

struct Reference {
    const char *file;
    int bits;
    // The 56-byte header's rule takes the first byte of a 16-bit pixel as its high byte; GIMP
    // writes the low byte first, so its colours come out with their bytes exchanged.
    bool bytes_exchanged = false;
};

void PrintTo(const Reference &r, std::ostream *os) {
    *os << r.file;
}

const Reference references[] = {
    // Run length, 8 bits: ImageMagick's default for a palette picture ("BMP3:"), GraphicsMagick
    // and GIMP (124-byte header; 40 bytes with no colour space information).
    {"im-bmp3-rle8-6x3.bmp", 8},
    {"im-bmp3-rle8-rose-70x46.bmp", 8},
    {"gm-bmp3-rle8-rose-70x46.bmp", 8},
    {"gimp-rle8-rose-70x46.bmp", 8},
    {"gimp-bmp3-rle8-full-7x3.bmp", 8},  // absolute runs of odd length, padded
    // Run length, 4 bits: GIMP.
    {"gimp-rle4-rose-70x46.bmp", 4},
    {"gimp-bmp3-rle4-few-7x3.bmp", 4},  // absolute runs of 7 pixels in 4 bytes
    // OS/2 1.x: a 12-byte header and 3-byte palette entries.
    {"im-bmp2-pal8-rose-70x46.bmp", 8},
    {"im-bmp2-pal4-few-5x3.bmp", 4},
    {"im-bmp2-pal1-two-5x3.bmp", 1},
    {"im-bmp2-24bit-7x3.bmp", 24},
    {"gm-bmp2-pal4-few-5x3.bmp", 4},
    {"pbm-os2-pal8-rose-70x46.bmp", 8},
    {"pbm-os2-pal4-few-7x3.bmp", 4},
    {"pbm-os2-pal1-two-9x2.bmp", 1},
    {"pbm-os2-24bit-5x3.bmp", 24},
    // GIMP's 16-bit 5-6-5: its default export (124-byte header, bit fields) and the one without
    // colour space information, whose 56-byte header takes the board's own converter's rule.
    {"gimp-rgb565-5x3.bmp", 16},
    {"gimp-rgb565-56-5x3.bmp", 16, true},
};

class ReferenceTest : public testing::TestWithParam<Reference> {};

TEST_P(ReferenceTest, DrawsWhatTheToolsRead) {
    const Reference &r = GetParam();
    const std::string name = r.file;
    const std::optional<Rgb8> expected =
        read_ppm(fixture_dir() + "expected/" + name.substr(0, name.size() - 4) + ".ppm");
    ASSERT_TRUE(expected) << "no reference picture for " << name;
    const int w = expected->width, h = expected->height;

    fresh_frame();
    const std::string path = fixture_dir() + name;
    const Shown run = show(path);

    std::string lines = opened(path, w, h, r.bits);
    if (r.bits <= 8) {
        lines += "palette:" + std::to_string(4 << r.bits) +
                 " buf_size:" + std::to_string(w * h / (8 / r.bits)) + " \r\n";
    }
    EXPECT_EQ(run.output, lines);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(frame_shows(Picture::of(w, h, [&](int x, int y) {
        const std::uint8_t *px = &expected->bytes[static_cast<std::size_t>(y * w + x) * 3];
        const std::uint16_t c = rgb565(px[0], px[1], px[2]);
        return r.bytes_exchanged ? static_cast<std::uint16_t>(c << 8 | c >> 8) : c;
    })));
}

INSTANTIATE_TEST_SUITE_P(Tools, ReferenceTest, testing::ValuesIn(references),
                         [](const testing::TestParamInfo<Reference> &info) {
                             std::string name = info.param.file;
                             name.resize(name.size() - 4);  // ".bmp"
                             for (char &c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

}  // namespace
