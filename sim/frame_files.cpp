// The frames folder: each frame's PNG written under a temporary name, then renamed; the frames
// that cannot be written counted for the report.
#include "sim/frame_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "sim/sim.h"

namespace hatsim {

namespace {

struct FramesFolder {
    std::string dir;
    LostFrames lost;
};

FramesFolder &folder() {
    static FramesFolder *const f = new FramesFolder;  // never destroyed: frames come at exit too
    return *f;
}

// Writes one frame: false with *reason where it could not be written. A frame that fails
// leaves neither its temporary file nor anything under its own name.
bool write_frame(const std::string &file, const std::string &partial, std::string *reason) {
    errno = 0;
    if (!write_view_png(partial)) {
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

}  // namespace

std::string frame_file_name(std::uint64_t frame, double time) {
    char name[64];
    std::snprintf(name, sizeof name, "frame-%0*llu-%010.6fs.png", frame_number_digits,
                  static_cast<unsigned long long>(frame), time);
    return name;
}

void write_frames_to(const std::string &dir) {
    folder() = FramesFolder{dir, {}};
    on_frame([](std::uint64_t frame, double time) {
        FramesFolder &f = folder();
        const std::filesystem::path dir_path(f.dir);
        const std::string file = (dir_path / frame_file_name(frame, time)).string();
        // Hidden, and no frame's name: a run that is killed while it writes leaves no partial
        // picture among the frames. The process's own, should a forked copy write frames too.
        const std::string partial =
            (dir_path / (".frame-" + std::to_string(getpid()) + ".png.tmp")).string();
        std::string reason;
        if (write_frame(file, partial, &reason)) {
            return;
        }
        if (f.lost.count++ == 0) {
            f.lost.first = file + ": " + reason;
            std::fprintf(stderr, "lcdhat: cannot write %s\n", f.lost.first.c_str());
        }
    });
}

const LostFrames &lost_frames() {
    return folder().lost;
}

}  // namespace hatsim
