// The frames folder: each frame's PNG written under a temporary name, then renamed; the frames
// that cannot be written counted for the report.
#include "sim/frame_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "sim/png.h"
#include "sim/sim.h"

namespace hatsim {

namespace {

struct FramesFolder {
    std::string dir;
    FrameRule rule = FrameRule::pictures;
    LostFrames lost;
};

FramesFolder &folder() {
    static FramesFolder *const f = new FramesFolder;  // never destroyed: frames come at exit too
    return *f;
}

// Writes one frame with `write_png_to(path)`: false with *reason where it could not be written. A
// frame that fails leaves neither its temporary file nor anything under its own name.
template <typename WritePng>
bool write_frame(const std::string &file, const std::string &partial, WritePng write_png_to,
                 std::string *reason) {
    errno = 0;
    if (!write_png_to(partial)) {
        *reason = errno != 0 ? std::strerror(errno) : "the PNG could not be written";
        std::remove(partial.c_str());
        return false;
    }
    if (std::rename(partial.c_str(), file.c_str()) != 0) {
        *reason = std::strerror(errno);
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

// Writes frame `frame` at `time` with `write_png_to(path)`, or counts it lost.
template <typename WritePng>
void write_frame_file(std::uint64_t frame, double time, WritePng write_png_to) {
    FramesFolder &f = folder();
    const std::filesystem::path dir_path(f.dir);
    const std::string file = (dir_path / frame_file_name(frame, time)).string();
    // Hidden, and no frame's name: a run that is killed while it writes leaves no partial
    // picture among the frames. The process's own, should a forked copy write frames too.
    const std::string partial =
        (dir_path / (".frame-" + std::to_string(getpid()) + ".png.tmp")).string();
    std::string reason;
    if (write_frame(file, partial, write_png_to, &reason)) {
        return;
    }
    if (f.lost.count++ == 0) {
        f.lost.first = file + ": " + reason;
        std::fprintf(stderr, "lcdhat: cannot write %s\n", f.lost.first.c_str());
    }
}

}  // namespace

std::string frame_file_name(std::uint64_t frame, double time) {
    char name[64];
    std::snprintf(name, sizeof name, "frame-%0*llu-%010.6fs.png", frame_number_digits,
                  static_cast<unsigned long long>(frame), time);
    return name;
}

void write_frames_to(const std::string &dir, FrameRule rule) {
    folder() = FramesFolder{dir, rule, {}};
    if (rule == FrameRule::every_window) {
        on_frame([](std::uint64_t frame, double time) {
            write_frame_file(frame, time,
                             [](const std::string &path) { return write_view_png(path); });
        });
        return;
    }
    on_picture([](const Picture &p) {
        write_frame_file(p.number, p.time, [&p](const std::string &path) {
            return write_png(path, p.view, view_size, view_size, p.light);
        });
    });
}

FrameRule frame_rule() {
    return folder().rule;
}

std::uint64_t frames_of_run() {
    return frame_rule() == FrameRule::every_window ? frames() : pictures_taken();
}

const LostFrames &lost_frames() {
    return folder().lost;
}

}  // namespace hatsim
