// Fitting a line of text to a width: sizes and cuts found by halving, not by trying each.
#include "app/status/fit.h"

#include <utility>
#include <vector>

namespace status {

namespace {

// Where each UTF-8 character of the text starts, and the text's end last: a byte that is not a
// continuation byte starts one (invalid bytes count as characters of their own, as the text's
// drawing takes them).
std::vector<std::size_t> character_starts(std::string_view s) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 || starts.empty()) {
            starts.push_back(i);
        }
    }
    starts.push_back(s.size());
    return starts;
}

}  // namespace

Fitted fit_text(std::string_view utf8, int size, int max_width, const Measure &measure) {
    std::string whole(utf8);
    const int width = measure(whole, size);
    if (max_width <= 0 || width <= max_width) {
        return {std::move(whole), size, width};
    }
    // The largest size below that fits, by halving the range of sizes: [low, high) hold the
    // sizes not yet ruled out, low fitting where it is above the least size.
    if (size > least_text_size) {
        int fits = 0, fits_width = 0;
        int low = least_text_size, high = size;  // `size` does not fit
        while (low < high) {
            const int mid = low + (high - low) / 2;
            const int w = measure(whole, mid);
            if (w <= max_width) {
                fits = mid;
                fits_width = w;
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        if (fits > 0) {
            return {std::move(whole), fits, fits_width};
        }
        size = least_text_size;
    }
    // The cut: the most characters that fit with "…", found by doubling and then halving the
    // count, so that no prefix much longer than the one kept is ever measured.
    const std::vector<std::size_t> starts = character_starts(utf8);
    const std::size_t characters = starts.size() - 1;
    const auto with_ellipsis = [&](std::size_t count) {
        return std::string(utf8.substr(0, starts[count])) + std::string(ellipsis);
    };
    std::size_t good = 0;  // a count known to fit (0: "…" alone, which is drawn whatever it is)
    int good_width = measure(with_ellipsis(0), size);
    std::size_t bad = characters;  // a count known not to fit, or all of them
    for (std::size_t count = 1; count < bad; count *= 2) {
        const int w = measure(with_ellipsis(count), size);
        if (w > max_width) {
            bad = count;
            break;
        }
        good = count;
        good_width = w;
        if (count > characters / 2) {
            break;
        }
    }
    while (bad - good > 1) {
        const std::size_t mid = good + (bad - good) / 2;
        const int w = measure(with_ellipsis(mid), size);
        if (w <= max_width) {
            good = mid;
            good_width = w;
        } else {
            bad = mid;
        }
    }
    return {with_ellipsis(good), size, good_width};
}

}  // namespace status
