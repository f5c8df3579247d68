// The compiled part of the Python package lcdhat, lcdhat._lcdhat: the panel (bring-up, pictures,
// its frame, updates, backlight, text) over the core's objects: lcdhat::Panel on the module's
// Board (board_up.h), a Wire_Canvas of each Panel's own as its frame, the core's text on one
// Font_Library, and the core's picture files. Every failure the core returns is raised from its
// lcdhat::Error (errors.h); nothing is printed and standard output is never touched.
//
// Locks, only those the core's thread-safety asks for: each Panel's frame lock around its
// canvas (a Canvas is not thread-safe; the core's Panel locks itself, and is called with the
// frame lock held so that two sends go out in the order their frames were read); the
// Font_Library locks itself, so text is laid out and measured with no lock of the module, and
// only its blending into the canvas takes the frame lock; the small lock of the module's cache
// of loaded fonts; and board_up.h's lock while the board, panel and keys are opened. The board
// below takes calls from several threads at once, the real lgpio and the simulated board alike.
// Conversions, transfers, decoding and text run with the interpreter's lock released, and no
// lock of the module is held while waiting for the interpreter's lock.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "lcdhat/picture.h"
#include "lcdhat/text.h"
#include "python/arguments.h"
#include "python/board_up.h"
#include "python/convert.h"
#include "python/errors.h"
#include "python/module.h"

namespace py = pybind11;

namespace lcdhat_py {

namespace {

// Rotations as Python names them: quarter turns clockwise from upright as the board is held,
// the canvas's own.
lcdhat::Rotation rotation_of(int degrees) {
    return static_cast<lcdhat::Rotation>(degrees / 90 % 4);
}

// Where the canvas's rotation puts each logical pixel, found by asking the canvas itself: the
// entries its set_pixel writes for (0, 0), (1, 0) and (0, 1) on a scratch frame.
Frame frame_of(lcdhat::Wire_Canvas &canvas) {
    std::vector<std::uint16_t> scratch(lcdhat::panel_pixels);
    auto probe = lcdhat::Wire_Canvas::view(std::span<std::uint16_t, lcdhat::panel_pixels>(
        scratch.data(), lcdhat::panel_pixels));
    probe.set_rotation(canvas.rotation());
    const auto entry_of = [&](int x, int y) {
        std::fill(scratch.begin(), scratch.end(), 0);
        probe.set_pixel(x, y, 0xFFFF);
        return static_cast<std::ptrdiff_t>(
            std::find(scratch.begin(), scratch.end(), 0xFFFF) - scratch.begin());
    };
    const std::ptrdiff_t base = entry_of(0, 0);
    return Frame{canvas.pixels().data(), base, entry_of(1, 0) - base, entry_of(0, 1) - base};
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
    py::array array;
    std::vector<std::uint8_t> copy;
    bool rgb = false;
    // Read here, with the interpreter's lock: store() runs without it, so it asks the array
    // nothing that makes a Python object (its dtype, or its item size, which pybind11 reads
    // from the dtype).
    bool big_endian = false;
    std::ptrdiff_t copy_offset = 0;  // where the array's first item lies in the copy

    ArrayPicture(py::array a, const Frame &frame) : array(std::move(a)) {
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
        if (overlaps_frame(frame, first, bytes)) {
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

    // Stores the picture into the frame (the interpreter's lock may be released).
    void store(const Frame &frame) const {
        if (rgb) {
            store_picture(frame, PictureRgb{data(), array.strides(0), array.strides(1),
                                            array.strides(2)});
        } else {
            store_picture(frame, PictureRgb565{data(), array.strides(0), array.strides(1),
                                               big_endian});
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
        return lcdhat::rgb565(v[0], v[1], v[2]);
    }
    throw py::type_error(
        "a colour is an (r, g, b) tuple, an RGB565 integer or a colour name, not " +
        std::string(py::str(py::type::of(color).attr("__name__"))));
}

Panel::Panel(const py::handle &rotation_arg, const py::handle &spi_hz_arg)
    : outgoing_(lcdhat::panel_pixels) {
    constexpr const char *rotations = "rotation is 0, 90, 180 or 270 (degrees clockwise)";
    const auto rotation = int_arg(rotation_arg, "rotation", 0, 270, rotations);
    if (rotation % 90 != 0) {
        throw py::value_error(std::string(rotations) + ", not " + std::to_string(rotation));
    }
    const auto spi_hz = static_cast<int>(int_arg(spi_hz_arg, "spi_hz", lcdhat::Panel::spi_hz_min,
                                                 lcdhat::Panel::spi_hz_max));
    canvas_.set_rotation(rotation_of(static_cast<int>(rotation)));
    frame_ = frame_of(canvas_);
    lcdhat::Result<std::shared_ptr<lcdhat::Panel>> up;
    {
        const py::gil_scoped_release unlocked;
        up = panel_up(spi_hz);
    }
    panel_ = value_or_raise(std::move(up));
}

void Panel::check_open() const {
    if (closed_) {
        throw py::value_error("the panel is closed");
    }
}

int Panel::rotation() const {
    check_open();
    return static_cast<int>(canvas_.rotation()) * 90;
}

lcdhat::Result<void> Panel::send(bool full) {
    // The caller holds frame_lock_. The canvas holds each pixel high byte first; the core's
    // panel takes the machine's order.
    const std::span<const std::uint16_t> raster = canvas_.pixels();
    std::transform(raster.begin(), raster.end(), outgoing_.begin(), lcdhat::Wire565::load);
    return full ? panel_->write(outgoing_, lcdhat::panel_rect) : panel_->write_changes(outgoing_);
}

void Panel::show(const py::object &picture, bool full) {
    check_open();
    lcdhat::Result<void> sent;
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
        const std::lock_guard lock(frame_lock_);
        store_picture(frame_, PictureRgb{reinterpret_cast<const std::uint8_t *>(data),
                                         picture_width * rgbx, rgbx, 1});
        sent = send(full);
    } else if (py::isinstance<py::array>(picture)) {
        const ArrayPicture array(py::reinterpret_borrow<py::array>(picture), frame_);
        const py::gil_scoped_release unlocked;
        const std::lock_guard lock(frame_lock_);
        array.store(frame_);
        sent = send(full);
    } else {
        throw py::type_error("show() takes a PIL.Image.Image or a numpy array, not " +
                             std::string(py::str(py::type::of(picture).attr("__name__"))));
    }
    value_or_raise(std::move(sent));
}

py::array Panel::frame(const py::object &self) {
    Panel &p = self.cast<Panel &>();
    p.check_open();
    const Frame &f = p.frame_;
    constexpr py::ssize_t entry = sizeof *f.raster;
    // Big-endian 16-bit values: the frame holds each pixel high byte first, the panel's order,
    // so that the view reads and writes RGB565 values as they are.
    return py::array(py::dtype(">u2"), {picture_height, picture_width},
                     {f.row * entry, f.column * entry}, f.raster + f.base, self);
}

void Panel::update(bool full) {
    check_open();
    lcdhat::Result<void> sent;
    {
        const py::gil_scoped_release unlocked;
        const std::lock_guard lock(frame_lock_);
        sent = send(full);
    }
    value_or_raise(std::move(sent));
}

void Panel::clear(const py::object &color) {
    check_open();
    const std::uint16_t value = color_from(color);
    const py::gil_scoped_release unlocked;
    const std::lock_guard lock(frame_lock_);
    canvas_.fill(value);
}

void Panel::backlight(const py::handle &percent_arg) {
    check_open();
    const double percent = number_arg(percent_arg, "the backlight's brightness", 0, 100,
                                      "the backlight's brightness lies in 0 to 100 percent");
    lcdhat::Result<void> set;
    {
        const py::gil_scoped_release unlocked;
        set = panel_->set_backlight(static_cast<int>(std::lround(percent)));
    }
    value_or_raise(std::move(set));
}

void Panel::close(bool blank) {
    if (closed_) {
        return;
    }
    closed_ = true;
    if (!blank) {
        return;
    }
    lcdhat::Result<void> done;
    {
        const py::gil_scoped_release unlocked;
        const std::lock_guard lock(frame_lock_);
        canvas_.fill(0);
        done = send(false);
        if (done) {
            done = panel_->set_backlight(0);
        }
    }
    // A panel whose board has gone (closed, or powered up afresh) has nothing left to blank.
    if (!done && done.error().code != lcdhat::Errc::closed) {
        raise_error(done.error());
    }
}

namespace {

constexpr int text_size_min = lcdhat::min_pixel_size, text_size_max = lcdhat::max_pixel_size;
static_assert(text_bytes_max == lcdhat::max_text_bytes);
// Positions are the canvas's int; what falls outside the picture is clipped.
constexpr long long position_min = std::numeric_limits<int>::min();
constexpr long long position_max = std::numeric_limits<int>::max();

int position(const py::handle &value, const char *what) {
    return static_cast<int>(int_arg(value, what, position_min, position_max));
}

// The module's fonts: one library for the process (it locks itself), never destroyed, so that
// no thread still drawing at the interpreter's exit meets it gone; and the fonts loaded by name,
// kept so that a name is looked up once (the library keeps at most a few faces open and opens a
// kept font's face again when it is drawn with).
struct Fonts {
    lcdhat::Font_Library library;
    std::mutex mutex;  // guards loaded
    std::map<std::string, lcdhat::Font, std::less<>> loaded;
};
Fonts &fonts() {
    static Fonts *const made = new Fonts;
    return *made;
}

lcdhat::Result<lcdhat::Font> load_font(const std::optional<std::string> &name) {
    Fonts &f = fonts();
    const std::string key = name ? "=" + *name : std::string();  // "" for the default face
    {
        const std::lock_guard lock(f.mutex);
        if (const auto found = f.loaded.find(key); found != f.loaded.end()) {
            return found->second;
        }
    }
    auto font = name ? f.library.load(*name) : f.library.default_font();
    if (font) {
        const std::lock_guard lock(f.mutex);
        f.loaded.insert_or_assign(key, *font);
    }
    return font;
}

// The font of a text call: None for the default sans-serif face, else a file's path (str, bytes
// or os.PathLike) or a fontconfig name.
lcdhat::Font font_from(const py::object &font) {
    if (!font.is_none() && !py::isinstance<py::str>(font) && !py::isinstance<py::bytes>(font) &&
        !py::hasattr(font, "__fspath__")) {
        throw py::type_error("font is None, a font file's path or a fontconfig name");
    }
    std::optional<std::string> name;
    if (!font.is_none()) {
        name = path_arg(font, "the font");
    }
    std::optional<lcdhat::Result<lcdhat::Font>> loaded;  // a Font has no empty state
    {
        const py::gil_scoped_release unlocked;
        loaded.emplace(load_font(name));
    }
    return value_or_raise(std::move(*loaded));
}

int text_size(const py::handle &size) {
    static const std::string bound = "the text size lies in " + std::to_string(text_size_min) +
                                     " to " + std::to_string(text_size_max) + " pixels";
    return static_cast<int>(
        int_arg(size, "the text size", text_size_min, text_size_max, bound.c_str()));
}

// A picture file's error with its path in front, as the core leaves it to its callers.
lcdhat::Error about_file(const std::string &path, const lcdhat::Error &error) {
    return lcdhat::Error{error.code, path + ": " + error.message, error.lgpio};
}

}  // namespace

int Panel::text(const py::handle &x_arg, const py::handle &y_arg, const py::handle &text_value,
                const py::handle &size_arg, const py::object &color, const py::object &font) {
    check_open();
    const int x = position(x_arg, "x"), y = position(y_arg, "y");
    const std::string utf8 = text_arg(text_value, "the text");
    const int size = text_size(size_arg);
    const std::uint16_t value = color_from(color);
    const lcdhat::Font face = font_from(font);
    lcdhat::Result<lcdhat::Text_Coverage> line;
    {
        const py::gil_scoped_release unlocked;
        // The clip is the whole canvas, set once: read without the lock.
        line = lcdhat::text_coverage(utf8, face, size, x, y, canvas_.clip());
        if (line) {
            const std::lock_guard lock(frame_lock_);
            canvas_.blend_coverage(line->area, line->alpha, value);
        }
    }
    return value_or_raise(std::move(line)).advance;
}

py::tuple Panel::measure_text(const py::handle &text_value, const py::handle &size_arg,
                              const py::object &font) {
    check_open();
    const std::string utf8 = text_arg(text_value, "the text");
    const int size = text_size(size_arg);
    const lcdhat::Font face = font_from(font);
    lcdhat::Result<lcdhat::Text_Size> m;
    {
        const py::gil_scoped_release unlocked;
        m = lcdhat::measure_text(utf8, face, size);
    }
    const lcdhat::Text_Size got = value_or_raise(std::move(m));
    return py::make_tuple(got.width, got.ascent, got.descent);
}

void Panel::image(const py::object &path, const py::handle &x_arg, const py::handle &y_arg) {
    check_open();
    const std::string file = path_arg(path, "the path");
    const int x = position(x_arg, "x"), y = position(y_arg, "y");
    lcdhat::Result<lcdhat::Picture> picture;
    {
        const py::gil_scoped_release unlocked;
        picture = lcdhat::load_picture(file);
        if (picture) {
            const std::lock_guard lock(frame_lock_);
            lcdhat::draw_picture(canvas_, *picture, x, y);
        }
    }
    if (!picture) {
        raise_error(about_file(file, picture.error()));
    }
}

namespace {

// A picture position computed in 64 bits, brought into int range: any position this far out
// puts the whole picture (at most max_side pixels a side) outside the frame all the same.
int far_position(long long value) {
    constexpr long long far = 1LL << 24;
    return static_cast<int>(std::clamp(value, -far, far));
}

}  // namespace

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
    // The fitted picture fills the box along one side: a box beyond what a decoded picture may
    // be is refused, as a file of that size would be.
    const lcdhat::Picture_Limits limits;
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    if (w > limits.max_side || h > limits.max_side || w * h > limits.max_pixels) {
        raise_error(about_file(
            file, lcdhat::Error{lcdhat::Errc::too_large,
                                "box of " + size_text(width, height) +
                                    " pixels: each side must be 1 to " +
                                    std::to_string(limits.max_side) + ", in all at most " +
                                    std::to_string(limits.max_pixels)}));
    }
    lcdhat::Result<lcdhat::Picture> picture;
    bool memory = true;
    {
        const py::gil_scoped_release unlocked;
        picture = lcdhat::load_picture(file, limits);
        if (picture) {
            const lcdhat::Fitted_Size size = lcdhat::fitted_size(
                picture->width, picture->height, static_cast<int>(width), static_cast<int>(height));
            const int left = far_position(x + (width - size.width) / 2);
            const int top = far_position(y + (height - size.height) / 2);
            try {
                const lcdhat::Picture fitted =
                    size.width == picture->width && size.height == picture->height
                        ? std::move(*picture)
                        : lcdhat::resize(*picture, size.width, size.height);
                const std::lock_guard lock(frame_lock_);
                lcdhat::draw_picture(canvas_, fitted, left, top);
            } catch (const std::bad_alloc &) {
                memory = false;
            }
        }
    }
    if (!picture) {
        raise_error(about_file(file, picture.error()));
    }
    if (!memory) {
        raise_error(about_file(file, lcdhat::Error{lcdhat::Errc::too_large, "out of memory"}));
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
    // The link's default speed, for the package's own signatures (one home: lcdhat/panel.h).
    m.attr("DEFAULT_SPI_HZ") = lcdhat::panel_defaults::spi_hz;
    m.def(
        "color565", [](const py::object &color) { return lcdhat_py::color_from(color); },
        py::arg("color"),
        "A colour ((r, g, b), an RGB565 integer or a Pillow colour name) as RGB565.");
    lcdhat_py::add_colors(m);

    py::class_<Panel>(m, "Panel", R"doc(The panel's drawing and sending; lcdhat.Panel is the one
to use.)doc")
        .def(py::init<const py::object &, const py::object &>(), py::arg("rotation") = 0,
             py::arg("spi_hz") = lcdhat::panel_defaults::spi_hz)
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
