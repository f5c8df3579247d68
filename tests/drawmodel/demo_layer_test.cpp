// The demo's drawing layer against a model of what each of its calls must draw
// (tests/drawmodel/demo_model.h): long seeded random sequences of every drawing call, each call
// made on the layer's frame buffer Image and on the model, must leave the same pixel array, all
// of it, and print the same text; and a table of the edges where the layer's direct drawing
// through the core's canvas meets the pixels it must leave to the pixel writer's messages.
//
// The calls take positions at and beyond every edge of the picture and of the raster, 16-bit
// wrap-around positions, dot sizes up to 250, every fill flag and line style, rotations 0 to 3
// and above, pictures smaller than the raster and a record set wider than the raster, both text
// functions with the built-in fonts and with fonts whose padding bits are set.
//
// LCDHAT_DRAWMODEL_SEED=N runs other sequences; LCDHAT_DRAWMODEL_ROUNDS=N runs N times as many.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/fonts.h"
#include "gui/lcd_gui.h"
#include "tests/drawmodel/demo_model.h"
#include "tests/support/stdout_capture.h"

namespace {

using u16 = std::uint16_t;

// Standard output into a temporary file while the object lives; take() returns what was printed
// since the last take. Nothing may report a test result while it lives.
class Capture {
public:
    Capture() : file_{std::tmpfile()} {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        dup2(fileno(file_), STDOUT_FILENO);
    }
    ~Capture() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        std::fclose(file_);
    }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    std::string take() {
        std::fflush(stdout);
        const int fd = fileno(file_);
        std::string text(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
        if (!text.empty() && pread(fd, text.data(), text.size(), 0) < 0) {
            text = "(unreadable)";
        }
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
            text += "(not truncated)";
        }
        return text;
    }

private:
    std::FILE *file_;
    int saved_ = -1;
};

// Fonts beyond the built-in ones: cell widths that are and are not multiples of 8, and random
// glyphs with the bits beyond the cell width set, which no path may draw.
struct AsciiFont {
    std::vector<std::uint8_t> table;
    Font_Def def;
    AsciiFont(u16 width, u16 height, std::mt19937 &rng)
        : table(fonts::ascii_glyphs * fonts::bytes_per_glyph(width, height)),
          def{nullptr, 0, width, height} {
        for (auto &byte : table) {
            byte = static_cast<std::uint8_t>(rng());
        }
        def.table = table.data();
    }
};

struct CnFont {
    std::array<CN_Glyph, 3> glyphs{};
    Font_Def def;
    CnFont(u16 width, u16 height, std::mt19937 &rng) : def{glyphs.data(), 3, width, height} {
        constexpr std::array<std::array<std::uint8_t, 2>, 3> codes{
            {{0xC4, 0xFA}, {'A', 'B'}, {0xB0, 0xA1}}};
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            glyphs[i].code = codes[i];
            for (auto &byte : glyphs[i].bitmap) {
                byte = static_cast<std::uint8_t>(rng());
            }
        }
    }
};

// A geometry of the picture: through Image_Init, or set in the record directly (which allows a
// picture wider than the raster, where the raster's own bounds refuse pixels).
struct Geometry {
    const char *name;
    u16 width;
    u16 height;
    u16 rotate;
    bool through_init;
};

enum class Call {
    set_pix,
    clear,
    point,
    line,
    draw_line,
    rectangle,
    circle,
    draw_char,
    draw_str,
    draw_str_cn,
};

struct Op {
    Call call = Call::set_pix;
    u16 x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // positions; for a circle x1, y1 the centre, x2 the radius
    u16 color = 0, background = 0, size = 0;
    int flag = 0;  // line style or fill flag
    const Font_Def *font = nullptr;
    std::string text;
};

std::string describe(const Op &op) {
    std::ostringstream s;
    const auto args = [&](auto... values) {
        bool first = true;
        ((s << (first ? "" : ", ") << values, first = false), ...);
        s << ')';
    };
    switch (op.call) {
        case Call::set_pix:
            s << "Gui_set_pix(", args(op.x1, op.y1, op.color);
            break;
        case Call::clear:
            s << "Gui_Clear(", args(op.color);
            break;
        case Call::point:
            s << "Gui_draw_point(", args(op.x1, op.y1, op.color, op.size);
            break;
        case Call::line:
        case Call::draw_line:
            s << (op.call == Call::line ? "Gui_line(" : "Gui_draw_line(");
            args(op.x1, op.y1, op.x2, op.y2, op.color, op.size, op.flag);
            break;
        case Call::rectangle:
            s << "Gui_draw_rectangle(",
                args(op.x1, op.y1, op.x2, op.y2, op.color, op.size, op.flag);
            break;
        case Call::circle:
            s << "Gui_draw_circle(", args(op.x1, op.y1, op.x2, op.color, op.size, op.flag);
            break;
        case Call::draw_char:
        case Call::draw_str:
        case Call::draw_str_cn: {
            s << (op.call == Call::draw_char  ? "Gui_draw_char("
                  : op.call == Call::draw_str ? "Gui_draw_str("
                                              : "Gui_draw_str_cn(");
            std::ostringstream bytes;
            for (const char c : op.text) {
                bytes << std::hex << int{static_cast<std::uint8_t>(c)} << ' ';
            }
            args(op.x1, op.y1, "bytes [" + bytes.str() + "]",
                 std::to_string(op.font->width) + "x" + std::to_string(op.font->height) + " font",
                 op.color, op.background);
            break;
        }
    }
    return s.str();
}

void apply(const Op &op) {
    switch (op.call) {
        case Call::set_pix:
            return Gui_set_pix(op.x1, op.y1, op.color);
        case Call::clear:
            return Gui_Clear(op.color);
        case Call::point:
            return Gui_draw_point(op.x1, op.y1, op.color, op.size);
        case Call::line:
            return Gui_line(op.x1, op.y1, op.x2, op.y2, op.color, op.size, op.flag);
        case Call::draw_line:
            return Gui_draw_line(op.x1, op.y1, op.x2, op.y2, op.color, op.size, op.flag);
        case Call::rectangle:
            return Gui_draw_rectangle(op.x1, op.y1, op.x2, op.y2, op.color, op.size, op.flag);
        case Call::circle:
            return Gui_draw_circle(op.x1, op.y1, op.x2, op.color, op.size, op.flag);
        case Call::draw_char:
            return Gui_draw_char(op.x1, op.y1, static_cast<std::uint8_t>(op.text[0]), *op.font,
                                 op.color, op.background);
        case Call::draw_str:
            return Gui_draw_str(op.x1, op.y1, op.text.c_str(), *op.font, op.color, op.background);
        case Call::draw_str_cn:
            return Gui_draw_str_cn(op.x1, op.y1, op.text.c_str(), *op.font, op.color,
                                   op.background);
    }
}

void apply(const Op &op, demomodel::Model &m) {
    switch (op.call) {
        case Call::set_pix:
            return m.set_pix(op.x1, op.y1, op.color);
        case Call::clear:
            return m.clear(op.color);
        case Call::point:
            return m.point(op.x1, op.y1, op.color, op.size);
        case Call::line:
            return m.line(op.x1, op.y1, op.x2, op.y2, op.color, op.size, op.flag);
        case Call::draw_line:
            return m.draw_line(op.x1, op.y1, op.x2, op.y2, op.color, op.size, op.flag);
        case Call::rectangle:
            return m.rectangle(op.x1, op.y1, op.x2, op.y2, op.color, op.size, op.flag);
        case Call::circle:
            return m.circle(op.x1, op.y1, op.x2, op.color, op.size, op.flag);
        case Call::draw_char:
            return m.draw_char(op.x1, op.y1, static_cast<std::uint8_t>(op.text[0]), *op.font,
                               op.color, op.background);
        case Call::draw_str:
            return m.draw_str(op.x1, op.y1, op.text.c_str(), *op.font, op.color, op.background);
        case Call::draw_str_cn:
            return m.draw_str_cn(op.x1, op.y1, op.text.c_str(), *op.font, op.color, op.background);
    }
}

// Roughly how many pixels the plain path visits for the call, to keep each call short.
double cost(const Op &op) {
    const double dot = std::pow(std::min<double>(op.size, 241), 2) + 1;
    const double dx = std::abs(int{op.x1} - int{op.x2}), dy = std::abs(int{op.y1} - int{op.y2});
    const double r = op.x2;
    const double cell =
        op.font != nullptr ? static_cast<double>(op.font->width) * op.font->height : 0;
    switch (op.call) {
        case Call::point:
            return dot;
        case Call::line:
            return (op.x1 == op.x2 ? dy + 1 : dx + 1) * dot;
        case Call::draw_line:
            return (std::max(dx, dy) + 1) * dot;
        case Call::rectangle:
            return (op.flag == demomodel::filled ? std::max(0, int{op.y2} - int{op.y1}) * (dx + 1)
                                                 : 2 * (dx + dy + 2)) *
                   dot;
        case Call::circle:
            return (op.flag == demomodel::filled ? 4 * r * r + 8 * r : 8 * r + 8) * dot;
        case Call::draw_char:
        case Call::draw_str:
        case Call::draw_str_cn:
            return (static_cast<double>(op.text.size()) + 1) * cell;
        default:
            return 1;
    }
}

class Generator {
public:
    explicit Generator(std::uint32_t seed)
        : rng_{seed},
          odd_{13, 19, rng_},
          bytes_{8, 8, rng_},
          wide_{16, 5, rng_},
          thin_{1, 30, rng_},
          widest_{32, 6, rng_},
          too_wide_{33, 4, rng_},
          cn_odd_{20, 24, rng_},
          cn_short_{24, 9, rng_} {}

    std::mt19937 &rng() { return rng_; }

    Op next() {
        for (;;) {
            Op op = candidate();
            if (cost(op) <= max_cost) {
                return op;
            }
        }
    }

private:
    static constexpr double max_cost = 250'000;

    int below(int n) { return std::uniform_int_distribution<int>{0, n - 1}(rng_); }
    bool one_in(int n) { return below(n) == 0; }

    // Inside the picture, at or just beyond one of its edges or of the raster's, wrapped around
    // below 0, or anywhere in 16 bits.
    u16 position(u16 limit) {
        const int pick = below(20);
        if (pick < 8) {
            return static_cast<u16>(below(limit + 2));
        }
        if (pick < 16) {
            const std::array<int, 3> edges{0, limit, demomodel::raster};
            return static_cast<u16>(edges[static_cast<std::size_t>(below(3))] + below(7) - 3);
        }
        if (pick < 18) {
            return static_cast<u16>(65535 - below(40));
        }
        return static_cast<u16>(below(65536));
    }
    // Inside the picture, often at its edges.
    u16 inside(u16 limit) {
        const int pick = below(4);
        return static_cast<u16>(pick < 2   ? below(limit + 1)
                                : pick < 3 ? below(4)
                                           : limit - below(4));
    }
    u16 near(u16 from, int spread) {
        return static_cast<u16>(from + below(2 * spread + 1) - spread);
    }
    u16 size() {
        const int pick = below(10);
        return static_cast<u16>(pick < 2   ? pick
                                : pick < 8 ? below(5) + 1
                                : pick < 9 ? below(30)
                                           : below(251));
    }
    u16 color() {
        constexpr std::array<u16, 8> named{WHITE, BLACK, RED, GREEN, BLUE, YELLOW, 0x1212, 0xFF00};
        return one_in(2) ? named[static_cast<std::size_t>(below(named.size()))]
                         : static_cast<u16>(below(65536));
    }
    int flag() {
        const int pick = below(12);
        return pick < 5 ? 0 : pick < 10 ? 1 : pick < 11 ? 2 : -1;
    }
    std::string ascii_text(std::size_t max_length) {
        std::string text(static_cast<std::size_t>(below(static_cast<int>(max_length) + 1)), ' ');
        for (char &c : text) {
            c = static_cast<char>(one_in(8) ? below(255) + 1 : 0x20 + below(95));
        }
        return text;
    }
    std::string cn_text() {
        constexpr std::array<const char *, 6> codes{"\xC4\xFA", "\xBA\xC3", "AB",
                                                    "\xB0\xA1", "\xC4\xC4", "  "};
        std::string text;
        for (int n = below(12); n > 0; --n) {
            text += codes[static_cast<std::size_t>(below(codes.size()))];
        }
        if (one_in(4)) {
            text += static_cast<char>(0x21 + below(200));  // a lone last byte
        }
        return text;
    }
    const Font_Def *ascii_font() {
        const std::array<const Font_Def *, 8> fonts{&Font24,      &Font16,       &odd_.def,
                                                    &bytes_.def,  &wide_.def,    &thin_.def,
                                                    &widest_.def, &too_wide_.def};
        return fonts[static_cast<std::size_t>(below(fonts.size()))];
    }
    const Font_Def *cn_font() {
        const std::array<const Font_Def *, 3> fonts{&CN_Font24, &cn_odd_.def, &cn_short_.def};
        return fonts[static_cast<std::size_t>(below(fonts.size()))];
    }

    // Rectangles and dots, whose direct drawing has most to get wrong at the edges, more often.
    Call call() {
        constexpr std::array<int, 10> weights{1, 1, 3, 2, 2, 5, 2, 2, 2, 2};  // in Call's order
        std::discrete_distribution<int> d{weights.begin(), weights.end()};
        return static_cast<Call>(d(rng_));
    }

    Op candidate() {
        const u16 w = Image.width, h = Image.height;
        Op op;
        op.call = call();
        op.color = color();
        op.size = size();
        op.flag = flag();
        // Half of the calls keep to the picture, so that most of their shapes lie wholly inside.
        const bool keep_inside = one_in(2);
        const auto pick = [&](u16 limit) { return keep_inside ? inside(limit) : position(limit); };
        op.x1 = pick(w);
        op.y1 = pick(h);
        // The far end near the first one or anywhere.
        const bool short_shape = one_in(2);
        op.x2 = short_shape ? near(op.x1, 12) : pick(w);
        op.y2 = short_shape ? near(op.y1, 12) : pick(h);
        op.background = one_in(2) ? NO_BACKGROUND : color();
        switch (op.call) {
            case Call::rectangle:
                op.flag = one_in(3) ? flag() : demomodel::filled;
                break;
            case Call::circle:
                op.x2 = static_cast<u16>(one_in(8) ? below(300) : below(30));
                break;
            case Call::draw_char:
                op.font = ascii_font();
                op.text =
                    std::string(1, static_cast<char>(one_in(10) ? below(256) : 0x20 + below(95)));
                break;
            case Call::draw_str:
                op.font = ascii_font();
                op.text = ascii_text(one_in(4) ? 160 : 16);
                break;
            case Call::draw_str_cn:
                op.font = cn_font();
                op.text = cn_text();
                break;
            case Call::clear:
                if (!one_in(4)) {  // a clear wipes what the other calls drew: not too often
                    return candidate();
                }
                break;
            default:
                break;
        }
        return op;
    }

    std::mt19937 rng_;
    AsciiFont odd_, bytes_, wide_, thin_, widest_, too_wide_;
    CnFont cn_odd_, cn_short_;
};

struct Mismatch {
    std::size_t call;
    std::string what;
};

std::string first_differences(const demomodel::Model &model) {
    std::ostringstream s;
    int shown = 0;
    for (std::size_t i = 0; i < model.buf.size() && shown < 5; ++i) {
        if (Image.buf[i] != model.buf[i]) {
            s << " entry " << i << " (column " << i % demomodel::raster << ", row "
              << i / demomodel::raster << "): layer 0x" << std::hex << Image.buf[i] << ", model 0x"
              << model.buf[i] << std::dec << ';';
            ++shown;
        }
    }
    return s.str();
}

// The layer's frame and the model's, and their geometry, the same: set up through Image_Init,
// or in the record directly (which allows a picture wider than the raster).
void set_up(const Geometry &g, demomodel::Model &model, std::mt19937 &rng) {
    if (g.through_init) {
        const testsupport::QuietStdout quiet;
        Image_Init(g.width, g.height, g.rotate);
    } else {
        Image.width = g.width;
        Image.height = g.height;
        Image.rotate = g.rotate;
    }
    model.width = Image.width;
    model.height = Image.height;
    model.rotate = Image.rotate;
    for (std::size_t i = 0; i < model.buf.size(); ++i) {
        Image.buf[i] = model.buf[i] = static_cast<u16>(rng());
    }
    model.out.clear();
}

// What the call printed and whether it left the layer's frame as the model's; nothing.
std::optional<std::string> compare(const Op &op, demomodel::Model &model, Capture &out) {
    apply(op);
    const std::string printed = out.take();
    apply(op, model);
    std::string expected;
    std::swap(expected, model.out);
    if (!std::equal(model.buf.begin(), model.buf.end(), std::begin(Image.buf))) {
        return describe(op) + ": frames differ:" + first_differences(model);
    }
    if (printed != expected) {
        return describe(op) + ": output differs:\nlayer:\n" + printed + "\nmodel:\n" + expected;
    }
    return std::nullopt;
}

// One sequence on one geometry from a random frame, the layer and the model side by side.
std::optional<Mismatch> run_sequence(const Geometry &g, std::uint32_t seed, std::size_t calls) {
    static demomodel::Model model;
    Generator gen{seed};
    set_up(g, model, gen.rng());
    Capture out;
    for (std::size_t i = 0; i < calls; ++i) {
        if (std::optional<std::string> what = compare(gen.next(), model, out)) {
            return Mismatch{i, *what};
        }
    }
    return std::nullopt;
}

std::uint32_t env_number(const char *name, std::uint32_t fallback) {
    const char *value = std::getenv(name);
    return value != nullptr ? static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0))
                            : fallback;
}

class DemoLayer : public testing::TestWithParam<Geometry> {};

TEST_P(DemoLayer, DrawsTheModelsFramesAndText) {
    const Geometry &g = GetParam();
    constexpr std::size_t sequences = 6;
    constexpr std::size_t calls = 150;
    const std::uint32_t base = env_number("LCDHAT_DRAWMODEL_SEED", 20240601);
    const std::uint32_t rounds = env_number("LCDHAT_DRAWMODEL_ROUNDS", 1);
    const auto salt = static_cast<std::uint32_t>(std::hash<std::string>{}(g.name));
    for (std::uint32_t s = 0; s < sequences * rounds; ++s) {
        const std::uint32_t seed = base + salt + s;
        const std::optional<Mismatch> m = run_sequence(g, seed, calls);
        ASSERT_FALSE(m.has_value()) << "seed " << seed << " (LCDHAT_DRAWMODEL_SEED=" << base
                                    << "), call " << m->call << ": " << m->what;
    }
}

constexpr Geometry geometries[] = {
    {"Upright", 240, 240, 0, true},
    {"QuarterTurn", 240, 240, 1, true},
    {"HalfTurn", 240, 240, 2, true},
    {"ThreeQuarterTurns", 240, 240, 3, true},
    {"Rotate4ActsAs0", 240, 240, 4, true},
    {"Rotate65535ActsAs0", 240, 240, 65535, true},
    {"SmallPictureQuarterTurn", 200, 100, 1, true},
    {"SmallPictureHalfTurn", 37, 181, 2, true},
    {"SmallPictureThreeQuarterTurns", 239, 5, 3, true},
    {"RecordWiderThanTheRaster", 300, 260, 0, false},
    {"RecordWiderThanTheRasterHalfTurn", 250, 241, 2, false},
};

INSTANTIATE_TEST_SUITE_P(Geometries, DemoLayer, testing::ValuesIn(geometries),
                         [](const testing::TestParamInfo<Geometry> &info) {
                             return std::string{info.param.name};
                         });

// The edges one by one: where a shape's direct drawing through the canvas must stop and leave
// the rest to the pixel writer, with its messages, or draw nothing.
TEST(DemoLayerEdges, DrawAsTheModel) {
    struct Case {
        const char *name;
        Geometry geometry;
        Op op;
    };
    constexpr Geometry upright{"upright", 240, 240, 0, true};
    constexpr Geometry half{"half", 240, 240, 2, true};
    constexpr Geometry small_quarter{"small quarter", 200, 100, 1, true};
    constexpr Geometry wide{"wider than the raster", 300, 260, 0, false};
    const auto op = [](Call call, u16 x1, u16 y1, u16 x2, u16 y2, u16 size, int flag) {
        Op o;
        o.call = call, o.x1 = x1, o.y1 = y1, o.x2 = x2, o.y2 = y2, o.size = size, o.flag = flag;
        o.color = 0x1234;
        return o;
    };
    const auto text = [](Call call, u16 x, u16 y, const char *bytes, const Font_Def &font,
                         u16 background) {
        Op o;
        o.call = call, o.x1 = x, o.y1 = y, o.text = bytes, o.font = &font;
        o.color = RED, o.background = background;
        return o;
    };
    const std::vector<Case> cases{
        {"dot at column 0: its left column wraps", half, op(Call::point, 0, 5, 0, 0, 3, 0)},
        {"dot at row 0: its top row wraps", upright, op(Call::point, 5, 0, 0, 0, 3, 0)},
        {"dot at the width: one column, the rest cut", half, op(Call::point, 240, 9, 0, 0, 5, 0)},
        {"dot across the bottom", small_quarter, op(Call::point, 50, 198, 0, 0, 6, 0)},
        {"dot of size 0 draws nothing", upright, op(Call::point, 9, 9, 0, 0, 0, 0)},
        {"dot past the width is refused", upright, op(Call::point, 241, 9, 0, 0, 2, 0)},
        {"filled rectangle one row short", half, op(Call::rectangle, 10, 10, 30, 20, 1, 1)},
        {"filled rectangle of one row draws none", half, op(Call::rectangle, 10, 10, 30, 10, 1, 1)},
        {"filled rectangle upside down draws none", half,
         op(Call::rectangle, 10, 20, 30, 10, 1, 1)},
        {"filled rectangle from column 0", upright, op(Call::rectangle, 0, 5, 20, 15, 2, 1)},
        {"filled rectangle to the corner", half, op(Call::rectangle, 200, 200, 240, 240, 4, 1)},
        {"filled rectangle in a turned small picture", small_quarter,
         op(Call::rectangle, 90, 150, 100, 200, 3, 1)},
        {"filled rectangle beyond the raster", wide, op(Call::rectangle, 230, 100, 260, 110, 1, 1)},
        {"rectangle with another fill flag draws none", upright,
         op(Call::rectangle, 10, 10, 30, 20, 1, 2)},
        {"outline to the edges", half, op(Call::rectangle, 1, 1, 240, 240, 1, 0)},
        {"line refused at 65535", upright, op(Call::line, 65535, 5, 20, 5, 1, 0)},
        {"dotted vertical line counts rows", upright, op(Call::line, 7, 1, 7, 20, 2, 1)},
        {"sloped line off the bottom", half, op(Call::line, 10, 230, 40, 240, 3, 0)},
        {"free line corner to corner", half, op(Call::draw_line, 0, 0, 240, 240, 2, 0)},
        {"free line from a wrapped position", upright, op(Call::draw_line, 65533, 3, 4, 3, 1, 0)},
        {"circle around the origin", half, op(Call::circle, 0, 0, 5, 0, 1, 0)},
        {"filled circle over the right edge", upright, op(Call::circle, 235, 100, 12, 0, 2, 1)},
        {"circle of radius 0 draws none", upright, op(Call::circle, 50, 50, 0, 0, 1, 0)},
        {"character at the width", half, text(Call::draw_char, 240, 0, "W", Font24, BLACK)},
        {"character across the right edge", half,
         text(Call::draw_char, 230, 5, "A", Font16, NO_BACKGROUND)},
        {"character across the bottom", wide, text(Call::draw_char, 100, 250, "g", Font24, BLUE)},
        {"string that wraps its line and page", small_quarter,
         text(Call::draw_str, 60, 180, "wrap around the page", Font24, GREEN)},
        {"Chinese string at the bottom edge", half,
         text(Call::draw_str_cn, 0, 230, "\xC4\xFA\xBA\xC3", CN_Font24, BLACK)},
        {"clear of a turned small picture", small_quarter, op(Call::clear, 0, 0, 0, 0, 0, 0)},
        {"pixel at the width", half, op(Call::set_pix, 240, 5, 0, 0, 0, 0)},
        {"pixel at the width upright", upright, op(Call::set_pix, 240, 5, 0, 0, 0, 0)},
    };
    std::mt19937 rng{7};
    demomodel::Model model;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_up(c.geometry, model, rng);
        Capture out;
        const std::optional<std::string> what = compare(c.op, model, out);
        EXPECT_FALSE(what.has_value()) << *what;
    }
}

}  // namespace
