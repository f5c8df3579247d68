// The read log: fread and __fread_chk put in front of the C library's, noting each read.
#include "tests/bmp/read_log.h"

#include <dlfcn.h>

#include <cstdio>

namespace {

// Null while no log lives, which switches the noting off. One pointer serves the whole program,
// and the destructor clears it without going back to an earlier log.
bmptest::ReadLog *active = nullptr;

void note(std::FILE *stream, std::size_t size, std::size_t count) {
    if (active != nullptr) {
        // The position must be taken before the real read moves it. The size is what was asked
        // for, not what arrived: 1 x 54 is noted as 54 even at the end of the file.
        active->reads.push_back({std::ftell(stream), size * count});
    }
}

template <typename Function>
Function *next(const char *name) {
    // RTLD_NEXT starts the search behind this object, so the wrapper does not find itself and
    // recurse.
    return reinterpret_cast<Function *>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace bmptest {
ReadLog::ReadLog() {
    active = this;
}
ReadLog::~ReadLog() {
    active = nullptr;
}
}  // namespace bmptest

extern "C" std::size_t fread(void *ptr, std::size_t size, std::size_t count, std::FILE *stream) {
    static auto *const real =
        next<std::size_t(void *, std::size_t, std::size_t, std::FILE *)>("fread");
    note(stream, size, count);
    return real(ptr, size, count, stream);
}

extern "C" std::size_t __fread_chk(void *ptr, std::size_t room, std::size_t size, std::size_t count,
                                   std::FILE *stream) {
    static auto *const real =
        next<std::size_t(void *, std::size_t, std::size_t, std::size_t, std::FILE *)>(
            "__fread_chk");
    note(stream, size, count);
    return real(ptr, room, size, count, stream);
}
