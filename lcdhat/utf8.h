// UTF-8 decoding for the TrueType text: well-formed sequences give their code point, and each
// maximal part of an ill-formed sequence gives one U+FFFD (as Unicode recommends, and as
// Python's bytes.decode("utf-8", "replace") does), so the rest of the text is still read.
//
// Thread-safety: a pure function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lcdhat::utf8 {

inline constexpr char32_t replacement = 0xFFFD;

// The code points of text, up to its end (a 0 byte inside the view is a character like any).
constexpr std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint8_t lead = byte(i);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // The length of the sequence and the range of its second byte, which excludes overlong
        // forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
        std::size_t length = 0;
        std::uint8_t low = 0x80, high = 0xBF;
        char32_t value = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, value = lead & 0x0F;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, value = lead & 0x07;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            // A continuation byte without a lead, C0, C1 (always overlong) or F5 to FF.
            out.push_back(replacement);
            ++i;
            continue;
        }
        std::size_t taken = 1;
        for (; taken < length && i + taken < text.size(); ++taken) {
            const std::uint8_t next = byte(i + taken);
            if (next < low || next > high) {
                break;
            }
            value = (value << 6) | (next & 0x3F);
            low = 0x80, high = 0xBF;
        }
        if (taken == length) {
            out.push_back(value);
        } else {
            // The bytes read so far are one ill-formed part; the byte that broke it starts anew.
            out.push_back(replacement);
        }
        i += taken;
    }
    return out;
}

}  // namespace lcdhat::utf8
