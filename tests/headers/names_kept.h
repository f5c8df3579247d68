// What a translation unit of the header test checks after the core's headers: that the names
// Xlib, SDL and Python define are still theirs (no core header undefined or redefined them),
// returned as one value, so that the test program can tell which unit saw something else.
#pragma once

#include <cstdint>

struct Kept {
    long none;            // Xlib's None
    int bool_true;        // Xlib's True, as its Bool
    int status_size;      // sizeof(Status)
    int display_is_type;  // Display names Xlib's record
    std::uint32_t sdl_init_video;
    int py_size_is_ssize;  // Py_ssize_t as Python has it
};

struct Unit {
    const char *name;
    Kept (*kept)();
};

#define KEPT_NAMES_DECLARE(id) Kept kept_##id();

#define KEPT_NAMES(id)                                                              \
    Kept kept_##id() {                                                              \
        Display *display = nullptr;                                                 \
        return Kept{None,                                                           \
                    True,                                                           \
                    static_cast<int>(sizeof(Status)),                               \
                    display == nullptr,                                             \
                    static_cast<std::uint32_t>(SDL_INIT_VIDEO),                     \
                    static_cast<int>(sizeof(Py_ssize_t) == sizeof(std::intptr_t))}; \
    }
