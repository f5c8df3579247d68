// Records the loader's file reads. The test program that links read_log.cpp has its own fread
// (and glibc's fortified __fread_chk) in front of the C library's: while a ReadLog lives, each
// read is noted with the file position it starts at and the number of bytes asked for.
#pragma once

#include <cstddef>
#include <ostream>
#include <vector>

namespace bmptest {

struct Read {
    long offset;
    std::size_t size;
    bool operator==(const Read &) const = default;
};

inline void PrintTo(const Read &r, std::ostream *os) {
    *os << "{" << r.offset << ", " << r.size << "}";
}

// One at a time.
class ReadLog {
public:
    ReadLog();
    ~ReadLog();
    ReadLog(const ReadLog &) = delete;
    ReadLog &operator=(const ReadLog &) = delete;

    std::vector<Read> reads;
};

}  // namespace bmptest
