// lcdhat-status's drawing helpers: boxes, bars, graphs, fitted text and the texts of values.
#include "app/status/draw.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/status/fit.h"

namespace status {

namespace {

// The face of the large numbers.
constexpr const char *bold_face = "DejaVu Sans:bold";

// The text's width at a size; 0 where it cannot be laid out (nothing is drawn then either).
int width_of(std::string_view utf8, const lcdhat::Font &font, int size) {
    const auto measured = lcdhat::measure_text(utf8, font, size);
    return measured ? measured->width : 0;
}

}  // namespace

std::optional<Faces> load_faces() {
    const lcdhat::Font_Library library;
    auto regular = library.default_font();
    if (!regular) {
        return std::nullopt;
    }
    auto bold = library.load(bold_face);
    return Faces{*regular, bold ? *bold : *regular};
}

void fill(lcdhat::Canvas &canvas, int x, int y, int w, int h, std::uint16_t color) {
    canvas.fill_rect({x, y, w, h}, color);
}

int text(lcdhat::Canvas &canvas, const lcdhat::Font &font, int x, int top, std::string_view utf8,
         int size, std::uint16_t color, Align align, int max_width) {
    utf8 = utf8.substr(0, utf8.find('\0'));
    if (align == Align::left && max_width <= 0) {
        // Nothing to fit or align: the text is laid out once, as it is drawn.
        return lcdhat::draw_text(canvas, x, top, utf8, font, size, color).value_or(0);
    }
    const Fitted fitted = fit_text(utf8, size, max_width, [&font](const std::string &s, int at) {
        return width_of(s, font, at);
    });
    const int width = fitted.width;
    const int left = align == Align::left ? x : align == Align::right ? x - width : x - width / 2;
    (void)lcdhat::draw_text(canvas, left, top, fitted.text, font, fitted.size, color);
    return width;
}

void bar(lcdhat::Canvas &canvas, int x, int y, int w, int h, std::optional<double> percent,
         std::uint16_t color) {
    const int filled =
        percent ? static_cast<int>(std::lround(std::clamp(*percent, 0.0, 100.0) * w / 100.0)) : 0;
    fill(canvas, x, y, filled, h, color);
    fill(canvas, x + filled, y, w - filled, h, colour::frame);
}

void graph_frame(lcdhat::Canvas &canvas, int x, int y, int w, int h) {
    canvas.draw_rect({x - 1, y - 1, w + 2, h + 2}, colour::frame);
}

void graph(lcdhat::Canvas &canvas, int x, int y, int w, int h, const History &history, double low,
           double high, std::uint16_t color) {
    if (high <= low || w <= 0 || h <= 0) {
        return;
    }
    const auto row = [&](double v) {
        const double share = std::clamp((v - low) / (high - low), 0.0, 1.0);
        return y + h - 1 - static_cast<int>(std::lround(share * (h - 1)));
    };
    const std::size_t n = history.size();
    // The point drawn last, where the line goes on from it (a plain pair and flag rather than an
    // optional, which GCC 12 for armhf takes for one read before it is set).
    bool joined = false;
    int last_column = 0, last_row = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The newest value at the right edge, one column a value.
        const int column = x + w - static_cast<int>(n - i);
        const auto v = history.at(i);
        if (column < x || !v) {
            joined = false;
            continue;
        }
        const int r = row(*v);
        if (joined) {
            canvas.draw_line(last_column, last_row, column, r, color);
        } else {
            canvas.set_pixel(column, r, color);
        }
        joined = true;
        last_column = column;
        last_row = r;
    }
}

}  // namespace status
