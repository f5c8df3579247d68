// Fitting a line of text to a width: drawn smaller, down to the least size that reads, and then
// cut with "…". The measuring is passed in (the library's TrueType measure on the panel), so
// that the fitting's own work is known: it measures the whole text a few times at most and then
// only what it keeps, so its cost grows with the text's length, never with its square.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace status {

// Text is not drawn smaller than this to make it fit: below it, the board's pixels no longer
// make letters.
inline constexpr int least_text_size = 11;
inline constexpr std::string_view ellipsis = "…";

// The width in pixels of a UTF-8 text at a pixel size.
using Measure = std::function<int(const std::string &utf8, int size)>;

struct Fitted {
    std::string text;  // the text as drawn: whole, or a prefix of whole characters and "…"
    int size = 0;      // the pixel size it is drawn at
    int width = 0;     // its width at that size
};

// The text at `size` where it is max_width wide or less (or max_width is 0 or less: no limit);
// else at the largest smaller size down to least_text_size at which it is; else at that size
// (or at `size` where that is smaller already), cut after the most whole characters that leave
// room for "…" (only "…" where not even one character does). A width that grows with the size
// and with each character kept is what makes the answer the largest; on a font where it does
// not, the answer still fits.
Fitted fit_text(std::string_view utf8, int size, int max_width, const Measure &measure);

}  // namespace status
