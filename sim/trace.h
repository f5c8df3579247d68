// The record of lgpio calls: a bounded ring in memory, and optionally a text file with one line
// per call. Where neither is kept (hatsim's runs without a trace file) a call is only counted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace hatsim {

class Trace {
public:
    // SPI bytes kept in memory at most; the oldest calls are dropped to stay under it.
    static constexpr std::size_t byte_budget = std::size_t{64} << 20;

    // Empties the trace; keeps up to `capacity` calls (none: 0); writes lines to `file` unless
    // it is empty. Returns false (with errno set) when the file cannot be opened.
    bool reset(std::size_t capacity, const std::string &file);

    // `gpios` and `bits` as TraceEntry has them (lgGroupClaimInput, lgGroupRead, lguTimestamp).
    void record(double time, Call call, const std::array<double, 6> &args, int result,
                std::span<const std::uint8_t> bytes = {}, int dc = -1,
                std::span<const int> gpios = {}, std::uint64_t bits = 0);
    // Whether a call is kept anywhere, in memory or in the file. Where not, count() is all that
    // record() would do.
    bool keeping() const { return capacity_ > 0 || file_ != nullptr; }
    void count(std::uint64_t calls = 1) { total_ += calls; }

    std::vector<TraceEntry> entries() const;
    std::uint64_t total() const { return total_; }
    void clear();
    void flush();
    // Writes out the file's buffered lines and checks that every line went out, as far as
    // closing the file would tell too; false where one did not (see file_error()).
    bool finish();
    // The trace file's first error (an errno): 0 while every line went out.
    int file_error() const { return file_error_; }

private:
    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };

    void drop_oldest();
    void write_line(double time, Call call, const std::array<double, 6> &args, int result,
                    std::span<const std::uint8_t> bytes, int dc, std::span<const int> gpios,
                    std::uint64_t bits);

    std::vector<TraceEntry> ring_;
    std::size_t capacity_ = 0, head_ = 0, size_ = 0, bytes_ = 0;
    std::uint64_t total_ = 0;
    std::unique_ptr<std::FILE, Closer> file_;
    int file_error_ = 0;
};

}  // namespace hatsim
