// lcdhat-status's drawing helpers: boxes, bars, graphs, fitted text and the texts of values.
#include "app/status/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/status/fit.h"

namespace status {

namespace {

constexpr int picture_size = 240;
// The face of the large numbers.
constexpr const char *bold_face = "DejaVu Sans:bold";

void pixel(int x, int y, std::uint16_t color) {
    if (x >= 0 && y >= 0 && x < picture_size && y < picture_size) {
        Gui_set_pix(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), color);
    }
}

// A straight line of single pixels from (x0, y0) to (x1, y1), both ends drawn.
void segment(int x0, int y0, int x1, int y1, std::uint16_t color) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        pixel(x0, y0, color);
        if (x0 == x1 && y0 == y1) {
            return;
        }
        const int e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

}  // namespace

Faces load_faces() {
    Faces faces;
    faces.regular = Gui_load_font(nullptr);
    faces.bold = faces.regular ? Gui_load_font(bold_face) : nullptr;
    if (!faces.bold) {
        faces.bold = faces.regular;
    }
    return faces;
}

void fill(int x, int y, int w, int h, std::uint16_t color) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, picture_size), y1 = std::min(y + h, picture_size);
    for (int j = y0; j < y1; ++j) {
        for (int i = x0; i < x1; ++i) {
            Gui_set_pix(static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j), color);
        }
    }
}

int text(const Gui_Font *font, int x, int top, std::string_view utf8, int size, std::uint16_t color,
         Align align, int max_width) {
    if (align == Align::left && max_width <= 0) {
        // Nothing to fit or align: the text is laid out once, as it is drawn.
        return Gui_draw_text(x, top, std::string(utf8).c_str(), font, size, color);
    }
    const Fitted fitted = fit_text(utf8, size, max_width, [font](const std::string &s, int at) {
        return Gui_measure_text(s.c_str(), font, at).width;
    });
    const int width = fitted.width;
    const int left = align == Align::left ? x : align == Align::right ? x - width : x - width / 2;
    Gui_draw_text(left, top, fitted.text.c_str(), font, fitted.size, color);
    return width;
}

void bar(int x, int y, int w, int h, std::optional<double> percent, std::uint16_t color) {
    const int filled =
        percent ? static_cast<int>(std::lround(std::clamp(*percent, 0.0, 100.0) * w / 100.0)) : 0;
    fill(x, y, filled, h, color);
    fill(x + filled, y, w - filled, h, colour::frame);
}

void graph_frame(int x, int y, int w, int h) {
    segment(x - 1, y - 1, x + w, y - 1, colour::frame);
    segment(x - 1, y + h, x + w, y + h, colour::frame);
    segment(x - 1, y - 1, x - 1, y + h, colour::frame);
    segment(x + w, y - 1, x + w, y + h, colour::frame);
}

void graph(int x, int y, int w, int h, const History &history, double low, double high,
           std::uint16_t color) {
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
            segment(last_column, last_row, column, r, color);
        } else {
            pixel(column, r, color);
        }
        joined = true;
        last_column = column;
        last_row = r;
    }
}

}  // namespace status
