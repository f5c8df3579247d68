// Gui_show_bmp: a Windows or OS/2 BMP file drawn into the frame buffer with its top-left corner at
// (0, 0), by the BMP format's rules (lcdhat/picture/bmp_format.h), read piece by piece from the
// file as the demo's callers have always seen it read.
//
// Only regular files are opened (a FIFO would hang the open or the reads, a directory or device
// holds no picture), and only files that begin with the "BM" signature. Everything about the
// picture is decided before a pixel is read, so that a refused file leaves the frame buffer as it
// was. The pixel rows are then read without their padding into one zero-filled buffer, so that
// bytes a short file does not supply are 0, and every pixel is drawn with Gui_set_pix, which
// applies the rotation and the panel's byte order. Run-length data is decoded into the same
// buffer with a mark for each pixel that it reaches, and only those pixels are drawn.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "gui/lcd_gui.h"
#include "lcdhat/file.h"
#include "lcdhat/picture/bmp_format.h"

namespace {

namespace layout = lcdhat::bmp::layout;
using lcdhat::bmp::Decoding;
using lcdhat::bmp::Plan;

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File cannot_open(const char *path, const char *reason) {
    std::printf("open bmp file failed\r\n");
    std::printf("%s: %s\r\n", path, reason);
    return nullptr;
}

// Opens the bitmap for reading, or prints why it cannot and returns null. Only a regular file
// is opened: the path is looked at first, so that a device is never opened, and opened without
// waiting, so that a FIFO put there meanwhile does not block; the opened descriptor is then
// what is checked, whatever the path names by now.
File open_regular(const char *path) {
    struct stat status {};
    if (stat(path, &status) != 0) {
        return cannot_open(path, std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return cannot_open(path, "not a regular file");
    }
    lcdhat::Fd file{open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (!file) {
        return cannot_open(path, std::strerror(errno));
    }
    if (fstat(file.get(), &status) != 0) {
        return cannot_open(path, std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return cannot_open(path, "not a regular file");
    }
    const int flags = fcntl(file.get(), F_GETFL);
    if (flags >= 0) {
        static_cast<void>(fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK));
    }
    File stream{fdopen(file.get(), "rb")};
    if (!stream) {
        return cannot_open(path, std::strerror(errno));
    }
    file.release();
    return stream;
}

// Reads as much of `into` as the file holds from the current position; the rest stays as it was.
void read(std::FILE *file, std::span<std::uint8_t> into) {
    if (!into.empty()) {
        static_cast<void>(std::fread(into.data(), 1, into.size(), file));
    }
}

// Moves to `offset` from the start of the file; false where it cannot.
bool seek(std::FILE *file, std::uint64_t offset) {
    return offset <= LONG_MAX && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

void read_at(std::FILE *file, std::uint64_t offset, std::span<std::uint8_t> into) {
    if (seek(file, offset)) {
        read(file, into);
    }
}

// The file's length, or nullopt where it cannot be told (a pipe, say).
std::optional<std::uint64_t> file_size(std::FILE *file) {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return std::nullopt;
    }
    const long size = std::ftell(file);
    return size < 0 ? std::nullopt : std::optional<std::uint64_t>{size};
}

// The red, green and blue masks, read where the plan says.
lcdhat::bmp::Masks read_masks(std::FILE *file, std::uint64_t offset) {
    std::array<std::uint8_t, layout::mask_bytes> bytes{};
    read_at(file, offset, bytes);
    return lcdhat::bmp::masks_from(bytes);
}

// Reads the rows, bottom row first as in the file, one after another into `pixels`: in one read
// where the rows carry no padding, else row by row, stepping over each row's padding.
void read_rows(std::FILE *file, const Plan &p, std::span<std::uint8_t> pixels) {
    if (!seek(file, p.pixel_offset)) {
        return;
    }
    if (p.padding == 0) {
        read(file, pixels.first(p.row_bytes * p.height));
        return;
    }
    for (std::size_t row = 0; row < p.height; ++row) {
        read(file, pixels.subspan(row * p.row_bytes, p.row_bytes));
        std::fseek(file, static_cast<long>(p.padding), SEEK_CUR);
    }
}

lcdhat::bmp::Palette read_palette(std::FILE *file, const Plan &p) {
    std::array<std::uint8_t, layout::palette_capacity * layout::palette_entry_size> bytes{};
    read_at(file, p.palette_offset,
            std::span{bytes}.first(p.palette_entries * p.palette_entry_size));
    return lcdhat::bmp::palette_from(bytes, p);
}

// The file's bytes from the current position, a block at a time.
class ByteStream {
public:
    explicit ByteStream(std::FILE *file) : file_{file} {}

    std::optional<std::uint8_t> next() {
        if (at_ == filled_) {
            filled_ = std::fread(block_.data(), 1, block_.size(), file_);
            at_ = 0;
            if (filled_ == 0) {
                return std::nullopt;
            }
        }
        return block_[at_++];
    }

private:
    static constexpr std::size_t block_size = 512;  // bytes read at a time

    std::FILE *file_;
    std::array<std::uint8_t, block_size> block_{};
    std::size_t filled_ = 0;
    std::size_t at_ = 0;
};

// Every pixel through the one pixel writer.
void set_pix(std::uint16_t x, std::uint16_t y, std::uint16_t colour) {
    Gui_set_pix(x, y, colour);
}

}  // namespace

int Gui_show_bmp(const char *path) {
    using namespace lcdhat::bmp;
    const File file = open_regular(path);
    if (!file) {
        return -1;
    }
    std::printf("open file %s sucess\r\n", path);

    std::array<std::uint8_t, layout::file_header_size> file_header{};
    std::array<std::uint8_t, layout::info_header_read> info{};
    read(file.get(), file_header);
    read(file.get(), info);
    if (!std::equal(layout::signature.begin(), layout::signature.end(), file_header.begin())) {
        std::printf("bmp file does not start with \"BM\": not a BMP file!\r\n");
        return -1;
    }
    const Header header = parse(file_header, info);
    std::printf("bmp w*h: %d x %d bit_coun:%d\r\n", header.width, header.height, header.bit_count);

    std::string refusal;
    std::optional<Plan> planned =
        plan(header, Bounds{Image.width, Image.height, nullptr}, file_size(file.get()), refusal);
    if (!planned) {
        std::printf("%s\r\n", refusal.c_str());
        return -1;
    }
    Plan &p = *planned;
    if (p.decoding == Decoding::masks) {
        p.masks = read_masks(file.get(), p.masks_offset);
    }
    std::size_t size = 0;
    const std::unique_ptr<std::uint8_t[]> buffer = pixel_buffer(p, size);
    if (!buffer) {
        std::printf("bmp out of memory!\r\n");
        return -1;
    }
    const std::span<std::uint8_t> pixels{buffer.get(), size};

    if (palette_image(p.bits)) {
        const std::size_t palette_bytes = layout::palette_entry_size << p.bits;
        std::printf("palette:%d buf_size:%d \r\n", static_cast<int>(palette_bytes),
                    p.width * p.height / (8 / static_cast<int>(p.bits)));
        const Palette palette = read_palette(file.get(), p);
        if (p.decoding == Decoding::run_length) {
            const std::size_t count = std::size_t{p.width} * p.height;
            const RunPixels decoded{pixels.first(count), pixels.subspan(count, count)};
            if (seek(file.get(), p.pixel_offset)) {
                ByteStream in{file.get()};
                if (RunDecoder{p, decoded}.decode(in) == RunEnd::data_ended) {
                    // What the data reached is drawn all the same.
                    std::printf("bmp run-length data ends early!\r\n");
                }
                put_runs(p, decoded, palette, set_pix);
            }
        } else {
            read_rows(file.get(), p, pixels);
            draw_palette(p, pixels, palette, set_pix);
        }
    } else {
        read_rows(file.get(), p, pixels);
        draw_direct(p, pixels, set_pix);
    }
    return 0;
}
