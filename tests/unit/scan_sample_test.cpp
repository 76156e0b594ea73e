#include "sample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using Quor::Scan::Grid;
using Quor::Scan::Sampler;

namespace {

// A 2x2x2 volume of spacing (2, 1, 4): trilinear interpolation by hand at a point inside, at the
// edges of the box of voxel centres, and beyond them.
TEST(Sampler, LinearByHand) {
    const std::vector<double> v = {1, 2, 3, 5, 7, 11, 13, 17};  // x fastest
    const Grid g{{2, 2, 2}, {2, 1, 4}};
    const Sampler<double> linear(v.data(), g, true, -1.0);
    // u = (0.25, 0.5, 0.75): along x 1.25, 3.5, 8, 14; along y 2.375, 11; along z 8.84375.
    EXPECT_DOUBLE_EQ(linear(0.5, 0.5, 3), 8.84375);
    EXPECT_EQ(linear(2, 1, 4), 17.0);         // the last corner is inside
    EXPECT_EQ(linear(2, 1, 4 + 1e-6), -1.0);  // beyond it, fill
    EXPECT_EQ(linear(-1e-12, 0, 0), 1.0);     // within 1e-9 voxel of a centre: that centre
    EXPECT_EQ(linear(NAN, 0, 0), -1.0);
    const Sampler<double> nearest(v.data(), g, false, -1.0);
    EXPECT_EQ(nearest(0.99, 0.5, 2), 13.0);  // halves round up: u = (0.495, 0.5, 0.5)
    EXPECT_EQ(nearest(2.5, 0, 0), -1.0);
}

// Integer classes round the interpolated value half away from zero; single rounds to single.
TEST(Sampler, ClassesRoundAsTheHost) {
    const Grid g{{2, 1, 1}, {1, 1, 1}};
    const std::vector<std::uint8_t> u8 = {0, 3};
    EXPECT_EQ(Sampler<std::uint8_t>(u8.data(), g, true, 0)(0.5, 0, 0), 2);
    const std::vector<std::int8_t> i8 = {0, -3};
    EXPECT_EQ(Sampler<std::int8_t>(i8.data(), g, true, 0)(0.5, 0, 0), -2);
    const std::vector<float> f = {0.1f, 0.2f};
    EXPECT_EQ(Sampler<float>(f.data(), g, true, 0)(0.3, 0, 0),
              static_cast<float>(0.7 * static_cast<double>(0.1f) + 0.3 * static_cast<double>(0.2f)));
    EXPECT_EQ(Quor::Scan::fromDouble<std::uint8_t>(300.0), 255);
    EXPECT_EQ(Quor::Scan::fromDouble<std::int16_t>(NAN), 0);
    EXPECT_EQ(Quor::Scan::fromDouble<std::uint64_t>(1e30), std::numeric_limits<std::uint64_t>::max());
}

// On a voxel centre along an axis, that axis takes the voxel alone: a NaN neighbour does not spread.
TEST(Sampler, NaNStaysWhereItIs) {
    const std::vector<double> v = {1, NAN, 4, 8};
    const Grid g{{2, 2, 1}, {1, 1, 1}};
    const Sampler<double> linear(v.data(), g, true, 0.0);
    EXPECT_EQ(linear(0, 0.5, 0), 2.5);
    EXPECT_TRUE(std::isnan(linear(0.5, 0, 0)));
}

}  // namespace
