// Writing a picture of RGB565 pixels as an 8-bit RGB PNG file, with libpng.
#include "sim/png.h"

#include <png.h>

#include <array>
#include <bit>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace hatsim {

namespace {

constexpr int bit_depth = 8;
constexpr std::size_t channels = 3;

// Frames are written by the thousand in a run: zlib's fastest level with the Sub filter on
// every row and a small hash table (memory level 4: less to clear for each file) takes a fifth
// of the time of libpng's defaults (level 6, a filter chosen for each row by trying them all)
// for a screen of shapes and text, a quarter for a photograph, for files two to three times as
// large. The pixels are the same.
constexpr int compression_level = 1;
constexpr int memory_level = 4;
constexpr int row_filter = PNG_FILTER_SUB;

// RGB565 widened through two tables of 256, one for each byte of the pixel: the high byte holds
// red and the top three bits of green, the low byte the other three and blue, and the bits that
// each gives to the widened channels never overlap, so the two parts are ORed. A part is a word
// whose first three bytes in memory are 8-bit red, green and blue, to be stored as one.
using Packed = std::array<std::uint32_t, 256>;
constexpr std::uint32_t pack(Rgb8 c) {
    if constexpr (std::endian::native == std::endian::little) {
        return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16;
    } else {
        return std::uint32_t{c.r} << 24 | std::uint32_t{c.g} << 16 | std::uint32_t{c.b} << 8;
    }
}
constexpr Packed part_table(unsigned shift) {
    Packed t{};
    for (unsigned byte = 0; byte < t.size(); ++byte) {
        t[byte] = pack(expand_rgb565(static_cast<std::uint16_t>(byte << shift)));
    }
    return t;
}
constexpr Packed high_part = part_table(8), low_part = part_table(0);

constexpr bool parts_widen_every_colour() {
    for (unsigned c = 0; c <= 0xFFFF; ++c) {
        if ((high_part[c >> 8] | low_part[c & 0xFF]) !=
            pack(expand_rgb565(static_cast<std::uint16_t>(c)))) {
            return false;
        }
    }
    return true;
}
static_assert(parts_widen_every_colour());

// The memory of libpng and of its zlib stream. Each file needs the same ten blocks (zlib's
// window and tables, libpng's rows and buffer: some 160 KB); they are kept for the next file
// rather than given back to the C library, which would return them to the system and have them
// mapped and cleared again for every frame. A block carries its size in front of it.
class BlockPool {
public:
    static BlockPool &instance() {
        static BlockPool *const pool = new BlockPool;  // never destroyed, as the board
        return *pool;
    }

    void *get(std::size_t size) {
        {
            const std::lock_guard lock(mutex_);
            for (auto it = free_.begin(); it != free_.end(); ++it) {
                if (size_of(*it) == size) {
                    void *block = *it;
                    free_.erase(it);
                    return user(block);
                }
            }
        }
        void *block = std::malloc(header + size);
        if (!block) {
            return nullptr;
        }
        std::memcpy(block, &size, sizeof size);
        return user(block);
    }

    void put(void *p) {
        if (!p) {
            return;
        }
        void *block = static_cast<unsigned char *>(p) - header;
        {
            const std::lock_guard lock(mutex_);
            if (free_.size() < blocks_kept) {
                free_.push_back(block);
                return;
            }
        }
        std::free(block);
    }

private:
    static constexpr std::size_t header = alignof(std::max_align_t);
    static constexpr std::size_t blocks_kept = 32;  // a file takes ten

    static std::size_t size_of(void *block) {
        std::size_t size = 0;
        std::memcpy(&size, block, sizeof size);
        return size;
    }
    static void *user(void *block) { return static_cast<unsigned char *>(block) + header; }

    std::mutex mutex_;
    std::vector<void *> free_;
};

png_voidp pool_get(png_structp, png_alloc_size_t size) {
    return BlockPool::instance().get(size);
}
void pool_put(png_structp, png_voidp p) {
    BlockPool::instance().put(p);
}

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// Owns libpng's write structures, whose memory comes from the pool.
class PngWriter {
public:
    PngWriter() {
        png_ = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr,
                                         pool_get, pool_put);
        if (png_) {
            info_ = png_create_info_struct(png_);
        }
    }
    ~PngWriter() { png_destroy_write_struct(&png_, info_ ? &info_ : nullptr); }
    PngWriter(const PngWriter &) = delete;
    PngWriter &operator=(const PngWriter &) = delete;

    bool ok() const { return png_ && info_; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Each field of RGB565 as shown under a light below full: a table for each, made from shown_rgb.
struct DimmedFields {
    std::array<std::uint8_t, 32> r{}, b{};
    std::array<std::uint8_t, 64> g{};
    explicit DimmedFields(std::uint32_t light) {
        for (unsigned v = 0; v < 64; ++v) {
            if (v < 32) {
                r[v] = shown_rgb(static_cast<std::uint16_t>(v << 11), light).r;
                b[v] = shown_rgb(static_cast<std::uint16_t>(v), light).b;
            }
            g[v] = shown_rgb(static_cast<std::uint16_t>(v << 5), light).g;
        }
    }
    Rgb8 operator()(std::uint16_t c) const { return {r[c >> 11], g[c >> 5 & 0x3F], b[c & 0x1F]}; }
};

// libpng reports errors by longjmp back here; nothing in this function needs destroying, so
// the jump skips no destructor. Owners live in the caller, the buffer of a row (`row`, width x
// 3 bytes and one to spare: each pixel is stored as a word) and the dimmed tables too. Each row
// is widened to 8 bits a channel as it goes (and dimmed where `dimmed` is given).
bool encode(png_structp png, png_infop info, std::FILE *file, const std::uint16_t *pixels,
            png_bytep row, int width, int height, const DimmedFields *dimmed) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, compression_level);
    png_set_compression_mem_level(png, memory_level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, row_filter);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 bit_depth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const auto w = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        const std::uint16_t *src = pixels + static_cast<std::size_t>(y) * w;
        if (dimmed) {
            for (std::size_t x = 0; x < w; ++x) {
                const Rgb8 c = (*dimmed)(src[x]);
                row[channels * x] = c.r;
                row[channels * x + 1] = c.g;
                row[channels * x + 2] = c.b;
            }
        } else {
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint32_t c = high_part[src[x] >> 8] | low_part[src[x] & 0xFF];
                std::memcpy(row + channels * x, &c, sizeof c);  // r, g, b; a byte overwritten next
            }
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool write_png(const std::string &path, std::span<const std::uint16_t> pixels, int width,
               int height, std::uint32_t light) {
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        return false;
    }
    std::vector<png_byte> row(static_cast<std::size_t>(width) * channels + 1);
    std::optional<DimmedFields> dimmed;
    if (light < full_light) {
        dimmed.emplace(light);
    }
    PngWriter writer;
    if (!writer.ok() || !encode(writer.png(), writer.info(), file.get(), pixels.data(), row.data(),
                                width, height, dimmed ? &*dimmed : nullptr)) {
        return false;
    }
    return std::fclose(file.release()) == 0;
}

}  // namespace hatsim
