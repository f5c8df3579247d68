// The compiled part of the Python package lcdhat, lcdhat._lcdhat: the panel (bring-up, pictures,
// the frame buffer, updates, backlight, text) as a thin layer over the library. Conversions,
// transfers and text run with the interpreter's lock released; one lock of the module keeps the
// frame buffer and the link to one thread at a time, another the text layer.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "board/cx_lgpio.h"
#include "gui/lcd_gui.h"
#include "gui/raster.h"
#include "lcd/lcd_1inch3.h"
#include "python/arguments.h"
#include "python/board_up.h"
#include "python/convert.h"
#include "python/messages.h"
#include "python/module.h"

namespace py = pybind11;

namespace lcdhat_py {

std::mutex board_lock;
std::mutex text_lock;

ConsoleOrder::ConsoleOrder() {
    py::module_::import("sys").attr("stdout").attr("flush")();
}
ConsoleOrder::~ConsoleOrder() {
    std::fflush(stdout);
}

namespace {

// Rotations as Python names them (clockwise from upright as the board is held) to the frame
// buffer's quarter turns. Upright is the demonstration's Image_Init(240, 240, 2): the panel is
// mounted turned half round against its raster.
constexpr std::uint16_t upright_rotate = 2;
std::uint16_t image_rotate(int degrees) {
    return static_cast<std::uint16_t>((upright_rotate + degrees / 90) % 4);
}

std::string size_text(py::ssize_t width, py::ssize_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string shape_text(const py::array &a) {
    std::string text = "(";
    for (py::ssize_t d = 0; d < a.ndim(); ++d) {
        text += (d ? ", " : "") + std::to_string(a.shape(d));
    }
    return text + (a.ndim() == 1 ? ",)" : ")");
}

// The first and one past the last byte that an array's elements reach.
std::pair<const std::uint8_t *, std::size_t> extent(const py::array &a) {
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
        try {
            return py::object(py::module_::import("PIL.Image").attr("Image")).release();
        } catch (py::error_already_set &) {
            return py::handle();
        }
    }();
    return image_type && py::isinstance(picture, image_type);
}

// A picture array's memory, checked: uint8 (240, 240, 3) RGB or uint16 (240, 240) RGB565 of any
// strides and byte order. A picture that lies in the frame buffer itself (the frame view or a
// slice of it) is copied out first, since storing it would overwrite pixels still to be read.
struct ArrayPicture {
    py::array array;
    std::vector<std::uint8_t> copy;
    bool rgb = false;
    // Read here, with the interpreter's lock: store() runs without it, so it asks the array
    // nothing that makes a Python object (its dtype, or its item size, which pybind11 reads
    // from the dtype).
    bool big_endian = false;
    std::ptrdiff_t copy_offset = 0;  // where the array's first item lies in the copy

    explicit ArrayPicture(py::array a) : array(std::move(a)) {
        const py::dtype dt = array.dtype();
        big_endian = dt.byteorder() == '>';
        const char kind = dt.kind();
        const bool u8 = kind == 'u' && dt.itemsize() == 1;
        const bool u16 = kind == 'u' && dt.itemsize() == 2;
        if (!u8 && !u16) {
            throw py::type_error(
                "a picture array holds uint8 RGB (240, 240, 3) or uint16 RGB565 "
                "(240, 240), not " +
                std::string(py::str(static_cast<const py::handle &>(dt))));
        }
        rgb = u8;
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
        const auto [first, bytes] = extent(array);
        if (overlaps_frame_buffer(first, bytes)) {
            copy.assign(first, first + bytes);
            copy_offset = static_cast<const std::uint8_t *>(array.data()) - first;
        }
    }

    const std::uint8_t *data() const {
        if (copy.empty()) {
            return static_cast<const std::uint8_t *>(array.data());
        }
        return copy.data() + copy_offset;
    }

    // Stores the picture into the frame buffer (the interpreter's lock may be released).
    void store() const {
        if (rgb) {
            store_picture(PictureRgb{data(), array.strides(0), array.strides(1), array.strides(2)});
        } else {
            store_picture(PictureRgb565{data(), array.strides(0), array.strides(1), big_endian});
        }
    }
};

}  // namespace

std::uint16_t color_from(const py::handle &color) {
    if (PyBool_Check(color.ptr())) {
        throw py::type_error(
            "a colour is an (r, g, b) tuple, an RGB565 integer or a colour name, not a bool");
    }
    if (PyIndex_Check(color.ptr())) {
        return static_cast<std::uint16_t>(int_arg(color, "an RGB565 colour", 0, 0xFFFF));
    }
    py::object rgb = py::reinterpret_borrow<py::object>(color);
    if (py::isinstance<py::str>(color)) {
        py::object image_color;
        try {
            image_color = py::module_::import("PIL.ImageColor");
        } catch (py::error_already_set &) {
            throw py::type_error("a colour name such as " + std::string(py::repr(color)) +
                                 " needs Pillow (python3-pil); without it a colour is an "
                                 "(r, g, b) tuple or an RGB565 integer");
        }
        rgb = image_color.attr("getcolor")(color, "RGB");  // ValueError for an unknown name
    }
    if (py::isinstance<py::tuple>(rgb) || py::isinstance<py::list>(rgb)) {
        const py::sequence parts = py::reinterpret_borrow<py::sequence>(rgb);
        if (parts.size() != 3) {
            throw py::value_error("a colour tuple has three parts (r, g, b), not " +
                                  std::to_string(parts.size()));
        }
        std::uint8_t v[3];
        for (std::size_t i = 0; i < 3; ++i) {
            const py::object part = parts[i];
            if (PyBool_Check(part.ptr()) || !PyIndex_Check(part.ptr())) {
                throw py::type_error("the parts of a colour tuple are integers");
            }
            v[i] = static_cast<std::uint8_t>(int_arg(part, "each part of a colour tuple", 0, 255));
        }
        return rgb565(v[0], v[1], v[2]);
    }
    throw py::type_error(
        "a colour is an (r, g, b) tuple, an RGB565 integer or a colour name, not " +
        std::string(py::str(py::type::of(color).attr("__name__"))));
}

Panel::Panel(const py::handle &rotation_arg, const py::handle &spi_hz_arg) {
    constexpr const char *rotations = "rotation is 0, 90, 180 or 270 (degrees clockwise)";
    const auto rotation = int_arg(rotation_arg, "rotation", 0, 270, rotations);
    if (rotation % 90 != 0) {
        throw py::value_error(std::string(rotations) + ", not " + std::to_string(rotation));
    }
    const auto spi_hz = static_cast<int>(
        int_arg(spi_hz_arg, "spi_hz", lcd::spi_speed_min_hz, lcd::spi_speed_max_hz));
    const ConsoleOrder console;
    std::optional<std::string> failed;
    {
        const py::gil_scoped_release unlocked;
        const std::lock_guard lock(board_lock);
        failed = bring_panel_up(spi_hz);
        if (!failed) {
            Image_Init(picture_width, picture_height, image_rotate(static_cast<int>(rotation)));
        }
    }
    if (failed) {
        if (panel_spi_hz() != 0) {
            throw py::value_error(*failed);  // up already at another clock
        }
        PyErr_SetString(PyExc_OSError, failed->c_str());
        throw py::error_already_set();
    }
}

void Panel::check_open() const {
    if (closed_) {
        throw py::value_error("the panel is closed");
    }
}

int Panel::rotation() const {
    check_open();
    return (Image.rotate + 4 - upright_rotate) % 4 * 90;
}

void Panel::show(const py::object &picture, bool full) {
    check_open();
    if (is_pil_image(picture)) {
        std::pair<py::ssize_t, py::ssize_t> size;
        try {
            size = picture.attr("size").cast<std::pair<py::ssize_t, py::ssize_t>>();
        } catch (py::cast_error &) {
            throw py::type_error("the picture's size is no (width, height) pair of integers");
        }
        if (size.first != picture_width || size.second != picture_height) {
            throw py::value_error("the picture is " + size_text(size.first, size.second) +
                                  " pixels; the panel shows " +
                                  size_text(picture_width, picture_height));
        }
        py::object rgb = picture;
        if (!py::str(picture.attr("mode")).equal(py::str("RGB"))) {
            rgb = picture.attr("convert")("RGB");
        }
        // Pillow keeps an RGB picture as four bytes a pixel; it hands them out as RGBX at about
        // twice the speed of packed RGB. What it hands out is checked, not its size taken on
        // trust: a picture that says it is 240 x 240 and holds less is refused.
        constexpr int rgbx = 4;
        constexpr py::ssize_t expected = py::ssize_t{picture_width} * picture_height * rgbx;
        const py::object out = rgb.attr("tobytes")("raw", "RGBX");
        if (!PyBytes_Check(out.ptr())) {
            throw py::type_error("the picture's tobytes() gave " +
                                 std::string(py::str(py::type::of(out).attr("__name__"))) +
                                 ", not bytes");
        }
        if (PyBytes_GET_SIZE(out.ptr()) != expected) {
            throw py::value_error(
                "the picture's tobytes() gave " + std::to_string(PyBytes_GET_SIZE(out.ptr())) +
                " bytes; a 240 x 240 picture as RGBX is " + std::to_string(expected));
        }
        const char *data = PyBytes_AS_STRING(out.ptr());
        const py::gil_scoped_release unlocked;
        const std::lock_guard lock(board_lock);
        store_picture(PictureRgb{reinterpret_cast<const std::uint8_t *>(data), picture_width * rgbx,
                                 rgbx, 1});
        send(full);
        return;
    }
    if (py::isinstance<py::array>(picture)) {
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

py::array Panel::frame(const py::object &self) {
    self.cast<const Panel &>().check_open();
    const gui::Steps &s = gui::steps(Image.rotate);
    constexpr py::ssize_t entry = sizeof Image.buf[0];
    // Big-endian 16-bit values: the frame buffer holds each pixel high byte first, so that the
    // view reads and writes RGB565 values while the memory stays in the panel's order.
    return py::array(py::dtype(">u2"), {picture_height, picture_width},
                     {s.row * entry, s.column * entry}, Image.buf + s.base, self);
}

void Panel::update(bool full) {
    check_open();
    const py::gil_scoped_release unlocked;
    const std::lock_guard lock(board_lock);
    send(full);
}

void Panel::clear(const py::object &color) {
    check_open();
    const std::uint16_t value = color_from(color);
    const std::lock_guard lock(board_lock);
    Gui_Clear(value);
}

namespace {

void set_backlight(double percent) {
    LG_PWM(lcd::pin_backlight, lcd::backlight_pwm_hz, static_cast<float>(percent));
}

}  // namespace

void Panel::backlight(const py::handle &percent_arg) {
    check_open();
    const double percent = number_arg(percent_arg, "the backlight's brightness", 0, 100,
                                      "the backlight's brightness lies in 0 to 100 percent");
    const std::lock_guard lock(board_lock);
    set_backlight(percent);
}

void Panel::close(bool blank) {
    if (closed_) {
        return;
    }
    if (blank) {
        const py::gil_scoped_release unlocked;
        const std::lock_guard lock(board_lock);
        Gui_Clear(0);
        send(false);
        set_backlight(0);
    }
    closed_ = true;
}

namespace {

// Raises OSError with the line the library printed to say why, or a text of its own where that
// line could not be caught; a file name in it that is not UTF-8 shows as \xNN escapes.
[[noreturn]] void raise_printed(const std::string &printed, const std::string &otherwise) {
    const std::string line = last_line(printed);
    PyErr_SetObject(PyExc_OSError, shown(line.empty() ? otherwise : line).ptr());
    throw py::error_already_set();
}

constexpr int text_size_min = 1, text_size_max = 1000;
// Positions are the library's int; what falls outside the picture is clipped.
constexpr long long position_min = std::numeric_limits<int>::min();
constexpr long long position_max = std::numeric_limits<int>::max();

int position(const py::handle &value, const char *what) {
    return static_cast<int>(int_arg(value, what, position_min, position_max));
}

// The font of a text call: None for the default sans-serif face, else a file's path (str, bytes
// or os.PathLike) or a fontconfig name. Loaded fonts stay loaded (the library keeps them for the
// process).
const Gui_Font *font_from(const py::object &font) {
    if (!font.is_none() && !py::isinstance<py::str>(font) && !py::isinstance<py::bytes>(font) &&
        !py::hasattr(font, "__fspath__")) {
        throw py::type_error("font is None, a font file's path or a fontconfig name");
    }
    const std::string name = font.is_none() ? std::string() : path_arg(font, "the font");
    const Gui_Font *loaded = nullptr;
    std::string printed;
    {
        const py::gil_scoped_release unlocked;
        printed = printed_by([&] {
            const std::lock_guard lock(text_lock);
            loaded = Gui_load_font(font.is_none() ? nullptr : name.c_str());
        });
    }
    if (loaded == nullptr) {
        raise_printed(printed, "the font " + name + " cannot be loaded");
    }
    return loaded;
}

int text_size(const py::handle &size) {
    static const std::string bound = "the text size lies in " + std::to_string(text_size_min) +
                                     " to " + std::to_string(text_size_max) + " pixels";
    return static_cast<int>(
        int_arg(size, "the text size", text_size_min, text_size_max, bound.c_str()));
}

}  // namespace

int Panel::text(const py::handle &x_arg, const py::handle &y_arg, const py::handle &text_value,
                const py::handle &size_arg, const py::object &color, const py::object &font) {
    check_open();
    const int x = position(x_arg, "x"), y = position(y_arg, "y");
    const std::string utf8 = text_arg(text_value, "the text");
    const int size = text_size(size_arg);
    const std::uint16_t value = color_from(color);
    const Gui_Font *face = font_from(font);
    const ConsoleOrder console;
    const py::gil_scoped_release unlocked;
    const std::scoped_lock lock(text_lock, board_lock);
    return Gui_draw_text(x, y, utf8.c_str(), face, size, value);
}

py::tuple Panel::measure_text(const py::handle &text_value, const py::handle &size_arg,
                              const py::object &font) {
    check_open();
    const std::string utf8 = text_arg(text_value, "the text");
    const int size = text_size(size_arg);
    const Gui_Font *face = font_from(font);
    Gui_Text_Size m{};
    {
        const py::gil_scoped_release unlocked;
        const std::lock_guard lock(text_lock);
        m = Gui_measure_text(utf8.c_str(), face, size);
    }
    return py::make_tuple(m.width, m.ascent, m.descent);
}

void Panel::image(const py::object &path, const py::handle &x_arg, const py::handle &y_arg) {
    check_open();
    const std::string file = path_arg(path, "the path");
    const int x = position(x_arg, "x"), y = position(y_arg, "y");
    int result = 0;
    std::string printed;
    {
        const py::gil_scoped_release unlocked;
        printed = printed_by([&] {
            const std::lock_guard lock(board_lock);
            result = Gui_show_image(file.c_str(), x, y);
        });
    }
    if (result != 0) {
        raise_printed(printed, "cannot show " + file);
    }
}

void Panel::image_fit(const py::object &path, const py::handle &x_arg, const py::handle &y_arg,
                      const py::handle &width_arg, const py::handle &height_arg) {
    check_open();
    const int x = position(x_arg, "x"), y = position(y_arg, "y");
    const auto width = int_arg(width_arg, "the box's width", position_min, position_max);
    const auto height = int_arg(height_arg, "the box's height", position_min, position_max);
    if (width < 1 || height < 1) {
        throw py::value_error("the box is at least 1 x 1 pixels, not " + size_text(width, height));
    }
    const std::string file = path_arg(path, "the path");
    int result = 0;
    std::string printed;
    {
        const py::gil_scoped_release unlocked;
        printed = printed_by([&] {
            const std::lock_guard lock(board_lock);
            result = Gui_show_image_fit(file.c_str(), x, y, static_cast<int>(width),
                                        static_cast<int>(height));
        });
    }
    if (result != 0) {
        raise_printed(printed, "cannot show " + file);
    }
}

}  // namespace lcdhat_py

using lcdhat_py::Panel;

PYBIND11_MODULE(_lcdhat, m) {
    m.doc() =
        "The compiled part of lcdhat: the panel's drawing and sending, and the keys, over the\n"
        "library. The package lcdhat wraps it; use that.";
    m.attr("WIDTH") = lcdhat_py::picture_width;
    m.attr("HEIGHT") = lcdhat_py::picture_height;
    m.def(
        "color565", [](const py::object &color) { return lcdhat_py::color_from(color); },
        py::arg("color"),
        "A colour ((r, g, b), an RGB565 integer or a Pillow colour name) as RGB565.");

    py::class_<Panel>(m, "Panel", R"doc(The panel's drawing and sending; lcdhat.Panel is the one
to use.)doc")
        .def(py::init<const py::object &, const py::object &>(), py::arg("rotation") = 0,
             py::arg("spi_hz") = 8'000'000)
        .def_property_readonly("rotation", &Panel::rotation,
                               "The rotation in degrees clockwise: 0, 90, 180 or 270.")
        .def_property_readonly("closed", &Panel::closed, "Whether close() has ended its use.")
        .def("close", &Panel::close, py::arg("blank"),
             "Ends the panel's use; blank: the frame black and sent, the backlight off, first.")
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
changes the frame buffer; update() sends it.)doc")
        .def("update", &Panel::update, py::arg("full") = false,
             R"doc(Sends what changed in the frame buffer since the panel was last sent a frame
(full: all of it).)doc")
        .def("clear", &Panel::clear, py::arg("color") = 0,
             R"doc(Fills the frame buffer with a colour: an (r, g, b) tuple, an RGB565 integer or
a colour name that Pillow's ImageColor knows ("red", "#ff8000"); update() sends it.)doc")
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
ImageDraw.text draws it; it is at most 1 MiB of UTF-8. Raises OSError where the font cannot be
loaded, ValueError for a value out of range (naming the range).)doc")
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
    lcdhat_py::add_sim_probe(m);
#endif
}
