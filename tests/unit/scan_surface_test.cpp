#include "surface.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using Quor::Scan::Grid;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct RowCase {
    const char* what;
    std::vector<double> row;  // one row along x, spacing 2 mm
    double level;
    std::vector<double> x;  // the points' x, mm (y = z = 0)
};

// Rows along x where every point can be worked out by hand.
TEST(IsoPoints, RowsByHand) {
    const RowCase cases[] = {
        {"a step", {0, 0, 1, 1}, 0.5, {3.0}},
        {"a ramp meets the level a quarter of the way", {0, 2}, 0.5, {0.5}},
        {"down and up again", {1, 0, 1}, 0.25, {1.5, 2.5}},
        {"a voxel at the level is the point, once", {0, 0.5, 1}, 0.5, {2.0}},
        {"at the level with no outside neighbour: none", {0.5, 1, 0.5}, 0.5, {}},
        {"a NaN voxel is neither side", {0, kNaN, 1}, 0.5, {}},
        {"an infinite voxel is neither side", {0, INFINITY, 0}, 0.5, {}},
        {"no crossing", {3, 4, 5}, 1, {}},
    };
    for (const RowCase& c : cases) {
        const Grid g{{c.row.size(), 1, 1}, {2, 1, 1}};
        const std::vector<double> p = Quor::Scan::isoPoints(c.row.data(), g, c.level, 1);
        ASSERT_EQ(p.size(), 3 * c.x.size()) << c.what;
        for (std::size_t i = 0; i < c.x.size(); ++i) {
            EXPECT_DOUBLE_EQ(p[3 * i], c.x[i]) << c.what;
            EXPECT_EQ(p[3 * i + 1], 0.0) << c.what;
            EXPECT_EQ(p[3 * i + 2], 0.0) << c.what;
        }
    }
}

// The three axes, each with its own spacing: a single inside voxel in the middle of a 3x3x3 block
// has its six edges' middles as the boundary of its label, in scan order.
TEST(LabelPoints, OneVoxelOfTheLabel) {
    std::vector<std::uint8_t> v(27, 0);
    v[13] = 7;
    const Grid g{{3, 3, 3}, {1, 2, 4}};
    const std::vector<double> p = Quor::Scan::labelPoints(v.data(), g, std::uint8_t(7), 3);
    const std::vector<double> expected = {
        1,   2, 2,             // (1,1,0) to +z
        1,   1, 4,             // (1,0,1) to +y
        0.5, 2, 4, 1.5, 2, 4,  // (0,1,1) to +x; (1,1,1) to +x
        1,   3, 4, 1,   2, 6,  // (1,1,1) to +y and +z
    };
    EXPECT_EQ(p, expected);
}

// A distance map of a sphere with anisotropic voxels: every point within a hundredth of a voxel (of
// its longest side, 0.9 mm) of the sphere, and the points the same for any number of threads (several chunks of
// planes).
TEST(IsoPoints, SphereOfADistanceMap) {
    const Grid g{{64, 64, 150}, {0.8, 0.9, 0.3}};
    const double c[3] = {25.3, 28.1, 22.7}, r = 18;
    std::vector<float> v(g.voxels());
    for (std::size_t k = 0; k < g.n[2]; ++k)
        for (std::size_t j = 0; j < g.n[1]; ++j)
            for (std::size_t i = 0; i < g.n[0]; ++i) {
                const double x = i * g.spacing[0] - c[0], y = j * g.spacing[1] - c[1], z = k * g.spacing[2] - c[2];
                v[g.index(i, j, k)] = static_cast<float>(std::sqrt(x * x + y * y + z * z));
            }
    const std::vector<double> p = Quor::Scan::isoPoints(v.data(), g, r, 1);
    ASSERT_GT(p.size(), 3000u * 3);
    double worst = 0;
    for (std::size_t i = 0; i < p.size(); i += 3) {
        const double x = p[i] - c[0], y = p[i + 1] - c[1], z = p[i + 2] - c[2];
        worst = std::max(worst, std::fabs(std::sqrt(x * x + y * y + z * z) - r));
    }
    EXPECT_LT(worst, 0.01 * 0.9);
    EXPECT_EQ(Quor::Scan::isoPoints(v.data(), g, r, 5), p);
}

// Thinning keeps at most `count` rows, ascending, close to `count`, covering the surface: no point
// of a sphere far from a kept one.
TEST(ThinPoints, EvenlyOverASphere) {
    const std::size_t N = 20000;
    std::vector<double> P(3 * N);
    for (std::size_t r = 0; r < N; ++r) {
        // A Fibonacci spiral: evenly spread, radius 20.
        const double z = 1 - (2 * r + 1.0) / N, a = r * 2.399963229728653, s = std::sqrt(1 - z * z);
        P[r] = 20 * s * std::cos(a);
        P[r + N] = 20 * s * std::sin(a);
        P[r + 2 * N] = 20 * z;
    }
    EXPECT_EQ(Quor::Scan::thinPoints(P.data(), N, N).size(), N);
    EXPECT_TRUE(Quor::Scan::thinPoints(P.data(), N, 0).empty());
    for (std::size_t count : {1u, 37u, 500u, 4000u}) {
        const std::vector<std::size_t> kept = Quor::Scan::thinPoints(P.data(), N, count);
        ASSERT_LE(kept.size(), count);
        EXPECT_GE(kept.size(), count == 1 ? 1 : count * 8 / 10) << count;
        for (std::size_t i = 1; i < kept.size(); ++i) ASSERT_LT(kept[i - 1], kept[i]);
        // Area per kept point is about 4 pi 20^2 / count: nobody is more than a few spacings away.
        const double spacing = std::sqrt(4 * 3.14159 * 400 / count);
        double worst = 0;
        for (std::size_t r = 0; r < N; r += 7) {
            double best = INFINITY;
            for (std::size_t k : kept) {
                double d2 = 0;
                for (int d = 0; d < 3; ++d) d2 += std::pow(P[r + d * N] - P[k + d * N], 2);
                best = std::min(best, d2);
            }
            worst = std::max(worst, std::sqrt(best));
        }
        if (count > 1) {
            EXPECT_LT(worst, 2 * spacing) << count;
        }
    }
}

}  // namespace
