// The window planner on its own: the plan is the cheapest of its family (checked against an
// exhaustive search on small rasters), it covers every changed pixel exactly once, and it
// makes the obvious choices on the screens that matter (a key, two keys, a whole frame).
#include "lcd/change_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "tests/update/sent.h"

namespace {

using lcd::plan::LinkCost;
using lcd::plan::RowMask;
using lcd::plan::Window;

// Costs for small rasters: no transfer overhead, so that the model is the same linear one for
// planning and for counting, and set-ups cheap enough that small gaps are worth keeping.
constexpr LinkCost cheap_setup{1.0, 0.0, 0.25, 1 << 20};  // join a gap of under 7 pixels
constexpr LinkCost dearer_setup{1.0, 0.0, 2.0, 1 << 20};  // join a gap of under 17.5 pixels
const LinkCost eight_mhz = lcd::plan::link_cost(8'000'000, 4096);

struct Raster {
    std::size_t width, height;
    std::vector<RowMask> rows;
    Raster(std::size_t w, std::size_t h) : width(w), height(h), rows(h) {}
    void change(std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1) {
        for (std::size_t y = y0; y < y1; ++y) {
            for (std::size_t x = x0; x < x1; ++x) {
                rows[y].set(x);
            }
        }
    }
    std::vector<Window> plan(const LinkCost &cost) const {
        return lcd::plan::changed_windows(rows, width, cost);
    }
};

// Exhaustive search of the family: every partition of the lines into bands, and for each band
// every way to join its runs of changed positions.
double band_best(const RowMask &band, std::size_t width, std::size_t height, double setup,
                 double per_pixel) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t x = 0; x < width;) {
        if (!band.test(x)) {
            ++x;
            continue;
        }
        std::size_t end = x;
        while (end < width && band.test(end)) {
            ++end;
        }
        runs.emplace_back(x, end);
        x = end;
    }
    if (runs.empty()) {
        return 0;
    }
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t joins = 0; joins < (std::size_t{1} << (runs.size() - 1)); ++joins) {
        double cost = 0;
        std::size_t start = runs[0].first;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const bool joined_to_next = i + 1 < runs.size() && (joins >> i & 1u);
            if (!joined_to_next) {
                cost += setup + per_pixel * static_cast<double>((runs[i].second - start) * height);
                if (i + 1 < runs.size()) {
                    start = runs[i + 1].first;
                }
            }
        }
        best = std::min(best, cost);
    }
    return best;
}

double family_best(const std::vector<RowMask> &lines, std::size_t width, double setup,
                   double per_pixel) {
    double best = std::numeric_limits<double>::infinity();
    const std::size_t n = lines.size();
    for (std::size_t cuts = 0; cuts < (std::size_t{1} << (n - 1)); ++cuts) {
        double cost = 0;
        std::size_t start = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (i + 1 == n || (cuts >> i & 1u)) {
                RowMask band;
                for (std::size_t k = start; k <= i; ++k) {
                    band |= lines[k];
                }
                cost += band_best(band, width, i + 1 - start, setup, per_pixel);
                start = i + 1;
            }
        }
        best = std::min(best, cost);
    }
    return best;
}

double linear_cost(const std::vector<Window> &plan, double setup, double per_pixel) {
    double sum = 0;
    for (const Window &w : plan) {
        sum += setup + per_pixel * static_cast<double>(w.pixels());
    }
    return sum;
}

// Every changed pixel in exactly one window, every window inside the raster and not empty.
void expect_exact_cover(const Raster &r, const std::vector<Window> &plan) {
    std::vector<int> covered(r.width * r.height, 0);
    for (const Window &w : plan) {
        ASSERT_LT(w.xs, w.xe) << w;
        ASSERT_LT(w.ys, w.ye) << w;
        ASSERT_LE(w.xe, r.width) << w;
        ASSERT_LE(w.ye, r.height) << w;
        for (std::size_t y = w.ys; y < w.ye; ++y) {
            for (std::size_t x = w.xs; x < w.xe; ++x) {
                ++covered[y * r.width + x];
            }
        }
    }
    for (std::size_t y = 0; y < r.height; ++y) {
        for (std::size_t x = 0; x < r.width; ++x) {
            const int n = covered[y * r.width + x];
            EXPECT_LE(n, 1) << "windows overlap at " << x << "," << y;
            if (r.rows[y].test(x)) {
                EXPECT_EQ(n, 1) << "changed pixel " << x << "," << y << " not sent";
            }
        }
    }
}

TEST(ChangePlan, IsTheCheapestOfItsFamilyOnEverySmallRaster) {
    std::mt19937 rng(20240611);
    for (const LinkCost &cost : {cheap_setup, dearer_setup}) {
        const double setup = 11 * (cost.byte_s + cost.transfer_s) + 12 * cost.dc_write_s;
        const double per_pixel = 2 * cost.byte_s;
        for (int trial = 0; trial < 400; ++trial) {
            const std::size_t w = 1 + rng() % 7, h = 1 + rng() % 7;
            const unsigned density = 1 + rng() % 4;  // a quarter of the pixels up to all
            Raster r(w, h);
            for (std::size_t y = 0; y < h; ++y) {
                for (std::size_t x = 0; x < w; ++x) {
                    if (rng() % 4 < density) {
                        r.rows[y].set(x);
                    }
                }
            }
            std::vector<RowMask> columns(w);
            for (std::size_t y = 0; y < h; ++y) {
                for (std::size_t x = 0; x < w; ++x) {
                    if (r.rows[y].test(x)) {
                        columns[x].set(y);
                    }
                }
            }
            const double best = std::min(family_best(r.rows, w, setup, per_pixel),
                                         family_best(columns, h, setup, per_pixel));
            const auto plan = r.plan(cost);
            SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << w << " x " << h);
            expect_exact_cover(r, plan);
            EXPECT_NEAR(linear_cost(plan, setup, per_pixel), best, 1e-9);
            EXPECT_NEAR(lcd::plan::plan_cost(plan, cost), best, 1e-9);
        }
    }
}

TEST(ChangePlan, CoversEveryChangeOfAFullSizeRasterOnce) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 40; ++trial) {
        Raster r(240, 240);
        const int boxes = 1 + static_cast<int>(rng() % 6);
        for (int b = 0; b < boxes; ++b) {
            const std::size_t x0 = rng() % 240, y0 = rng() % 240;
            r.change(x0, y0, std::min<std::size_t>(240, x0 + 1 + rng() % 60),
                     std::min<std::size_t>(240, y0 + 1 + rng() % 60));
        }
        for (int dots = static_cast<int>(rng() % 20); dots > 0; --dots) {
            r.rows[rng() % 240].set(rng() % 240);
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        expect_exact_cover(r, r.plan(eight_mhz));
    }
}

struct LayoutCase {
    const char *what;
    std::vector<Window> changed;   // areas of changed pixels
    std::vector<Window> expected;  // the plan, in any order
};
void PrintTo(const LayoutCase &c, std::ostream *os) {
    *os << c.what;
}

std::vector<Window> every_other_column(std::uint16_t rows) {
    std::vector<Window> out;
    for (std::uint16_t x = 0; x < 240; x += 2) {
        out.push_back({x, 0, static_cast<std::uint16_t>(x + 1), rows});
    }
    return out;
}

class ChangePlanLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(ChangePlanLayout, ChoosesTheWindowsThatCostLeastAtEightMegahertz) {
    Raster r(240, 240);
    for (const Window &w : GetParam().changed) {
        r.change(w.xs, w.ys, w.xe, w.ye);
    }
    auto plan = r.plan(eight_mhz);
    auto expected = GetParam().expected;
    const auto order = [](const Window &a, const Window &b) {
        return std::tie(a.ys, a.xs) < std::tie(b.ys, b.xs);
    };
    std::sort(plan.begin(), plan.end(), order);
    std::sort(expected.begin(), expected.end(), order);
    EXPECT_EQ(plan, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ChangePlanLayout,
    testing::Values(
        LayoutCase{"nothing_changed", {}, {}},
        LayoutCase{"one_pixel", {{239, 0, 240, 1}}, {{239, 0, 240, 1}}},
        LayoutCase{"one_key", {{159, 150, 200, 170}}, {{159, 150, 200, 170}}},
        // Two keys side by side, 100 columns apart on the same rows: resending the gap costs
        // far more than a second window.
        LayoutCase{"two_keys_far_apart_on_the_same_rows",
                   {{10, 100, 30, 140}, {130, 100, 150, 140}},
                   {{10, 100, 30, 140}, {130, 100, 150, 140}}},
        // A window's set-up costs 78 us, as much as 39 pixels: a gap of one column of 39 rows
        // is worth a second window, one of 38 rows is not.
        LayoutCase{"gap_of_39_pixels_splits",
                   {{0, 0, 5, 39}, {6, 0, 10, 39}},
                   {{0, 0, 5, 39}, {6, 0, 10, 39}}},
        LayoutCase{"gap_of_38_pixels_joins", {{0, 0, 5, 38}, {6, 0, 10, 38}}, {{0, 0, 10, 38}}},
        // Rows overlapping in part, columns apart: each area keeps its own height.
        LayoutCase{"staggered_areas_keep_their_own_heights",
                   {{10, 10, 50, 60}, {150, 40, 190, 100}},
                   {{10, 10, 50, 60}, {150, 40, 190, 100}}},
        // Two whole rows with one between: the 240 unchanged pixels between them cost more
        // than a second window.
        LayoutCase{"two_whole_rows_one_apart",
                   {{0, 0, 240, 1}, {0, 2, 240, 3}},
                   {{0, 0, 240, 1}, {0, 2, 240, 3}}},
        // Every other column changed: one window, the unchanged columns among them resent.
        LayoutCase{"every_other_column", every_other_column(11), {{0, 0, 239, 11}}},
        LayoutCase{"whole_frame", {{0, 0, 240, 240}}, {{0, 0, 240, 240}}}),
    [](const testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.what); });

}  // namespace
