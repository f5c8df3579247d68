// The frame buffer: geometry, the rotation mapping of the pixel writer, and the fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "gui/lcd_gui.h"
#include "tests/support/stdout_capture.h"

namespace {

using testsupport::output_of;

constexpr std::uint16_t marker = 0x1234;  // stored as 0x3412

// Each test starts with the whole of the global Image.buf set to the sentinel, so an entry that no
// longer holds it has been written. The buffer runs on past gui::frame_pixels, and that tail shows
// writes beyond the frame. SetUp leaves the geometry in Image alone, so a test calls init before
// it draws.
class FrameBuffer : public testing::Test {
protected:
    void SetUp() override { std::fill(std::begin(Image.buf), std::end(Image.buf), sentinel); }
    static constexpr std::uint16_t sentinel = 0xA5A5;

    static std::string init(std::uint16_t w, std::uint16_t h, std::uint16_t rotate) {
        return output_of([=] { Image_Init(w, h, rotate); });
    }
    // A write that stores 0xA5A5 itself would go uncounted, so colours drawn here must not swap to
    // that value.
    static std::size_t written() {
        return static_cast<std::size_t>(
            std::count_if(std::begin(Image.buf), std::end(Image.buf),
                          [](std::uint16_t v) { return v != sentinel; }));
    }
};

TEST_F(FrameBuffer, InitStoresGeometryAndSwapsSizesForQuarterTurns) {
    struct Case {
        std::uint16_t w, h, rotate;
        std::uint16_t width, height;
        const char *line;
    };
    // The sizes differ in the quarter-turn cases, since a swap would not show on a square.
    const Case cases[] = {
        {240, 240, 2, 240, 240, "img w*h-240*240 \r\n"},
        {200, 100, 1, 100, 200, "img w*h-100*200 \r\n"},
        {200, 100, 3, 100, 200, "img w*h-100*200 \r\n"},
        {200, 100, 0, 200, 100, "img w*h-200*100 \r\n"},
        {200, 100, 4, 200, 100, "img w*h-200*100 \r\n"},  // 4 and above act as 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " rotate " << c.rotate);
        EXPECT_EQ(init(c.w, c.h, c.rotate), c.line);
        EXPECT_EQ(Image.width, c.width);
        EXPECT_EQ(Image.height, c.height);
        // The value is kept as given, so 4 stays 4 here even though it draws as 0.
        EXPECT_EQ(Image.rotate, c.rotate);
    }
}

TEST_F(FrameBuffer, InitLimitsSizesToTheRaster) {
    // The limit comes before the swap: 300x100 becomes 240x100, then the quarter turn makes it
    // 100x240. The first message still names the sizes asked for.
    EXPECT_EQ(init(300, 100, 1),
              "img w*h-300*100 larger than the screen, limited to 240*240\r\n"
              "img w*h-100*240 \r\n");
    EXPECT_EQ(Image.width, 100);
    EXPECT_EQ(Image.height, 240);

    // Even the corner of the largest picture a caller can ask for stays inside the frame.
    init(65535, 65535, 0);
    EXPECT_EQ(output_of([] {
                  Gui_set_pix(240, 240, marker);
                  Gui_Clear(BLUE);
              }),
              "exceed screen area x:240 y:240\r\n");
    EXPECT_TRUE(std::all_of(Image.buf, Image.buf + gui::frame_pixels,
                            [](std::uint16_t v) { return v == 0x1F00; }));
    // Unchecked, (240, 240) would land on entry 240 * 240 + 240 = 57840, past the 57600 of the
    // frame. The fill covers the frame afterwards, so only this tail could still show such a
    // write.
    EXPECT_TRUE(std::all_of(Image.buf + gui::frame_pixels, std::end(Image.buf),
                            [](std::uint16_t v) { return v == sentinel; }));
}

TEST_F(FrameBuffer, SetPixMapsEachRotationAndSwapsBytes) {
    struct Case {
        std::uint16_t rotate, x, y;
        std::size_t entry;
    };
    // An entry is row * 240 + column. For (10, 20), rotation 1 gives column 239 - 20 = 219 in row
    // 10, rotation 2 column 229 in row 219, and rotation 3 column 20 in row 239 - 10 = 229.
    const Case cases[] = {
        {0, 10, 20, 20 * 240 + 10},    // as is
        {1, 10, 20, 10 * 240 + 219},   // quarter turn clockwise
        {2, 10, 20, 219 * 240 + 229},  // half turn
        {3, 10, 20, 229 * 240 + 20},   // quarter turn counter-clockwise
        {2, 0, 0, 57'599},             // the logical top-left is the last entry
        {7, 10, 20, 20 * 240 + 10},    // unknown rotations act as 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "rotate " << c.rotate);
        // Without a refill the pixels of earlier cases would add to the count below.
        SetUp();
        init(240, 240, c.rotate);
        EXPECT_EQ(output_of([&c] { Gui_set_pix(c.x, c.y, RED); }), "");
        EXPECT_EQ(Image.buf[c.entry], 0x00F8);
        unsigned char bytes[2];
        // Byte order in memory is what this looks at, so the two checks below hold on a
        // little-endian host, where 0x00F8 is laid out as F8 00.
        std::memcpy(bytes, &Image.buf[c.entry], 2);
        EXPECT_EQ(bytes[0], 0xF8) << "high byte first in memory";
        EXPECT_EQ(bytes[1], 0x00);
        EXPECT_EQ(written(), 1u);
    }
}

TEST_F(FrameBuffer, SetPixRefusesPositionsOutsideThePicture) {
    struct Case {
        std::uint16_t rotate, x, y;
        const char *message;
    };
    // The "exceed" message prints mapped coordinates: under rotation 2, x = 240 gives 239 - 240,
    // which wraps to 65535 in 16 bits, and y = 5 gives 234. From 241 on, the logical test refuses
    // the point before any mapping.
    const Case cases[] = {
        // Equal to the width passes the logical test and is refused after mapping.
        {2, 240, 5, "exceed screen area x:65535 y:234\r\n"},
        {0, 240, 5, "exceed screen area x:240 y:5\r\n"},
        {0, 5, 240, "exceed screen area x:5 y:240\r\n"},
        {1, 241, 5, "ERR:set_pix point out of screen area!\r\n"},
        {0, 65535, 5, "ERR:set_pix point out of screen area!\r\n"},
        {3, 5, 65535, "ERR:set_pix point out of screen area!\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "rotate " << c.rotate << " (" << c.x << ", " << c.y << ")");
        init(240, 240, c.rotate);
        EXPECT_EQ(output_of([&c] { Gui_set_pix(c.x, c.y, RED); }), c.message);
        EXPECT_EQ(written(), 0u);
    }
}

TEST_F(FrameBuffer, ClearFillsTheFullFrameWithTheSwappedColour) {
    init(240, 240, 2);
    // White reads the same with its bytes swapped, so only blue proves the swap.
    for (const auto &[color, stored] : {std::pair{WHITE, 0xFFFF}, std::pair{BLUE, 0x1F00}}) {
        EXPECT_EQ(output_of([color] { Gui_Clear(color); }), "");
        EXPECT_TRUE(std::all_of(Image.buf, Image.buf + gui::frame_pixels,
                                [&](std::uint16_t v) { return v == stored; }));
        EXPECT_TRUE(std::all_of(Image.buf + gui::frame_pixels, std::end(Image.buf),
                                [](std::uint16_t v) { return v == sentinel; }));
    }
}

// A smaller picture is cleared exactly where its pixels land, whatever the rotation: the fill
// covers the same entries as setting every logical pixel one by one.
TEST_F(FrameBuffer, ClearOfASmallerPictureCoversExactlyItsPixels) {
    for (std::uint16_t rotate = 0; rotate < 4; ++rotate) {
        SCOPED_TRACE(testing::Message() << "rotate " << rotate);
        SetUp();
        init(100, 60, rotate);
        // The bounds come from Image because rotations 1 and 3 turn 100x60 into 60x100.
        for (std::uint16_t y = 0; y < Image.height; ++y) {
            for (std::uint16_t x = 0; x < Image.width; ++x) {
                Gui_set_pix(x, y, marker);
            }
        }
        std::vector<std::uint16_t> by_pixels(std::begin(Image.buf), std::end(Image.buf));
        // Two logical pixels mapped to one entry would bring the count below 6000.
        EXPECT_EQ(written(), 100u * 60u);

        // This wipes the pixels but keeps the geometry, so the fill works on the same picture.
        SetUp();
        Gui_Clear(marker);
        // Comparing the whole buffer, sentinels included, catches entries filled too many as well
        // as those missed.
        EXPECT_TRUE(std::equal(by_pixels.begin(), by_pixels.end(), std::begin(Image.buf)));
    }
}

}  // namespace
