// What lcdhat-status shows, as numbers: one reading of the machine turned into the values of
// the pages (rates and loads from the difference to the reading before), and the histories of
// the graphs. Nothing here draws or talks to the board.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "app/status/machine.h"

namespace status {

// The last `capacity` values of a graph, oldest first; a value that could not be read is kept
// as a gap.
class History {
public:
    explicit History(std::size_t capacity);

    void push(std::optional<double> value);
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return values_.size(); }
    // The i-th value, 0 the oldest.
    std::optional<double> at(std::size_t i) const;
    // The largest value held; none where all are gaps.
    std::optional<double> max() const;

private:
    std::vector<std::optional<double>> values_;
    std::size_t next_ = 0;
    std::size_t size_ = 0;
};

struct Net_Rate {
    std::string name;
    std::optional<double> rx_per_second;  // bytes
    std::optional<double> tx_per_second;
};

// The values of every page at one refresh.
struct Status {
    std::time_t now = 0;  // seconds since the epoch, by the board's clock
    std::optional<std::string> host_name;
    std::vector<Address> addresses;
    std::optional<double> uptime_seconds;

    std::optional<double> cpu_percent;  // since the reading before (the first: since boot)
    std::optional<std::array<double, 3>> load_average;
    std::optional<double> temperature_c;
    std::optional<double> cpu_mhz;

    std::optional<Memory_Info> memory;
    std::optional<Swap_Info> swap;
    std::optional<Disk_Info> disk;

    std::vector<Net_Rate> net;  // interfaces in /proc/net/dev's order, those down left out
};

// Reads the machine at each refresh and keeps what the pages need of the readings before.
class Monitor {
public:
    // `history_length`: values in each graph (one a refresh).
    Monitor(Machine machine, std::size_t history_length);

    // Reads everything; `now_ns` is the board's clock (nanoseconds since the epoch), which
    // gives the time the rates are measured over. The first update has no reading before it:
    // its CPU load is the average since boot, and its rates are n/a.
    void update(std::uint64_t now_ns);

    const Status &status() const { return status_; }
    const History &cpu_history() const { return cpu_history_; }
    const History &temperature_history() const { return temperature_history_; }
    const History &rx_history() const { return rx_history_; }  // all interfaces together
    const History &tx_history() const { return tx_history_; }

private:
    Machine machine_;
    Status status_;
    std::optional<Cpu_Times> last_cpu_;
    std::vector<Net_Counters> last_net_;
    std::optional<std::uint64_t> last_ns_;
    History cpu_history_, temperature_history_, rx_history_, tx_history_;
};

// Percent of `part` in `whole`, 0 to 100; none where the whole is 0.
std::optional<double> percent(std::uint64_t part, std::uint64_t whole);

}  // namespace status
