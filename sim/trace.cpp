// The record of lgpio calls: the ring in memory and the lines of the trace file.
#include "sim/trace.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace hatsim {

namespace {

struct CallInfo {
    std::string_view name;
    int argc;       // numeric arguments shown
    unsigned real;  // bit i: argument i is a real number, not an integer
    bool result;    // whether the call returns a value
};

constexpr std::array<CallInfo, 59> call_info{{
    {"lgGpiochipOpen", 1, 0, true},
    {"lgGpioClaimInput", 3, 0, true},
    {"lgGpioClaimOutput", 4, 0, true},
    {"lgGpioRead", 2, 0, true},
    {"lgGpioWrite", 3, 0, true},
    {"lgTxPwm", 6, 0b1100, true},
    {"lgSpiOpen", 4, 0, true},
    {"lgSpiWrite", 2, 0, true},
    {"lgI2cOpen", 3, 0, true},
    {"lguSleep", 1, 0b1, false},
    {"lgGroupClaimInput", 3, 0, true},  // handle, flags, count, then the lines
    {"lgGroupRead", 2, 0, true},        // handle, leader; the levels after the result
    {"lguTimestamp", 0, 0, false},      // the nanoseconds given after " = "
    {"lgGpiochipClose", 1, 0, true},
    {"lgGpioGetChipInfo", 1, 0, true},  // the label it answered is not shown
    {"lgGpioGetLineInfo", 2, 0, true},
    {"lgGpioGetMode", 2, 0, true},
    {"lgGpioSetUser", 1, 0, true},
    {"lgGpioClaimAlert", 5, 0, true},
    {"lgGpioFree", 2, 0, true},
    {"lgGroupClaimOutput", 3, 0, true},
    {"lgGroupFree", 2, 0, true},
    {"lgGroupWrite", 2, 0, true},
    {"lgTxPulse", 6, 0, true},
    {"lgTxBusy", 3, 0, true},
    {"lgGpioSetDebounce", 3, 0, true},
    {"lgGpioSetWatchdog", 3, 0, true},
    {"lgGpioSetAlertsFunc", 2, 0, true},
    {"lgI2cClose", 1, 0, true},
    {"lgI2cWriteQuick", 2, 0, true},
    {"lgI2cWriteByte", 2, 0, true},
    {"lgI2cReadByte", 1, 0, true},
    {"lgI2cWriteByteData", 3, 0, true},
    {"lgI2cWriteWordData", 3, 0, true},
    {"lgI2cReadByteData", 2, 0, true},
    {"lgI2cReadWordData", 2, 0, true},
    {"lgI2cProcessCall", 3, 0, true},
    {"lgI2cWriteBlockData", 3, 0, true},
    {"lgI2cReadBlockData", 2, 0, true},
    {"lgI2cBlockProcessCall", 3, 0, true},
    {"lgI2cReadI2CBlockData", 3, 0, true},
    {"lgI2cWriteI2CBlockData", 3, 0, true},
    {"lgI2cReadDevice", 2, 0, true},
    {"lgI2cWriteDevice", 2, 0, true},
    {"lgI2cSegments", 2, 0, true},
    {"lgSpiClose", 1, 0, true},
    {"lgSpiRead", 2, 0, true},
    {"lgSpiXfer", 2, 0, true},
    {"lgThreadStart", 0, 0, false},
    {"lgThreadStop", 0, 0, false},
    {"lguTime", 0, 0, false},
    {"lguSbcName", 1, 0, true},
    {"lguVersion", 0, 0, true},
    {"lguGetInternal", 1, 0, true},
    {"lguSetInternal", 2, 0, true},
    {"lgNotifyOpen", 0, 0, true},
    {"lgNotifyPause", 1, 0, true},
    {"lgNotifyResume", 1, 0, true},
    {"lgNotifyClose", 1, 0, true},
}};
static_assert(call_info.size() == static_cast<std::size_t>(Call::NotifyClose) + 1);

const CallInfo &info(Call call) {
    return call_info[static_cast<std::size_t>(call)];
}

// Bytes of an SPI transfer shown in a trace line.
constexpr std::size_t bytes_shown = 16;
// A slot's byte buffer is given back when it holds far more than it needs.
constexpr std::size_t slack_kept = 4096;
constexpr std::size_t file_buffer_size = std::size_t{1} << 20;

}  // namespace

std::string_view call_name(Call call) {
    return info(call).name;
}

bool Trace::reset(std::size_t capacity, const std::string &file) {
    ring_.clear();
    ring_.shrink_to_fit();
    capacity_ = capacity;
    head_ = size_ = bytes_ = 0;
    total_ = 0;
    file_.reset();
    file_error_ = 0;
    if (file.empty()) {
        return true;
    }
    file_.reset(std::fopen(file.c_str(), "w"));
    if (!file_) {
        return false;
    }
    std::setvbuf(file_.get(), nullptr, _IOFBF, file_buffer_size);
    return true;
}

void Trace::clear() {
    ring_.clear();
    head_ = size_ = bytes_ = 0;
}

void Trace::flush() {
    if (file_) {
        std::fflush(file_.get());
    }
}

bool Trace::finish() {
    if (!file_) {
        return file_error_ == 0;
    }
    std::FILE *f = file_.get();
    if (std::fflush(f) != 0 && file_error_ == 0) {
        file_error_ = errno;
    }
    if (std::ferror(f) && file_error_ == 0) {
        file_error_ = EIO;
    }
    // What closing the file would report (such as a network file system's late write error)
    // comes at the close of any of its descriptors: a duplicate's, so that later calls (from
    // the program's exit handlers) still go to the file.
    const int copy = dup(fileno(f));
    if (copy >= 0 && close(copy) != 0 && file_error_ == 0) {
        file_error_ = errno;
    }
    return file_error_ == 0;
}

void Trace::drop_oldest() {
    TraceEntry &e = ring_[head_];
    bytes_ -= e.bytes.size();
    if (e.bytes.capacity() > slack_kept) {
        std::vector<std::uint8_t>().swap(e.bytes);
    }
    if (++head_ == capacity_) {
        head_ = 0;
    }
    --size_;
}

void Trace::record(double time, Call call, const std::array<double, 6> &args, int result,
                   std::span<const std::uint8_t> bytes, int dc, std::span<const int> gpios,
                   std::uint64_t bits) {
    ++total_;
    if (file_) {
        write_line(time, call, args, result, bytes, dc, gpios, bits);
        if (file_error_ == 0 && ferror_unlocked(file_.get())) {
            file_error_ = errno != 0 ? errno : EIO;
        }
    }
    if (capacity_ == 0) {
        return;
    }
    while (size_ > 0 && (size_ == capacity_ || bytes_ + bytes.size() > byte_budget)) {
        drop_oldest();
    }
    // head_ and size_ are below capacity_: the slot after the newest wraps at most once.
    std::size_t at = head_ + size_;
    if (at >= capacity_) {
        at -= capacity_;
    }
    if (at == ring_.size()) {
        ring_.emplace_back();
    }
    TraceEntry &e = ring_[at];
    e.time = time;
    e.call = call;
    e.args = args;
    e.result = result;
    e.dc = dc;
    e.gpios.assign(gpios.begin(), gpios.end());
    e.bits = bits;
    e.bytes.assign(bytes.begin(), bytes.end());
    if (e.bytes.capacity() > 2 * e.bytes.size() + slack_kept) {
        std::vector<std::uint8_t>(e.bytes).swap(e.bytes);
    }
    bytes_ += bytes.size();
    ++size_;
}

std::vector<TraceEntry> Trace::entries() const {
    std::vector<TraceEntry> out;
    out.reserve(size_);
    for (std::size_t i = 0; i < size_; ++i) {
        out.push_back(ring_[(head_ + i) % capacity_]);
    }
    return out;
}

void Trace::write_line(double time, Call call, const std::array<double, 6> &args, int result,
                       std::span<const std::uint8_t> bytes, int dc, std::span<const int> gpios,
                       std::uint64_t bits) {
    std::FILE *f = file_.get();
    const CallInfo &ci = info(call);
    std::fprintf(f, "%.6f %.*s(", time, static_cast<int>(ci.name.size()), ci.name.data());
    for (int i = 0; i < ci.argc; ++i) {
        const double a = args[static_cast<std::size_t>(i)];
        if (i > 0) {
            std::fputs(", ", f);
        }
        if (call == Call::SpiWrite && i == 1) {
            // The buffer, then the count, as lgSpiWrite takes them.
            std::fprintf(f, "[%zu byte%s", bytes.size(), bytes.size() == 1 ? "" : "s");
            const std::size_t shown = std::min(bytes.size(), bytes_shown);
            for (std::size_t k = 0; k < shown; ++k) {
                std::fprintf(f, " %02x", bytes[k]);
            }
            std::fputs(bytes.size() > shown ? " ...], " : "], ", f);
        }
        if (ci.real >> i & 1u) {
            std::fprintf(f, "%.9g", a);
        } else {
            std::fprintf(f, "%lld", static_cast<long long>(a));
        }
    }
    if (call == Call::GroupClaimInput) {
        // The lines, as lgGroupClaimInput takes them after the count.
        std::fputs(", [", f);
        for (std::size_t k = 0; k < gpios.size(); ++k) {
            std::fprintf(f, k > 0 ? " %d" : "%d", gpios[k]);
        }
        std::fputc(']', f);
    }
    std::fputc(')', f);
    if (ci.result) {
        std::fprintf(f, " = %d", result);
    }
    if (call == Call::GroupRead && result >= 0) {
        std::fprintf(f, " bits=0x%llx", static_cast<unsigned long long>(bits));
    }
    if (call == Call::Timestamp) {
        std::fprintf(f, " = %llu", static_cast<unsigned long long>(bits));
    }
    if (call == Call::SpiWrite && dc >= 0) {
        std::fprintf(f, " dc=%d", dc);
    }
    std::fputc('\n', f);
}

}  // namespace hatsim
