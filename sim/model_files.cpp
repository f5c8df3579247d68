// libhatsim_files.so, which hatsim puts in front of a program under `--pi MODEL`: the files in
// which a program reads the Raspberry Pi's model (/proc/cpuinfo, the device tree's model and
// its linux,revision) open the modelled Pi's files instead, in the folder that HATSIM_MODEL_DIR
// names, however the program opens them: open, openat, fopen (and their 64-bit and fortified
// forms), so cat, C's stdio and Python's open() alike. Any other path, and every path where
// HATSIM_MODEL_DIR is not set, is the system's.
//
// Thread-safety: the folder is read once, when the library is loaded; each call is then as
// thread-safe as the C library's own.
#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct ModelFile {
    std::string_view path;  // as the program names it
    std::string_view name;  // in the model's folder
};
constexpr ModelFile model_files[] = {
    {"/proc/cpuinfo", "cpuinfo"},
    {"/proc/device-tree/model", "model"},
    {"/sys/firmware/devicetree/base/model", "model"},
    {"/proc/device-tree/system/linux,revision", "revision"},
    {"/sys/firmware/devicetree/base/system/linux,revision", "revision"},
};

// The model's files, by their full names in its folder; empty where there is no folder.
struct Redirects {
    std::string files[std::size(model_files)];
    bool on = false;
};

const Redirects &redirects() {
    static const Redirects r = [] {
        Redirects made;
        const char *folder = std::getenv("HATSIM_MODEL_DIR");
        if (folder != nullptr && *folder != '\0') {
            made.on = true;
            for (std::size_t i = 0; i < std::size(model_files); ++i) {
                made.files[i] = std::string(folder) + "/" + std::string(model_files[i].name);
            }
        }
        return made;
    }();
    return r;
}

// The path to open instead of `path`: the model's file, or `path` itself.
const char *mapped(const char *path) {
    const Redirects &r = redirects();
    if (!r.on || path == nullptr) {
        return path;
    }
    for (std::size_t i = 0; i < std::size(model_files); ++i) {
        if (model_files[i].path == path) {
            return r.files[i].c_str();
        }
    }
    return path;
}

template <typename F>
F next(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// open's mode argument, there only where the flags create a file.
bool takes_mode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

}  // namespace

#define HATSIM_MODE_ARG(flags)        \
    mode_t mode = 0;                  \
    if (takes_mode(flags)) {          \
        va_list args;                 \
        va_start(args, flags);        \
        mode = va_arg(args, mode_t);  \
        va_end(args);                 \
    }

// Each is defined under its own name here and given the C library's symbol by an asm label, so
// that both the plain and the 64-bit name are defined whatever the headers do with them: where
// the compiler defaults to 64-bit file offsets (Debian 13's armhf), <fcntl.h> declares open() as
// an alias of open64, and a plain definition of open would be a second open64.
extern "C" {
#define HATSIM_SYMBOL(name) __asm__(#name) [[gnu::visibility("default")]]
int hatsim_open(const char *path, int flags, ...) HATSIM_SYMBOL(open);
int hatsim_open64(const char *path, int flags, ...) HATSIM_SYMBOL(open64);
int hatsim_openat(int dir, const char *path, int flags, ...) HATSIM_SYMBOL(openat);
int hatsim_openat64(int dir, const char *path, int flags, ...) HATSIM_SYMBOL(openat64);
int hatsim___open_2(const char *path, int flags) HATSIM_SYMBOL(__open_2);
int hatsim___open64_2(const char *path, int flags) HATSIM_SYMBOL(__open64_2);
int hatsim___openat_2(int dir, const char *path, int flags) HATSIM_SYMBOL(__openat_2);
int hatsim___openat64_2(int dir, const char *path, int flags) HATSIM_SYMBOL(__openat64_2);
FILE *hatsim_fopen(const char *path, const char *how) HATSIM_SYMBOL(fopen);
FILE *hatsim_fopen64(const char *path, const char *how) HATSIM_SYMBOL(fopen64);
#undef HATSIM_SYMBOL
}  // extern "C"

extern "C" {

int hatsim_open(const char *path, int flags, ...) {
    HATSIM_MODE_ARG(flags)
    static const auto real = next<int (*)(const char *, int, ...)>("open");
    return real(mapped(path), flags, mode);
}
int hatsim_open64(const char *path, int flags, ...) {
    HATSIM_MODE_ARG(flags)
    static const auto real = next<int (*)(const char *, int, ...)>("open64");
    return real(mapped(path), flags, mode);
}
int hatsim_openat(int dir, const char *path, int flags, ...) {
    HATSIM_MODE_ARG(flags)
    static const auto real = next<int (*)(int, const char *, int, ...)>("openat");
    return real(dir, mapped(path), flags, mode);
}
int hatsim_openat64(int dir, const char *path, int flags, ...) {
    HATSIM_MODE_ARG(flags)
    static const auto real = next<int (*)(int, const char *, int, ...)>("openat64");
    return real(dir, mapped(path), flags, mode);
}
// The fortified forms that _FORTIFY_SOURCE builds call.
int hatsim___open_2(const char *path, int flags) {
    static const auto real = next<int (*)(const char *, int)>("__open_2");
    return real(mapped(path), flags);
}
int hatsim___open64_2(const char *path, int flags) {
    static const auto real = next<int (*)(const char *, int)>("__open64_2");
    return real(mapped(path), flags);
}
int hatsim___openat_2(int dir, const char *path, int flags) {
    static const auto real = next<int (*)(int, const char *, int)>("__openat_2");
    return real(dir, mapped(path), flags);
}
int hatsim___openat64_2(int dir, const char *path, int flags) {
    static const auto real = next<int (*)(int, const char *, int)>("__openat64_2");
    return real(dir, mapped(path), flags);
}
FILE *hatsim_fopen(const char *path, const char *how) {
    static const auto real = next<FILE *(*)(const char *, const char *)>("fopen");
    return real(mapped(path), how);
}
FILE *hatsim_fopen64(const char *path, const char *how) {
    static const auto real = next<FILE *(*)(const char *, const char *)>("fopen64");
    return real(mapped(path), how);
}

}  // extern "C"
