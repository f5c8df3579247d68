// The pages' values from the machine's readings: deltas, rates and the graphs' histories.
#include "app/status/model.h"

#include <algorithm>
#include <utility>

namespace status {

namespace {

constexpr double ns_per_second = 1e9;
constexpr double full_percent = 100.0;

}  // namespace

History::History(std::size_t capacity) : values_(std::max<std::size_t>(capacity, 1)) {}

void History::push(std::optional<double> value) {
    values_[next_] = value;
    next_ = (next_ + 1) % values_.size();
    size_ = std::min(size_ + 1, values_.size());
}

std::optional<double> History::at(std::size_t i) const {
    if (i >= size_) {
        return std::nullopt;
    }
    const std::size_t oldest = (next_ + values_.size() - size_) % values_.size();
    return values_[(oldest + i) % values_.size()];
}

std::optional<double> History::max() const {
    std::optional<double> best;
    for (std::size_t i = 0; i < size_; ++i) {
        const auto v = at(i);
        if (v && (!best || *v > *best)) {
            best = v;
        }
    }
    return best;
}

std::optional<double> percent(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) {
        return std::nullopt;
    }
    return std::min(full_percent,
                    full_percent * static_cast<double>(part) / static_cast<double>(whole));
}

Monitor::Monitor(Machine machine, std::size_t history_length)
    : machine_(std::move(machine)),
      cpu_history_(history_length),
      temperature_history_(history_length),
      rx_history_(history_length),
      tx_history_(history_length) {}

void Monitor::update(std::uint64_t now_ns) {
    Status s;
    s.now = static_cast<std::time_t>(now_ns / static_cast<std::uint64_t>(ns_per_second));
    s.host_name = machine_.host_name();
    s.addresses = Machine::addresses();
    s.uptime_seconds = machine_.uptime_seconds();

    // The load over the time since the reading before; at the first reading, the average
    // since boot. Where no jiffy has passed (a reading too soon after the last, or a frozen
    // file) nothing new is known: the last value stays.
    const auto cpu = machine_.cpu_times();
    if (cpu && !last_cpu_) {
        s.cpu_percent = percent(cpu->busy, cpu->total);
    } else if (cpu && cpu->total >= last_cpu_->total && cpu->busy >= last_cpu_->busy) {
        const std::uint64_t total = cpu->total - last_cpu_->total;
        s.cpu_percent = total ? percent(cpu->busy - last_cpu_->busy, total) : status_.cpu_percent;
    }
    if (cpu) {
        last_cpu_ = cpu;
    }
    s.load_average = machine_.load_average();
    s.temperature_c = machine_.temperature_c();
    s.cpu_mhz = machine_.cpu_mhz();

    s.memory = machine_.memory();
    s.swap = machine_.swap();
    s.disk = machine_.disk();

    // Rates per interface over the board's clock since the last reading; an interface new since
    // then, or one whose counters went back (it was taken down and up), has no rate this time.
    auto counters = machine_.net_counters();
    std::erase_if(counters,
                  [this](const Net_Counters &c) { return machine_.interface_down(c.name); });
    const double seconds = last_ns_ && now_ns > *last_ns_
                               ? static_cast<double>(now_ns - *last_ns_) / ns_per_second
                               : 0.0;
    std::optional<double> rx_sum, tx_sum;
    for (const Net_Counters &c : counters) {
        Net_Rate rate{c.name, std::nullopt, std::nullopt};
        const auto before = std::find_if(last_net_.begin(), last_net_.end(),
                                         [&](const Net_Counters &b) { return b.name == c.name; });
        if (before != last_net_.end() && seconds > 0) {
            if (c.rx >= before->rx) {
                rate.rx_per_second = static_cast<double>(c.rx - before->rx) / seconds;
                rx_sum = rx_sum.value_or(0) + *rate.rx_per_second;
            }
            if (c.tx >= before->tx) {
                rate.tx_per_second = static_cast<double>(c.tx - before->tx) / seconds;
                tx_sum = tx_sum.value_or(0) + *rate.tx_per_second;
            }
        }
        s.net.push_back(std::move(rate));
    }
    last_net_ = counters;
    last_ns_ = now_ns;

    cpu_history_.push(s.cpu_percent);
    temperature_history_.push(s.temperature_c);
    rx_history_.push(rx_sum);
    tx_history_.push(tx_sum);
    status_ = std::move(s);
}

}  // namespace status
