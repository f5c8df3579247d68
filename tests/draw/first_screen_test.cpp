// The demonstration's first screen drawn with the half turn, sent to the simulated panel and
// checked where a person looks at it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/demo.h"
#include "gui/lcd_gui.h"
#include "lcd/lcd_1inch3.h"
#include "sim/sim.h"
#include "tests/draw/frame_probe.h"
#include "tests/support/board.h"
#include "tests/support/picture.h"
#include "tests/support/stdout_capture.h"

namespace {

struct Spot {
    int x, y;
    std::uint16_t color;
    const char *what;
};

class FirstScreenTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::bring_up();
        // The shapes and strings all lie inside the picture: drawing them prints nothing.
        EXPECT_EQ(testsupport::output_of(Demo_draw_first_screen), "");
        Display(Image.buf);
        hatsim::write_view_png(LCDHAT_BINARY_DIR "/first_screen.png");
    }

    // The colours seen in the box from (x0, y0) to (x1, y1), both included, of one colour.
    static int count(int x0, int y0, int x1, int y1, std::uint16_t color) {
        int n = 0;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                n += hatsim::view_pixel(x, y) == color;
            }
        }
        return n;
    }
};

TEST_F(FirstScreenTest, PanelShowsTheFrameUpright) {
    // Every pixel a person sees is the frame buffer's logical pixel at the same place.
    EXPECT_EQ(testsupport::differences(testsupport::panel_view(),
                                       testsupport::Picture::of(240, 240, probe::color_at)),
              "");
    EXPECT_TRUE(hatsim::warnings().empty());
}

TEST_F(FirstScreenTest, ShapesStandWhereTheyAreDrawn) {
    const Spot spots[] = {
        {29, 17, RED, "dot, top left"},
        {40, 28, RED, "dot, bottom right"},
        {41, 28, WHITE, "right of the dot"},
        {29, 29, WHITE, "below the dot"},
        {80, 9, BLUE, "blue line, upper row"},
        {80, 10, BLUE, "blue line, lower row"},
        {80, 11, WHITE, "below the blue line"},
        {160, 10, BLUE, "blue line, right end"},
        {161, 10, WHITE, "past the blue line"},
        {4, 9, RED, "red line over the blue one"},
        {5, 120, RED, "red line"},
        {6, 120, WHITE, "right of the red line"},
        {4, 230, RED, "red line, bottom end"},
        {4, 231, WHITE, "below the red line"},
        {104, 35, BLUE, "rectangle, left side"},
        {105, 35, BLUE, "rectangle, left side inner"},
        {106, 35, WHITE, "inside the rectangle"},
        {160, 35, BLUE, "rectangle, right side"},
        {130, 19, BLUE, "rectangle, top"},
        {130, 50, BLUE, "rectangle, bottom"},
        {130, 51, WHITE, "below the rectangle"},
        {199, 59, RED, "circle, bottom"},
        {199, 19, RED, "circle, top"},
        {179, 39, RED, "circle, left"},
        {219, 39, RED, "circle, right"},
        {185, 25, WHITE, "circle gap, top left"},
        {213, 25, WHITE, "circle gap, top right"},
        {185, 53, WHITE, "circle gap, bottom left"},
        {213, 53, WHITE, "circle gap, bottom right"},
        {199, 39, YELLOW, "disc, centre"},
        {189, 39, YELLOW, "disc, left"},
        {209, 39, YELLOW, "disc, right"},
        {210, 39, WHITE, "right of the disc"},
        {206, 46, WHITE, "disc gap at 45 degrees"},
    };
    for (const Spot &s : spots) {
        EXPECT_EQ(hatsim::view_pixel(s.x, s.y), s.color) << s.what << " at " << s.x << ", " << s.y;
    }
    EXPECT_EQ(count(179, 19, 219, 59, RED), 108);  // the circle's distinct dots
}

TEST_F(FirstScreenTest, StringsInTheirColoursAndPlaces) {
    struct Line {
        int y;
        int last_column;
        std::uint16_t color;
        const char *text;
    };
    for (const Line &l : {Line{60, 145, RED, "abc3210!"}, Line{100, 213, BLACK, "1.3inch LCD!"},
                          Line{140, 179, GREEN, "CORVANTEX!"}}) {
        SCOPED_TRACE(l.text);
        // Ink of the string's colour in its row of cells, none beside it (right of the red
        // line, which runs down the left edge).
        EXPECT_GT(count(10, l.y, l.last_column, l.y + 23, l.color), 0);
        EXPECT_EQ(count(6, l.y, 9, l.y + 23, l.color), 0);
        EXPECT_EQ(count(l.last_column + 1, l.y, 239, l.y + 23, l.color), 0);
        // Between the strokes the white stays: no background was painted.
        int other = 0;
        for (int y = l.y; y < l.y + 24; ++y) {
            for (int x = 10; x <= l.last_column; ++x) {
                const std::uint16_t c = hatsim::view_pixel(x, y);
                other += c != l.color && c != WHITE;
            }
        }
        EXPECT_EQ(other, 0);
        EXPECT_GT(count(10, l.y, l.last_column, l.y + 23, WHITE), 0);
        // Every cell but that of the space holds ink.
        const std::string text = l.text;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int x0 = 10 + 17 * static_cast<int>(i);
            EXPECT_EQ(count(x0, l.y, x0 + 16, l.y + 23, l.color) > 0, text[i] != ' ')
                << "cell " << i;
        }
    }
}

}  // namespace
