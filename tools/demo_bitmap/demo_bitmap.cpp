// Draws the demonstration's bitmap: a 240 x 240, 24-bit Windows BMP test card that shows at a
// glance whether the panel's colours, orientation and edges are right.
//
//   demo_bitmap OUTPUT.bmp
//
// From the top: eight colour bars; red, green, blue and grey ramps; a colour disc (hue around,
// saturation outwards) beside the name "lcdhat" in a built-in 5 x 7 pattern font; a field that
// blends red, green and blue across its width and height, with "240x240" on it. A one-pixel
// orange frame runs round the edge, so a lost or doubled row or column shows, and the text and
// the ramps (dark on the left) show whether the picture stands upright and unmirrored.
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <span>
#include <string_view>
#include <vector>

namespace {

constexpr int size = 240;
constexpr int bytes_per_pixel = 3;
constexpr int row_bytes = size * bytes_per_pixel;  // 720: a multiple of 4, so no row padding
constexpr int file_header_bytes = 14;
constexpr int info_header_bytes = 40;
constexpr int pixel_offset = file_header_bytes + info_header_bytes;
constexpr int pixel_bytes = row_bytes * size;
constexpr int file_bytes = pixel_offset + pixel_bytes;  // 172,854
constexpr std::uint16_t bits_per_pixel = 24;
constexpr std::uint16_t planes = 1;
constexpr std::uint32_t no_compression = 0;
constexpr std::int32_t pixels_per_metre = 2835;  // 72 dots per inch

struct Rgb {
    std::uint8_t r, g, b;
};

constexpr Rgb white{255, 255, 255};
constexpr Rgb black{0, 0, 0};
constexpr Rgb frame_colour{255, 140, 0};

class Picture {
public:
    void set(int x, int y, Rgb c) {
        if (x >= 0 && x < size && y >= 0 && y < size) {
            pixels_[static_cast<std::size_t>(y) * size + x] = c;
        }
    }
    Rgb at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * size + x]; }

private:
    std::vector<Rgb> pixels_ = std::vector<Rgb>(std::size_t{size} * size, black);
};

void fill(Picture &p, int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            p.set(x, y, c);
        }
    }
}

constexpr std::uint8_t ramp(int i, int n) {
    return static_cast<std::uint8_t>(i * 255 / (n - 1));
}

// Hue in [0, 1), saturation and value in [0, 1].
Rgb from_hsv(double h, double s, double v) {
    const double sector = h * 6.0;
    const int i = static_cast<int>(sector) % 6;
    const double f = sector - std::floor(sector);
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    const std::array<std::array<double, 3>, 6> rgb{
        {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}}};
    const auto byte = [](double c) { return static_cast<std::uint8_t>(std::lround(c * 255)); };
    return {byte(rgb[i][0]), byte(rgb[i][1]), byte(rgb[i][2])};
}

// ---------------------------------------------------------------------------------------------
// A 5 x 7 pattern font with just the characters the card writes. Each row is five bits, the
// leftmost pixel in bit 4.

constexpr int glyph_width = 5;
constexpr int glyph_height = 7;

struct Glyph {
    char c;
    std::array<std::uint8_t, glyph_height> rows;
};

constexpr std::uint8_t row(std::string_view pattern) {
    std::uint8_t bits = 0;
    for (const char p : pattern) {
        bits = static_cast<std::uint8_t>((bits << 1) | (p == '#' ? 1 : 0));
    }
    return bits;
}

constexpr std::array<Glyph, 10> glyphs{{
    {'l',
     {row(".##.."), row("..#.."), row("..#.."), row("..#.."), row("..#.."), row("..#.."),
      row(".###.")}},
    {'c',
     {row("....."), row("....."), row(".###."), row("#...."), row("#...."), row("#...."),
      row(".###.")}},
    {'d',
     {row("....#"), row("....#"), row(".####"), row("#...#"), row("#...#"), row("#...#"),
      row(".####")}},
    {'h',
     {row("#...."), row("#...."), row("####."), row("#...#"), row("#...#"), row("#...#"),
      row("#...#")}},
    {'a',
     {row("....."), row("....."), row(".###."), row("....#"), row(".####"), row("#...#"),
      row(".####")}},
    {'t',
     {row(".#..."), row(".#..."), row("####."), row(".#..."), row(".#..."), row(".#..#"),
      row("..##.")}},
    {'2',
     {row(".###."), row("#...#"), row("....#"), row("...#."), row("..#.."), row(".#..."),
      row("#####")}},
    {'4',
     {row("...#."), row("..##."), row(".#.#."), row("#..#."), row("#####"), row("...#."),
      row("...#.")}},
    {'0',
     {row(".###."), row("#...#"), row("#..##"), row("#.#.#"), row("##..#"), row("#...#"),
      row(".###.")}},
    {'x',
     {row("....."), row("....."), row("#...#"), row(".#.#."), row("..#.."), row(".#.#."),
      row("#...#")}},
}};

constexpr const Glyph *find_glyph(char c) {
    for (const Glyph &g : glyphs) {
        if (g.c == c) {
            return &g;
        }
    }
    return nullptr;
}

// Writes text with its top-left corner at (x, y), each font pixel a scale x scale block, one
// font pixel of space between characters.
void text(Picture &p, int x, int y, std::string_view s, int scale, Rgb ink) {
    for (const char c : s) {
        if (const Glyph *g = find_glyph(c)) {
            for (int r = 0; r < glyph_height; ++r) {
                for (int col = 0; col < glyph_width; ++col) {
                    if (g->rows[r] & (1u << (glyph_width - 1 - col))) {
                        fill(p, x + col * scale, y + r * scale, x + (col + 1) * scale,
                             y + (r + 1) * scale, ink);
                    }
                }
            }
        }
        x += (glyph_width + 1) * scale;
    }
}

void shadowed_text(Picture &p, int x, int y, std::string_view s, int scale, Rgb ink, Rgb shadow) {
    const int offset = scale / 2 > 0 ? scale / 2 : 1;
    text(p, x + offset, y + offset, s, scale, shadow);
    text(p, x, y, s, scale, ink);
}

constexpr int text_width(std::string_view s, int scale) {
    return s.empty() ? 0 : (static_cast<int>(s.size()) * (glyph_width + 1) - 1) * scale;
}

// ---------------------------------------------------------------------------------------------
// The card, band by band.

constexpr int bars_bottom = 32;
constexpr int ramps_bottom = 80;
constexpr int middle_bottom = 164;

void colour_bars(Picture &p) {
    constexpr std::array<Rgb, 8> bars{{{255, 255, 255},
                                       {255, 255, 0},
                                       {0, 255, 255},
                                       {0, 255, 0},
                                       {255, 0, 255},
                                       {255, 0, 0},
                                       {0, 0, 255},
                                       {0, 0, 0}}};
    constexpr int bar_width = size / static_cast<int>(bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const int x = static_cast<int>(i) * bar_width;
        fill(p, x, 0, x + bar_width, bars_bottom, bars[i]);
    }
}

// Red, green, blue and grey, each from black on the left to full on the right.
void ramps(Picture &p) {
    constexpr int count = 4;
    constexpr int height = (ramps_bottom - bars_bottom) / count;
    for (int band = 0; band < count; ++band) {
        for (int x = 0; x < size; ++x) {
            const std::uint8_t v = ramp(x, size);
            const Rgb c = band == 0   ? Rgb{v, 0, 0}
                          : band == 1 ? Rgb{0, v, 0}
                          : band == 2 ? Rgb{0, 0, v}
                                      : Rgb{v, v, v};
            const int y = bars_bottom + band * height;
            fill(p, x, y, x + 1, y + height, c);
        }
    }
}

void middle(Picture &p) {
    fill(p, 0, ramps_bottom, size, middle_bottom, white);

    // The colour disc: hue turns counter-clockwise from red on the right, saturation grows
    // from the white centre outwards; a thin dark ring closes it.
    constexpr int cx = 44, cy = (ramps_bottom + middle_bottom) / 2, radius = 36;
    for (int y = cy - radius - 1; y <= cy + radius + 1; ++y) {
        for (int x = cx - radius - 1; x <= cx + radius + 1; ++x) {
            const double dx = x - cx, dy = cy - y;
            const double d = std::hypot(dx, dy);
            if (d <= radius) {
                double h = std::atan2(dy, dx) / (2 * std::numbers::pi);
                if (h < 0) {
                    h += 1;
                }
                p.set(x, y, from_hsv(h, d / radius, 1.0));
            } else if (d <= radius + 1.5) {
                p.set(x, y, Rgb{40, 40, 40});
            }
        }
    }

    constexpr std::string_view name = "lcdhat";
    constexpr int scale = 4;
    constexpr int name_x = 88 + (size - 88 - text_width(name, scale)) / 2;
    shadowed_text(p, name_x, ramps_bottom + 14, name, scale, Rgb{20, 60, 200}, Rgb{170, 190, 230});

    // Under the name, the primaries and secondaries as small squares.
    constexpr std::array<Rgb, 6> swatches{
        {{255, 0, 0}, {255, 255, 0}, {0, 255, 0}, {0, 255, 255}, {0, 0, 255}, {255, 0, 255}}};
    constexpr int swatch = 16, gap = 6;
    constexpr int row_width = static_cast<int>(swatches.size()) * (swatch + gap) - gap;
    const int sx = 88 + (size - 88 - row_width) / 2;
    const int sy = ramps_bottom + 14 + glyph_height * scale + 14;
    for (std::size_t i = 0; i < swatches.size(); ++i) {
        const int x = sx + static_cast<int>(i) * (swatch + gap);
        fill(p, x - 1, sy - 1, x + swatch + 1, sy + swatch + 1, black);
        fill(p, x, sy, x + swatch, sy + swatch, swatches[i]);
    }
}

// Red grows to the right, blue to the left, green downwards.
void blend_field(Picture &p) {
    constexpr int height = size - middle_bottom;
    for (int y = middle_bottom; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const std::uint8_t r = ramp(x, size);
            const std::uint8_t g = ramp(y - middle_bottom, height);
            p.set(x, y, Rgb{r, g, static_cast<std::uint8_t>(255 - r)});
        }
    }
    constexpr std::string_view label = "240x240";
    constexpr int scale = 3;
    shadowed_text(p, (size - text_width(label, scale)) / 2,
                  middle_bottom + (height - glyph_height * scale) / 2, label, scale, white, black);
}

void edge_frame(Picture &p) {
    for (int i = 0; i < size; ++i) {
        p.set(i, 0, frame_colour);
        p.set(i, size - 1, frame_colour);
        p.set(0, i, frame_colour);
        p.set(size - 1, i, frame_colour);
    }
}

Picture draw_card() {
    Picture p;
    colour_bars(p);
    ramps(p);
    middle(p);
    blend_field(p);
    edge_frame(p);
    return p;
}

// ---------------------------------------------------------------------------------------------
// BMP encoding: file header, BITMAPINFOHEADER, then the rows bottom-up as blue, green, red.

void put16(std::span<std::uint8_t> out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::span<std::uint8_t> out, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

std::vector<std::uint8_t> encode_bmp(const Picture &p) {
    std::vector<std::uint8_t> out(file_bytes, 0);
    const std::span<std::uint8_t> bytes(out);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes, 2, file_bytes);
    put32(bytes, 10, pixel_offset);
    put32(bytes, 14, info_header_bytes);
    put32(bytes, 18, size);
    put32(bytes, 22, size);  // positive height: rows run bottom-up
    put16(bytes, 26, planes);
    put16(bytes, 28, bits_per_pixel);
    put32(bytes, 30, no_compression);
    put32(bytes, 34, pixel_bytes);
    put32(bytes, 38, pixels_per_metre);
    put32(bytes, 42, pixels_per_metre);
    for (int file_row = 0; file_row < size; ++file_row) {
        const int y = size - 1 - file_row;
        std::uint8_t *dst = out.data() + pixel_offset + std::size_t{row_bytes} * file_row;
        for (int x = 0; x < size; ++x) {
            const Rgb c = p.at(x, y);
            *dst++ = c.b;
            *dst++ = c.g;
            *dst++ = c.r;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_bitmap OUTPUT.bmp\n");
        return 2;
    }
    const std::vector<std::uint8_t> bmp = encode_bmp(draw_card());
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "demo_bitmap: cannot write %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    return 0;
}
