#include "vexp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using Quor::Reg::vexp;
using Quor::Reg::vexpFlush;

// |a - b| in units of the last place of b (of the smallest subnormal below the normal range).
double ulps(double a, double b) {
    const double unit = std::fabs(b) < std::numeric_limits<double>::min()
                            ? std::numeric_limits<double>::denorm_min()
                            : std::nextafter(std::fabs(b), std::numeric_limits<double>::infinity()) - std::fabs(b);
    return std::fabs(a - b) / unit;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A sweep and random points over [-745, 709.7], and the points near the reduction's boundaries.
std::vector<double> arguments() {
    std::vector<double> x;
    for (double v = -745.0; v < 709.7; v += 0.000731) x.push_back(v);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> any(-745.0, 709.7), small(-1.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        x.push_back(any(rng));
        x.push_back(small(rng));
    }
    const double ln2 = std::log(2.0);
    for (int k = -1074; k <= 1023; ++k)
        for (double f : {-0.5, 0.5}) x.push_back((k + f) * ln2);
    return x;
}

// Within 1 ulp of std::exp (1 unit of the smallest subnormal below the normal range); vexpFlush has
// the bits of vexp for every normal result up to x = 709 and is 0 (or subnormal) below them.
TEST(RegVexp, WithinOneUlpOfStdExp) {
    double worst = 0.0, worstSub = 0.0;
    for (double v : arguments()) {
        if (v > 709.78) continue;
        const double want = std::exp(v), got = vexp(v);
        if (want >= std::numeric_limits<double>::min()) {
            worst = std::max(worst, ulps(got, want));
            if (v <= 709.0) {
                ASSERT_TRUE(sameBits(vexpFlush(v), got)) << v;
            }
        } else {
            worstSub = std::max(worstSub, ulps(got, want));
            ASSERT_LT(vexpFlush(v), std::numeric_limits<double>::min()) << v;
            ASSERT_GE(vexpFlush(v), 0.0) << v;
        }
    }
    EXPECT_LE(worst, 1.0);
    EXPECT_LE(worstSub, 1.0);
}

TEST(RegVexp, EdgeValues) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(vexp(0.0), 1.0);
    EXPECT_EQ(vexp(-0.0), 1.0);
    EXPECT_EQ(vexp(-745.2), 0.0);
    EXPECT_GT(vexp(-745.1), 0.0);
    EXPECT_EQ(vexp(-1e300), 0.0);
    EXPECT_EQ(vexp(-inf), 0.0);
    EXPECT_TRUE(std::isfinite(vexp(709.78)));
    EXPECT_NEAR(vexp(709.78) / std::exp(709.78), 1.0, 1e-15);
    EXPECT_EQ(vexp(709.79), inf);
    EXPECT_EQ(vexp(inf), inf);
    EXPECT_TRUE(std::isnan(vexp(std::nan(""))));

    EXPECT_EQ(vexpFlush(0.0), 1.0);
    EXPECT_EQ(vexpFlush(-708.8), 0.0);
    EXPECT_GE(vexpFlush(-708.3), std::numeric_limits<double>::min());
    EXPECT_EQ(vexpFlush(-inf), 0.0);
    EXPECT_EQ(vexpFlush(800.0), vexp(709.0));
    EXPECT_EQ(vexpFlush(inf), vexp(709.0));
    EXPECT_TRUE(std::isnan(vexpFlush(std::nan(""))));
}

}  // namespace
