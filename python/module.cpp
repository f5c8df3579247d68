// The Python module lcdhat: the panel (bring-up, pictures, the frame buffer, updates, backlight)
// as a thin layer over the library. Conversions and transfers run with the interpreter's lock
// released; one lock of the module keeps the frame buffer and the link to one thread at a time.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "board/cx_lgpio.h"
#include "gui/lcd_gui.h"
#include "gui/raster.h"
#include "lcd/lcd_1inch3.h"
#include "python/board_up.h"
#include "python/convert.h"
#include "python/messages.h"
#include "python/module.h"

namespace py = pybind11;

namespace lcdhat_py {

// Not recursive: code that holds it must not call a method that takes it again, which is why
// show() calls send() and not update(). A thread that holds it must not wait for the interpreter's
// lock either, because clear(), backlight() and the key calls wait for this one with the
// interpreter's lock held.
std::mutex board_lock;

// Python and the C library buffer standard output separately. Flushing Python's side first puts
// earlier print() output ahead of the lines the library is about to print. This calls into Python,
// so the object must be created before the interpreter's lock is released.
ConsoleOrder::ConsoleOrder() {
    py::module_::import("sys").attr("stdout").attr("flush")();
}
// Pushes the library's lines out before Python prints again. It uses only C stdio and does not
// need the interpreter's lock.
ConsoleOrder::~ConsoleOrder() {
    std::fflush(stdout);
}

namespace {

// Rotations as Python names them (clockwise from upright as the board is held) to the frame
// buffer's quarter turns. Upright is the demonstration's Image_Init(240, 240, 2): the panel is
// mounted turned half round against its raster.
constexpr std::uint16_t upright_rotate = 2;
// Expects a multiple of 90 from 0 to 270, which the Panel constructor has checked. 0 gives 2, 90
// gives 3, 180 gives 0 and 270 gives 1.
std::uint16_t image_rotate(int degrees) {
    return static_cast<std::uint16_t>((upright_rotate + degrees / 90) % 4);
}

std::string size_text(py::ssize_t width, py::ssize_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Written as Python writes a tuple, so a single dimension keeps its comma: "(240,)".
std::string shape_text(const py::array &a) {
    std::string text = "(";
    for (py::ssize_t d = 0; d < a.ndim(); ++d) {
        text += (d ? ", " : "") + std::to_string(a.shape(d));
    }
    return text + (a.ndim() == 1 ? ",)" : ")");
}

// The first and one past the last byte that an array's elements reach.
std::pair<const std::uint8_t *, std::size_t> extent(const py::array &a) {
    // data() points at element [0, 0], which is not the lowest address when a stride is negative.
    // A 240 x 240 uint16 array with strides (-480, 2) has low = -114720 and high = 480, so it
    // spans 115200 bytes starting 114720 before that element. No dimension may be 0, since its
    // reach would then be minus one stride; the caller checks the shape first.
    auto first = static_cast<const std::uint8_t *>(a.data());
    std::ptrdiff_t low = 0, high = a.itemsize();
    for (py::ssize_t d = 0; d < a.ndim(); ++d) {
        const std::ptrdiff_t reach = (a.shape(d) - 1) * a.strides(d);
        (reach < 0 ? low : high) += reach;
    }
    return {first + low, static_cast<std::size_t>(high - low)};
}

// Sends the frame buffer: all of it, or what differs from what the panel was last sent.
void send(bool full) {
    // Takes no lock itself. Its callers hold board_lock and have released the interpreter's lock,
    // so other Python threads run during the transfer.
    if (full) {
        Display(Image.buf);
    } else {
        Display_Changes(Image.buf);
    }
}

bool is_pil_image(const py::handle &picture) {
    // Pillow need not be installed: without it nothing is a PIL image. The class is kept for the
    // process (released, so that no destructor runs after the interpreter has ended).
    static const py::handle image_type = []() -> py::handle {
        // The lookup runs once, at the first call, and its outcome is kept even when the import
        // failed. Pillow made importable later in the same process is then not noticed.
        try {
            return py::object(py::module_::import("PIL.Image").attr("Image")).release();
        } catch (py::error_already_set &) {
            return py::handle();
        }
    }();
    // An empty handle counts as false and ends the test before isinstance() would be asked about a
    // null class.
    return image_type && py::isinstance(picture, image_type);
}

// A picture array's memory, checked: uint8 (240, 240, 3) RGB or uint16 (240, 240) RGB565 of any
// strides and byte order. A picture that lies in the frame buffer itself (the frame view or a
// slice of it) is copied out first, since storing it would overwrite pixels still to be read.
struct ArrayPicture {
    // A counted reference that keeps the pixels alive while store() reads them.
    py::array array;
    // Empty unless the picture overlaps the frame buffer; data() takes emptiness as the sign to
    // read the array's own memory.
    std::vector<std::uint8_t> copy;
    bool rgb = false;

    explicit ArrayPicture(py::array a) : array(std::move(a)) {
        const py::dtype dt = array.dtype();
        // Kind 'u' is an unsigned integer, so int16 and floating-point arrays are refused and not
        // converted silently.
        const char kind = dt.kind();
        const bool u8 = kind == 'u' && dt.itemsize() == 1;
        const bool u16 = kind == 'u' && dt.itemsize() == 2;
        if (!u8 && !u16) {
            throw py::type_error(
                "a picture array holds uint8 RGB (240, 240, 3) or uint16 RGB565 "
                "(240, 240), not " +
                std::string(py::str(static_cast<const py::handle &>(dt))));
        }
        // The element type alone decides the pixel format, and the shape must then agree with it.
        // A uint8 array of (240, 240) is therefore refused as RGB of the wrong shape, not taken
        // for greyscale.
        rgb = u8;
        // The number of dimensions is tested first, because asking for shape(2) of a
        // two-dimensional array would raise an index error in place of the message below.
        const bool fits = rgb ? array.ndim() == 3 && array.shape(0) == picture_height &&
                                    array.shape(1) == picture_width && array.shape(2) == 3
                              : array.ndim() == 2 && array.shape(0) == picture_height &&
                                    array.shape(1) == picture_width;
        if (!fits) {
            throw py::value_error(
                std::string("the picture array has the shape ") + shape_text(array) +
                "; the panel takes " +
                (rgb ? "(240, 240, 3) for uint8 RGB" : "(240, 240) for uint16 RGB565"));
        }
        // The shape is known to be right here, so no dimension is 0 and extent() can be used. The
        // test is on the whole address range, so a view that skips pixels of the frame buffer
        // counts as overlapping too.
        const auto [first, bytes] = extent(array);
        if (overlaps_frame_buffer(first, bytes)) {
            // Copies the whole range, gaps included, so that the array's strides hold for the copy
            // as well.
            copy.assign(first, first + bytes);
        }
    }

    const std::uint8_t *data() const {
        const auto original = static_cast<const std::uint8_t *>(array.data());
        if (copy.empty()) {
            return original;
        }
        // Element [0, 0] lies as far into the copy as it lay above the lowest address of the
        // original. For the strides (-480, 2) that is 114720 bytes, the start of the copy's last
        // row, from which the negative row stride walks back.
        return copy.data() + (original - extent(array).first);
    }

    // Stores the picture into the frame buffer (the interpreter's lock may be released).
    void store() const {
        if (rgb) {
            store_picture(PictureRgb{data(), array.strides(0), array.strides(1), array.strides(2)});
        } else {
            // Anything but '>' is read as the machine's own order, which is little-endian, as
            // convert.cpp asserts. The frame view has the type '>u2' and so takes the swapping
            // path.
            const char order = array.dtype().byteorder();
            store_picture(PictureRgb565{data(), array.strides(0), array.strides(1), order == '>'});
        }
    }
};

}  // namespace

std::uint16_t color_from(const py::handle &color) {
    // Tested before the integers because Python's bool is a subclass of int: True would otherwise
    // pass as the colour 1.
    if (py::isinstance<py::bool_>(color)) {
        throw py::type_error("a colour is an (r, g, b) tuple or an RGB565 integer, not a bool");
    }
    if (py::isinstance<py::int_>(color)) {
        const long long value = color.cast<long long>();
        // Checked in the wide type, before the narrowing cast could wrap 0x10000 round to 0. A
        // valid integer is used as it stands.
        if (value < 0 || value > 0xFFFF) {
            throw py::value_error("an RGB565 colour lies in 0 to 0xFFFF, not " +
                                  std::to_string(value));
        }
        return static_cast<std::uint16_t>(value);
    }
    // Only tuples and lists are taken apart; other sequences go on to the type error at the end.
    if (py::isinstance<py::tuple>(color) || py::isinstance<py::list>(color)) {
        const py::sequence rgb = py::reinterpret_borrow<py::sequence>(color);
        if (rgb.size() != 3) {
            throw py::value_error("a colour tuple has three parts (r, g, b), not " +
                                  std::to_string(rgb.size()));
        }
        std::uint8_t parts[3];
        for (std::size_t i = 0; i < 3; ++i) {
            if (!py::isinstance<py::int_>(rgb[i]) || py::isinstance<py::bool_>(rgb[i])) {
                throw py::type_error("the parts of a colour tuple are integers");
            }
            const long long v = rgb[i].cast<long long>();
            if (v < 0 || v > 255) {
                throw py::value_error("the parts of a colour tuple lie in 0 to 255, not " +
                                      std::to_string(v));
            }
            parts[i] = static_cast<std::uint8_t>(v);
        }
        // (255, 128, 0) becomes 0xF800 | 0x0400 | 0 = 0xFC00.
        return rgb565(parts[0], parts[1], parts[2]);
    }
    throw py::type_error("a colour is an (r, g, b) tuple or an RGB565 integer, not " +
                         std::string(py::str(py::type::of(color).attr("__name__"))));
}

Panel::Panel(int rotation, int spi_hz) {
    // Both arguments are checked before the board is touched, so a bad value leaves a running
    // panel as it was. Values such as 360 and -90 are refused, not reduced to the range that
    // image_rotate() needs.
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) {
        throw py::value_error("rotation is 0, 90, 180 or 270 (degrees clockwise), not " +
                              std::to_string(rotation));
    }
    if (spi_hz < lcd::spi_speed_min_hz || spi_hz > lcd::spi_speed_max_hz) {
        throw py::value_error("spi_hz lies in " + std::to_string(lcd::spi_speed_min_hz) + " to " +
                              std::to_string(lcd::spi_speed_max_hz) + ", not " +
                              std::to_string(spi_hz));
    }
    const ConsoleOrder console;
    std::optional<std::string> failed;
    {
        // Nothing in this block may use Python objects or raise Python exceptions, hence the
        // failure is carried out of it as text.
        const py::gil_scoped_release unlocked;
        const std::lock_guard lock(board_lock);
        // Once the panel is up, later calls only compare the clock. Image_Init still runs for each
        // Panel, under the same hold of the lock, so a new object turns the shared frame buffer
        // for the earlier ones too.
        failed = bring_panel_up(spi_hz);
        if (!failed) {
            Image_Init(picture_width, picture_height, image_rotate(rotation));
        }
    }
    if (failed) {
        // bring_panel_up() stores the clock only on success. A value other than 0 after a failure
        // therefore means that the panel runs at another clock, which is the caller's mistake; 0
        // means that the chip or SPI did not open.
        if (panel_spi_hz() != 0) {
            throw py::value_error(*failed);  // up already at another clock
        }
        PyErr_SetString(PyExc_OSError, failed->c_str());
        throw py::error_already_set();
    }
}

int Panel::rotation() const {
    // Undoes image_rotate(). The added 4 keeps the remainder from going negative: a stored 1 gives
    // (1 + 4 - 2) % 4 = 3, that is 270, where 1 - 2 alone would end in -90. The value is read from
    // the shared Image, so every Panel object reports the newest rotation.
    return (Image.rotate + 4 - upright_rotate) % 4 * 90;
}

// Both kinds of picture go the same way: check and collect the memory under the interpreter's
// lock, then store and send under one hold of board_lock. Another thread's drawing through the
// module cannot slip in between storing and sending.
void Panel::show(const py::object &picture, bool full) {
    if (is_pil_image(picture)) {
        // Pillow gives (width, height), the reverse of the (height, width) order of an array's
        // shape.
        const auto size = picture.attr("size").cast<std::pair<py::ssize_t, py::ssize_t>>();
        if (size.first != picture_width || size.second != picture_height) {
            throw py::value_error("the picture is " + size_text(size.first, size.second) +
                                  " pixels; the panel shows " +
                                  size_text(picture_width, picture_height));
        }
        py::object rgb = picture;
        // An image already in RGB skips the conversion and the extra picture it would make.
        if (picture.attr("mode").cast<std::string>() != "RGB") {
            rgb = picture.attr("convert")("RGB");
        }
        // Pillow keeps an RGB picture as four bytes a pixel; it hands them out as RGBX at about
        // twice the speed of packed RGB.
        constexpr int rgbx = 4;
        // 240 x 240 x 4 = 230400 bytes. This object owns the memory that data points into, and it
        // is declared before the interpreter's lock is released so that it is destroyed only after
        // the lock is held again.
        const py::bytes packed = rgb.attr("tobytes")("raw", "RGBX");
        const char *data = PyBytes_AS_STRING(packed.ptr());
        const py::gil_scoped_release unlocked;
        const std::lock_guard lock(board_lock);
        // A column stride of 4 with a channel stride of 1 selects the fast row conversion in
        // store_picture(), which skips each fourth byte. A row is 960 bytes.
        store_picture(PictureRgb{reinterpret_cast<const std::uint8_t *>(data), picture_width * rgbx,
                                 rgbx, 1});
        send(full);
        return;
    }
    if (py::isinstance<py::array>(picture)) {
        // Built before the interpreter's lock is released, because its checks raise Python
        // exceptions and its array reference must be dropped with that lock held.
        const ArrayPicture array(py::reinterpret_borrow<py::array>(picture));
        const py::gil_scoped_release unlocked;
        const std::lock_guard lock(board_lock);
        array.store();
        send(full);
        return;
    }
    throw py::type_error("show() takes a PIL.Image.Image or a numpy array, not " +
                         std::string(py::str(py::type::of(picture).attr("__name__"))));
}

// Takes the Python object, not the C++ one, because the array needs an owner. With an owner given,
// pybind11 wraps the memory without copying it, and the Panel object lives at least as long as the
// view.
py::array Panel::frame(const py::object &self) {
    // The steps count entries and numpy counts bytes, hence the factor of 2 below: a column step
    // of -1 becomes a stride of -2. The start and strides are fixed when the view is made, so an
    // older view keeps its older rotation.
    const gui::Steps &s = gui::steps(Image.rotate);
    constexpr py::ssize_t entry = sizeof Image.buf[0];
    // Big-endian 16-bit values: the frame buffer holds each pixel high byte first, so that the
    // view reads and writes RGB565 values while the memory stays in the panel's order.
    return py::array(py::dtype(">u2"), {picture_height, picture_width},
                     {s.row * entry, s.column * entry}, Image.buf + s.base, self);
}

void Panel::update(bool full) {
    const py::gil_scoped_release unlocked;
    const std::lock_guard lock(board_lock);
    send(full);
}

void Panel::clear(const py::object &color) {
    // Converted before the lock is taken, so a bad colour raises without waiting for the board.
    const std::uint16_t value = color_from(color);
    const std::lock_guard lock(board_lock);
    Gui_Clear(value);
}

void Panel::backlight(double percent) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(percent >= 0 && percent <= 100)) {
        throw py::value_error("the backlight's brightness lies in 0 to 100 percent, not " +
                              std::string(py::str(py::float_(percent))));
    }
    const std::lock_guard lock(board_lock);
    // Acts on the backlight's pin directly, so it needs no update().
    LG_PWM(lcd::pin_backlight, lcd::backlight_pwm_hz, static_cast<float>(percent));
}

namespace {

// Raises OSError with the line the library printed to say why, or a text of its own where that
// line could not be caught.
[[noreturn]] void raise_printed(const std::string &printed, const std::string &otherwise) {
    // The library may print several lines, and the last one is taken as the reason. Nothing caught
    // leaves the line empty, which selects the caller's own text.
    const std::string line = last_line(printed);
    PyErr_SetString(PyExc_OSError, (line.empty() ? otherwise : line).c_str());
    throw py::error_already_set();
}

// A C string for the library: Python text with a NUL in it would be cut there.
std::string c_text(const std::string &text, const char *what) {
    // The text "ab\0cd" would reach the library as "ab", so it is refused and not shortened.
    if (text.find('\0') != std::string::npos) {
        throw py::value_error(std::string(what) + " holds a NUL character");
    }
    return text;
}

// A path as str, bytes or os.PathLike.
std::string path_text(const py::object &path) {
    // fspath() returns str and bytes unchanged, asks other objects for their path and raises
    // TypeError for those that have none.
    const py::object fs = py::module_::import("os").attr("fspath")(path);
    return c_text(fs.cast<std::string>(), "the path");  // str as UTF-8, bytes as they are
}

constexpr int text_size_min = 1, text_size_max = 1000;

// The font of a text call: None for the default sans-serif face, else a file's path or a
// fontconfig name. Loaded fonts stay loaded (the library keeps them for the process).
const Gui_Font *font_from(const py::object &font) {
    // Bytes have no __fspath__ and are refused here, although path_text() would accept them: a
    // font given as text may be a name as well as a path.
    if (!font.is_none() && !py::isinstance<py::str>(font) && !py::hasattr(font, "__fspath__")) {
        throw py::type_error("font is None, a font file's path or a fontconfig name");
    }
    const std::string name = font.is_none() ? std::string() : path_text(font);
    const Gui_Font *loaded = nullptr;
    // A null pointer marks the failure, and the caught lines supply the reason. The interpreter's
    // lock is released only around the load itself, so it is held again when the error is raised.
    const std::string printed = printed_by([&] {
        const py::gil_scoped_release unlocked;
        loaded = Gui_load_font(font.is_none() ? nullptr : name.c_str());
    });
    if (loaded == nullptr) {
        raise_printed(printed, "the font " + name + " cannot be loaded");
    }
    return loaded;
}

void check_text_size(int size) {
    if (size < text_size_min || size > text_size_max) {
        throw py::value_error("the text size lies in " + std::to_string(text_size_min) + " to " +
                              std::to_string(text_size_max) + " pixels, not " +
                              std::to_string(size));
    }
}

}  // namespace

// The work with Python objects comes first: the checks, the colour and the font. font_from()
// releases the interpreter's lock itself and may raise, so it has to run before that lock is let
// go here.
int Panel::text(int x, int y, const std::string &text, int size, const py::object &color,
                const py::object &font) {
    const std::string utf8 = c_text(text, "the text");
    check_text_size(size);
    const std::uint16_t value = color_from(color);
    const Gui_Font *face = font_from(font);
    const ConsoleOrder console;
    const py::gil_scoped_release unlocked;
    const std::lock_guard lock(board_lock);
    return Gui_draw_text(x, y, utf8.c_str(), face, size, value);
}

// Uses the same checks and font lookup as text(), so both refuse the same arguments. It does not
// draw and does not take board_lock.
py::tuple Panel::measure_text(const std::string &text, int size, const py::object &font) {
    const std::string utf8 = c_text(text, "the text");
    check_text_size(size);
    const Gui_Font *face = font_from(font);
    const Gui_Text_Size m = Gui_measure_text(utf8.c_str(), face, size);
    return py::make_tuple(m.width, m.ascent, m.descent);
}

void Panel::image(const py::object &path, int x, int y) {
    const std::string file = path_text(path);
    int result = 0;
    // Both locks are taken inside the call and are given back before printed_by() passes the
    // caught lines on. The result comes out through the captured variable, where anything but 0
    // means failure.
    const std::string printed = printed_by([&] {
        const py::gil_scoped_release unlocked;
        const std::lock_guard lock(board_lock);
        result = Gui_show_image(file.c_str(), x, y);
    });
    if (result != 0) {
        raise_printed(printed, "cannot show " + file);
    }
}

void Panel::image_fit(const py::object &path, int x, int y, int width, int height) {
    // An empty or negative box is refused before the path is looked at or any lock is taken.
    if (width < 1 || height < 1) {
        throw py::value_error("the box is at least 1 x 1 pixels, not " + size_text(width, height));
    }
    const std::string file = path_text(path);
    int result = 0;
    const std::string printed = printed_by([&] {
        const py::gil_scoped_release unlocked;
        const std::lock_guard lock(board_lock);
        result = Gui_show_image_fit(file.c_str(), x, y, width, height);
    });
    if (result != 0) {
        raise_printed(printed, "cannot show " + file);
    }
}

}  // namespace lcdhat_py

using lcdhat_py::Panel;

// Runs once, when Python imports the module. It only registers names and types; the board stays
// untouched until a program creates a Panel or a Keys object.
PYBIND11_MODULE(lcdhat, m) {
    m.doc() =
        "The 1.3-inch 240 x 240 LCD board (ST7789, eleven keys) of the Raspberry Pi.\n\n"
        "Panel brings the board up and shows pictures; drawing calls change the frame buffer\n"
        "and update() sends what changed. Under hatsim the same program runs on the simulated\n"
        "board: hatsim --frames f -- python3 app.py";
    m.attr("WIDTH") = lcdhat_py::picture_width;
    m.attr("HEIGHT") = lcdhat_py::picture_height;

    // Default arguments become Python objects at import. The default colours still go through
    // color_from() at each call: 0 stays 0x0000 for clear(), and (255, 255, 255) becomes 0xFFFF
    // for text().
    py::class_<Panel>(m, "Panel", R"doc(The panel, brought up on the first Panel().

rotation: 0 shows pictures upright as the board is held; 90, 180 and 270 turn them clockwise.
spi_hz: the link's clock (1000 to 62,500,000; 8 MHz by default), fixed by the first Panel of a
process. Later Panel objects share the board, its one frame buffer and the newest rotation.

Raises OSError (with lgpio's reason) where the GPIO chip or SPI cannot be opened, ValueError
for a rotation or clock out of range.)doc")
        .def(py::init<int, int>(), py::arg("rotation") = 0, py::arg("spi_hz") = 8'000'000)
        .def_property_readonly("rotation", &Panel::rotation,
                               "The rotation in degrees clockwise: 0, 90, 180 or 270.")
        .def("show", &Panel::show, py::arg("picture"), py::arg("full") = false,
             R"doc(Shows a 240 x 240 picture and sends it.

picture: a PIL.Image.Image of any mode (taken as image.convert("RGB")), a numpy uint8 array
(240, 240, 3) of RGB, or a numpy uint16 array (240, 240) of RGB565 values; indexed [y, x] as the
picture is seen. Colours are truncated to RGB565 (r >> 3, g >> 2, b >> 3).
full: send the whole frame; by default only what differs from what the panel was last sent
(nothing when nothing changed).

Raises ValueError for another size (naming both), TypeError for what is no picture.)doc")
        .def_property_readonly(
            "frame", [](py::object self) { return Panel::frame(self); },
            R"doc(The frame buffer as a numpy (240, 240) array of RGB565 values, indexed [y, x]
as the picture is seen, without a copy: its strides do the rotation, and its dtype is
big-endian uint16 ('>u2') because the panel takes each pixel high byte first. Writing to it
changes the frame buffer; update() sends it. Take it afresh after a Panel of another rotation.)doc")
        .def("update", &Panel::update, py::arg("full") = false,
             R"doc(Sends what changed in the frame buffer since the panel was last sent a frame
(full: all of it).)doc")
        .def("clear", &Panel::clear, py::arg("color") = 0,
             R"doc(Fills the frame buffer with a colour, an (r, g, b) tuple or an RGB565
integer; update() sends it.)doc")
        .def("backlight", &Panel::backlight, py::arg("percent"),
             "Sets the backlight's brightness, 0 to 100 percent (90 after bring-up).")
        .def("text", &Panel::text, py::arg("x"), py::arg("y"), py::arg("text"),
             py::arg("size") = 16, py::arg("color") = py::make_tuple(255, 255, 255),
             py::arg("font") = py::none(),
             R"doc(Draws a line of text into the frame buffer and returns its advance width (where
the next text on the line would start); update() sends it.

(x, y) is the left end of the text's ascender line (Pillow's anchor "la"), in pixels of the
picture as seen; what falls outside is clipped. size: the em size in pixels (1 to 1000), as
ImageFont.truetype takes it. font: None for the default sans-serif face, a font file's path, or
a fontconfig name such as "DejaVu Sans:bold". The text is laid out and blended as Pillow's
ImageDraw.text draws it. Raises OSError where the font cannot be loaded.)doc")
        .def("measure_text", &Panel::measure_text, py::arg("text"), py::arg("size") = 16,
             py::arg("font") = py::none(),
             R"doc((width, ascent, descent) of a text without drawing it: width as text() returns
it, ascent and descent the font's lines above and below the baseline at this size.)doc")
        .def("image", &Panel::image, py::arg("path"), py::arg("x") = 0, py::arg("y") = 0,
             R"doc(Draws a PNG, JPEG or BMP file into the frame buffer at its own size, its
top-left corner at (x, y), clipped at the edges, transparency blended; update() sends it.
Raises OSError with the reason where the file cannot be shown (nothing is drawn then).)doc")
        .def("image_fit", &Panel::image_fit, py::arg("path"), py::arg("x"), py::arg("y"),
             py::arg("width"), py::arg("height"),
             R"doc(Draws a PNG, JPEG or BMP file scaled to fit the box (keeping its aspect,
centred; the rest of the box is left as it was). Raises OSError with the reason where the file
cannot be shown, ValueError for a box under 1 x 1.)doc");

    lcdhat_py::add_keys(m);
#ifdef LCDHAT_PYTHON_SIM_PROBE
    // Present only in builds that define the macro, so ordinary programs must not rely on what it
    // adds.
    lcdhat_py::add_sim_probe(m);
#endif
}
