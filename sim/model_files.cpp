// libhatsim_files.so, which hatsim puts in front of a program under `hatsim --pi MODEL`: the
// files in which a program learns the Raspberry Pi's model (/proc/cpuinfo, and the device tree
// with its model and system/linux,revision, under /proc/device-tree and
// /sys/firmware/devicetree) are the modelled Pi's, from the folder that HATSIM_MODEL_DIR names,
// however the program reaches them:
//   - opened: open, openat, fopen, freopen (their 64-bit and fortified forms): cat, C's stdio,
//     Python's open();
//   - looked at: stat, lstat, fstatat, statx, the __xstat family that programs built on a C
//     library before 2.33 call, and the 64-bit-time forms of 32-bit machines: existence, type
//     and size are those of the model's files (Python's os.stat, os.path.exists, test -e, ls -l),
//     and so are their extended attributes (getxattr, lgetxattr, listxattr, llistxattr);
//   - asked for: access, faccessat, euidaccess (os.access, test -r);
//   - listed: opendir and scandir (the DIR's readdir then reads the model's folder: ls,
//     os.listdir, os.scandir, a shell's globs).
// The two device trees are the model's whole: a path under them that the model lacks does not
// exist, as on a Pi without that node. Any other path, a relative one, and every path where
// HATSIM_MODEL_DIR is not set, is the system's. Not seen through: a program whose working folder
// is in those trees, realpath(3), and the C library's own walks (glob(3), nftw(3)).
//
// The folder's layout (tools/hatsim/model_cpuinfo.cpp writes it):
//   cpuinfo, devicetree/base/model, devicetree/base/system/linux,revision
//
// Thread-safety: the folder is read once, when the library is loaded; each call then maps its
// path in its own stack buffer (no allocation, no lock: safe in a signal handler where the call
// itself is) and is as thread-safe as the C library's own.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// A tree of the machine's files and the folder of the model's folder that stands for it.
struct ModelTree {
    std::string_view path;  // absolute, as the program names it
    std::string_view name;  // in the model's folder
};
constexpr ModelTree model_trees[] = {
    {"/proc/cpuinfo", "cpuinfo"},
    {"/proc/device-tree", "devicetree/base"},
    {"/sys/firmware/devicetree", "devicetree"},
};

// The model's folder: empty where it is not set (or too long to be a folder's name). Read when
// the library is loaded, or at the first call where another library's constructor calls first.
struct Folder {
    char name[PATH_MAX];
    std::size_t size = 0;
};

const Folder &folder() {
    static const Folder f = [] {
        Folder made{};
        const char *named = std::getenv("HATSIM_MODEL_DIR");
        const std::size_t size = named != nullptr ? std::strlen(named) : 0;
        if (size > 0 && size < sizeof made.name) {
            std::memcpy(made.name, named, size);
            made.size = size;
        }
        return made;
    }();
    return f;
}

[[gnu::constructor]] void read_folder() {
    folder();
}

// Where in `path` the rest after `tree` begins (at a '/' or the end), or npos where `path` does
// not name `tree` or a file under it. `tree` is absolute and clean; in `path`, "//" and "/./"
// between names are as "/".
constexpr std::size_t npos = std::string_view::npos;
std::size_t under(std::string_view path, std::string_view tree) {
    std::size_t p = 0;
    for (std::size_t t = 1; t < tree.size();) {
        const std::size_t t_end = std::min(tree.find('/', t), tree.size());
        const std::string_view name = tree.substr(t, t_end - t);
        t = t_end + 1;
        for (;;) {  // to the path's next name
            while (p < path.size() && path[p] == '/') {
                ++p;
            }
            if (p < path.size() && path[p] == '.' && (p + 1 == path.size() || path[p + 1] == '/')) {
                ++p;
                continue;
            }
            break;
        }
        if (path.substr(p, name.size()) != name ||
            (p + name.size() < path.size() && path[p + name.size()] != '/')) {
            return npos;
        }
        p += name.size();
    }
    return p;
}

// The path that the call is given: the model's file where `path` is in one of the trees, else
// `path` itself. The model's path is written into `out`.
constexpr std::size_t mapped_size = 2 * PATH_MAX;
const char *mapped(const char *path, char (&out)[mapped_size]) {
    const Folder &f = folder();
    if (f.size == 0 || path == nullptr || path[0] != '/') {
        return path;
    }
    const std::string_view p(path);
    for (const ModelTree &tree : model_trees) {
        const std::size_t rest = under(p, tree.path);
        if (rest == npos) {
            continue;
        }
        const std::size_t size = f.size + 1 + tree.name.size() + (p.size() - rest);
        if (size >= mapped_size) {
            return path;  // longer than any path the system takes: its own error
        }
        char *o = out;
        o = std::copy_n(f.name, f.size, o);
        *o++ = '/';
        o = std::copy(tree.name.begin(), tree.name.end(), o);
        o = std::copy(p.begin() + static_cast<std::ptrdiff_t>(rest), p.end(), o);
        *o = '\0';
        return out;
    }
    return path;
}

template <typename F>
F next(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// A function of the C library's that newer ones keep only for programs built on older ones
// (the __xstat family since 2.33): found under the first version of the machine's C library,
// where dlsym finds no current one.
template <typename F>
F next_old(const char *name) {
    if (void *f = dlsym(RTLD_NEXT, name)) {
        return reinterpret_cast<F>(f);
    }
#if defined(__x86_64__)
    return reinterpret_cast<F>(dlvsym(RTLD_NEXT, name, "GLIBC_2.2.5"));
#elif defined(__aarch64__)
    return reinterpret_cast<F>(dlvsym(RTLD_NEXT, name, "GLIBC_2.17"));
#elif defined(__arm__)
    return reinterpret_cast<F>(dlvsym(RTLD_NEXT, name, "GLIBC_2.4"));
#elif defined(__i386__)
    return reinterpret_cast<F>(dlvsym(RTLD_NEXT, name, "GLIBC_2.0"));
#else
    return nullptr;
#endif
}

// open's mode argument, there only where the flags create a file.
bool takes_mode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// The answer of a call whose function the C library lacks.
int missing() {
    errno = ENOSYS;
    return -1;
}

}  // namespace

#define HATSIM_MODE_ARG(flags)       \
    mode_t mode = 0;                 \
    if (takes_mode(flags)) {         \
        va_list args;                \
        va_start(args, flags);       \
        mode = va_arg(args, mode_t); \
        va_end(args);                \
    }

// Each function is defined under its C library name by an assembler label, so that the
// headers' own declarations (and their renaming where _FILE_OFFSET_BITS or _TIME_BITS is 64)
// never meet these definitions. The stat buffers are passed on as they come.
#define HATSIM_AS(symbol) __asm__(symbol)
#define HATSIM_EXPORT [[gnu::visibility("default"), gnu::used]]

extern "C" {

// ---- opened

int hatsim_open(const char *, int, ...) HATSIM_AS("open");
int hatsim_open64(const char *, int, ...) HATSIM_AS("open64");
int hatsim_openat(int, const char *, int, ...) HATSIM_AS("openat");
int hatsim_openat64(int, const char *, int, ...) HATSIM_AS("openat64");
int hatsim_open_2(const char *, int) HATSIM_AS("__open_2");
int hatsim_open64_2(const char *, int) HATSIM_AS("__open64_2");
int hatsim_openat_2(int, const char *, int) HATSIM_AS("__openat_2");
int hatsim_openat64_2(int, const char *, int) HATSIM_AS("__openat64_2");
FILE *hatsim_fopen(const char *, const char *) HATSIM_AS("fopen");
FILE *hatsim_fopen64(const char *, const char *) HATSIM_AS("fopen64");
FILE *hatsim_freopen(const char *, const char *, FILE *) HATSIM_AS("freopen");
FILE *hatsim_freopen64(const char *, const char *, FILE *) HATSIM_AS("freopen64");

HATSIM_EXPORT int hatsim_open(const char *path, int flags, ...) {
    HATSIM_MODE_ARG(flags)
    static const auto real = next<int (*)(const char *, int, ...)>("open");
    char buf[mapped_size];
    return real(mapped(path, buf), flags, mode);
}
HATSIM_EXPORT int hatsim_open64(const char *path, int flags, ...) {
    HATSIM_MODE_ARG(flags)
    static const auto real = next<int (*)(const char *, int, ...)>("open64");
    char buf[mapped_size];
    return real(mapped(path, buf), flags, mode);
}
HATSIM_EXPORT int hatsim_openat(int dir, const char *path, int flags, ...) {
    HATSIM_MODE_ARG(flags)
    static const auto real = next<int (*)(int, const char *, int, ...)>("openat");
    char buf[mapped_size];
    return real(dir, mapped(path, buf), flags, mode);
}
HATSIM_EXPORT int hatsim_openat64(int dir, const char *path, int flags, ...) {
    HATSIM_MODE_ARG(flags)
    static const auto real = next<int (*)(int, const char *, int, ...)>("openat64");
    char buf[mapped_size];
    return real(dir, mapped(path, buf), flags, mode);
}
// The fortified forms that _FORTIFY_SOURCE builds call.
HATSIM_EXPORT int hatsim_open_2(const char *path, int flags) {
    static const auto real = next<int (*)(const char *, int)>("__open_2");
    char buf[mapped_size];
    return real(mapped(path, buf), flags);
}
HATSIM_EXPORT int hatsim_open64_2(const char *path, int flags) {
    static const auto real = next<int (*)(const char *, int)>("__open64_2");
    char buf[mapped_size];
    return real(mapped(path, buf), flags);
}
HATSIM_EXPORT int hatsim_openat_2(int dir, const char *path, int flags) {
    static const auto real = next<int (*)(int, const char *, int)>("__openat_2");
    char buf[mapped_size];
    return real(dir, mapped(path, buf), flags);
}
HATSIM_EXPORT int hatsim_openat64_2(int dir, const char *path, int flags) {
    static const auto real = next<int (*)(int, const char *, int)>("__openat64_2");
    char buf[mapped_size];
    return real(dir, mapped(path, buf), flags);
}
HATSIM_EXPORT FILE *hatsim_fopen(const char *path, const char *how) {
    static const auto real = next<FILE *(*)(const char *, const char *)>("fopen");
    char buf[mapped_size];
    return real(mapped(path, buf), how);
}
HATSIM_EXPORT FILE *hatsim_fopen64(const char *path, const char *how) {
    static const auto real = next<FILE *(*)(const char *, const char *)>("fopen64");
    char buf[mapped_size];
    return real(mapped(path, buf), how);
}
HATSIM_EXPORT FILE *hatsim_freopen(const char *path, const char *how, FILE *stream) {
    static const auto real = next<FILE *(*)(const char *, const char *, FILE *)>("freopen");
    char buf[mapped_size];
    return real(mapped(path, buf), how, stream);
}
HATSIM_EXPORT FILE *hatsim_freopen64(const char *path, const char *how, FILE *stream) {
    static const auto real = next<FILE *(*)(const char *, const char *, FILE *)>("freopen64");
    char buf[mapped_size];
    return real(mapped(path, buf), how, stream);
}

// ---- looked at

// stat, stat64, lstat, lstat64 (the C library's own since 2.33), and on a 32-bit machine
// their 64-bit-time forms.
#define HATSIM_STAT(fn, symbol)                                               \
    int fn(const char *, void *) HATSIM_AS(symbol);                           \
    HATSIM_EXPORT int fn(const char *path, void *st) {                        \
        static const auto real = next<int (*)(const char *, void *)>(symbol); \
        if (real == nullptr) {                                                \
            return missing();                                                 \
        }                                                                     \
        char buf[mapped_size];                                                \
        return real(mapped(path, buf), st);                                   \
    }
// fstatat, fstatat64 and the 64-bit-time form.
#define HATSIM_STATAT(fn, symbol)                                                       \
    int fn(int, const char *, void *, int) HATSIM_AS(symbol);                           \
    HATSIM_EXPORT int fn(int dir, const char *path, void *st, int flags) {              \
        static const auto real = next<int (*)(int, const char *, void *, int)>(symbol); \
        if (real == nullptr) {                                                          \
            return missing();                                                           \
        }                                                                               \
        char buf[mapped_size];                                                          \
        return real(dir, mapped(path, buf), st, flags);                                 \
    }
// __xstat, __xstat64, __lxstat, __lxstat64: what stat() and lstat() were before 2.33.
#define HATSIM_XSTAT(fn, symbol)                                                       \
    int fn(int, const char *, void *) HATSIM_AS(symbol);                               \
    HATSIM_EXPORT int fn(int version, const char *path, void *st) {                    \
        static const auto real = next_old<int (*)(int, const char *, void *)>(symbol); \
        if (real == nullptr) {                                                         \
            return missing();                                                          \
        }                                                                              \
        char buf[mapped_size];                                                         \
        return real(version, mapped(path, buf), st);                                   \
    }
// __fxstatat, __fxstatat64: fstatat before 2.33.
#define HATSIM_FXSTATAT(fn, symbol)                                                              \
    int fn(int, int, const char *, void *, int) HATSIM_AS(symbol);                               \
    HATSIM_EXPORT int fn(int version, int dir, const char *path, void *st, int flags) {          \
        static const auto real = next_old<int (*)(int, int, const char *, void *, int)>(symbol); \
        if (real == nullptr) {                                                                   \
            return missing();                                                                    \
        }                                                                                        \
        char buf[mapped_size];                                                                   \
        return real(version, dir, mapped(path, buf), st, flags);                                 \
    }

HATSIM_STAT(hatsim_stat, "stat")
HATSIM_STAT(hatsim_stat64, "stat64")
HATSIM_STAT(hatsim_lstat, "lstat")
HATSIM_STAT(hatsim_lstat64, "lstat64")
HATSIM_STATAT(hatsim_fstatat, "fstatat")
HATSIM_STATAT(hatsim_fstatat64, "fstatat64")
HATSIM_XSTAT(hatsim_xstat, "__xstat")
HATSIM_XSTAT(hatsim_xstat64, "__xstat64")
HATSIM_XSTAT(hatsim_lxstat, "__lxstat")
HATSIM_XSTAT(hatsim_lxstat64, "__lxstat64")
HATSIM_FXSTATAT(hatsim_fxstatat, "__fxstatat")
HATSIM_FXSTATAT(hatsim_fxstatat64, "__fxstatat64")
#if __SIZEOF_POINTER__ == 4
HATSIM_STAT(hatsim_stat64_time64, "__stat64_time64")
HATSIM_STAT(hatsim_lstat64_time64, "__lstat64_time64")
HATSIM_STATAT(hatsim_fstatat64_time64, "__fstatat64_time64")
#endif

int hatsim_statx(int, const char *, int, unsigned, void *) HATSIM_AS("statx");
HATSIM_EXPORT int hatsim_statx(int dir, const char *path, int flags, unsigned mask, void *st) {
    static const auto real = next<int (*)(int, const char *, int, unsigned, void *)>("statx");
    if (real == nullptr) {
        return missing();
    }
    char buf[mapped_size];
    return real(dir, mapped(path, buf), flags, mask, st);
}

// Extended attributes (ls -l asks for each file's security context).
ssize_t hatsim_getxattr(const char *, const char *, void *, std::size_t) HATSIM_AS("getxattr");
ssize_t hatsim_lgetxattr(const char *, const char *, void *, std::size_t) HATSIM_AS("lgetxattr");
ssize_t hatsim_listxattr(const char *, char *, std::size_t) HATSIM_AS("listxattr");
ssize_t hatsim_llistxattr(const char *, char *, std::size_t) HATSIM_AS("llistxattr");

HATSIM_EXPORT ssize_t hatsim_getxattr(const char *path, const char *name, void *value,
                                      std::size_t size) {
    static const auto real =
        next<ssize_t (*)(const char *, const char *, void *, std::size_t)>("getxattr");
    char buf[mapped_size];
    return real(mapped(path, buf), name, value, size);
}
HATSIM_EXPORT ssize_t hatsim_lgetxattr(const char *path, const char *name, void *value,
                                       std::size_t size) {
    static const auto real =
        next<ssize_t (*)(const char *, const char *, void *, std::size_t)>("lgetxattr");
    char buf[mapped_size];
    return real(mapped(path, buf), name, value, size);
}
HATSIM_EXPORT ssize_t hatsim_listxattr(const char *path, char *list, std::size_t size) {
    static const auto real = next<ssize_t (*)(const char *, char *, std::size_t)>("listxattr");
    char buf[mapped_size];
    return real(mapped(path, buf), list, size);
}
HATSIM_EXPORT ssize_t hatsim_llistxattr(const char *path, char *list, std::size_t size) {
    static const auto real = next<ssize_t (*)(const char *, char *, std::size_t)>("llistxattr");
    char buf[mapped_size];
    return real(mapped(path, buf), list, size);
}

// ---- asked for

int hatsim_access(const char *, int) HATSIM_AS("access");
int hatsim_euidaccess(const char *, int) HATSIM_AS("euidaccess");
int hatsim_eaccess(const char *, int) HATSIM_AS("eaccess");
int hatsim_faccessat(int, const char *, int, int) HATSIM_AS("faccessat");

HATSIM_EXPORT int hatsim_access(const char *path, int how) {
    static const auto real = next<int (*)(const char *, int)>("access");
    char buf[mapped_size];
    return real(mapped(path, buf), how);
}
HATSIM_EXPORT int hatsim_euidaccess(const char *path, int how) {
    static const auto real = next<int (*)(const char *, int)>("euidaccess");
    char buf[mapped_size];
    return real(mapped(path, buf), how);
}
HATSIM_EXPORT int hatsim_eaccess(const char *path, int how) {
    static const auto real = next<int (*)(const char *, int)>("eaccess");
    char buf[mapped_size];
    return real(mapped(path, buf), how);
}
HATSIM_EXPORT int hatsim_faccessat(int dir, const char *path, int how, int flags) {
    static const auto real = next<int (*)(int, const char *, int, int)>("faccessat");
    char buf[mapped_size];
    return real(dir, mapped(path, buf), how, flags);
}

// ---- listed

using DirFilter = int (*)(const dirent *);
using DirOrder = int (*)(const dirent **, const dirent **);
using DirFilter64 = int (*)(const dirent64 *);
using DirOrder64 = int (*)(const dirent64 **, const dirent64 **);

DIR *hatsim_opendir(const char *) HATSIM_AS("opendir");
int hatsim_scandir(const char *, dirent ***, DirFilter, DirOrder) HATSIM_AS("scandir");
int hatsim_scandir64(const char *, dirent64 ***, DirFilter64, DirOrder64) HATSIM_AS("scandir64");

HATSIM_EXPORT DIR *hatsim_opendir(const char *path) {
    static const auto real = next<DIR *(*)(const char *)>("opendir");
    char buf[mapped_size];
    return real(mapped(path, buf));
}
HATSIM_EXPORT int hatsim_scandir(const char *path, dirent ***list, DirFilter keep, DirOrder order) {
    static const auto real =
        next<int (*)(const char *, dirent ***, DirFilter, DirOrder)>("scandir");
    char buf[mapped_size];
    return real(mapped(path, buf), list, keep, order);
}
HATSIM_EXPORT int hatsim_scandir64(const char *path, dirent64 ***list, DirFilter64 keep,
                                   DirOrder64 order) {
    static const auto real =
        next<int (*)(const char *, dirent64 ***, DirFilter64, DirOrder64)>("scandir64");
    if (real == nullptr) {
        return missing();
    }
    char buf[mapped_size];
    return real(mapped(path, buf), list, keep, order);
}

}  // extern "C"
