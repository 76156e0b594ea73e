/*
 * Checks cpd_comp on hand-worked sums, on degenerate and underflowing input, and on random points.
 * A call goes through run, which sizes and presets the output buffers and returns them with the
 * likelihood term L. For random shapes the result is compared bit for bit with literal, a plain
 * loop that fixes the order of the floating-point operations, and once within tolerances with sums
 * over an explicit posterior matrix. Point sets are stored by column: coordinate d of point n of X
 * is X[n + d * N], and Y is laid out likewise with M.
 */
#include "cpd_comp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// P1 has one entry per point of Y, Pt1 one per point of X, and PX is M by D, stored by column.
struct Sums {
    std::vector<double> P1, Pt1, PX;
    double L = 0.0;
};

Sums run(const std::vector<double>& X, const std::vector<double>& Y, double sigma2, double w, int N, int M,
         int D) {
    Sums s;
    s.P1.assign(M, 0.0);
    s.Pt1.assign(N, -7.0);  // assigned by the kernel, so start from garbage
    s.PX.assign(static_cast<std::size_t>(M) * D, 0.0);
    cpd_comp(X.data(), Y.data(), &sigma2, &w, s.P1.data(), s.Pt1.data(), s.PX.data(), &s.L, N, M, D);
    return s;
}

// The documented arithmetic, one point of X at a time, written as plainly as possible.
Sums literal(const std::vector<double>& X, const std::vector<double>& Y, double sigma2, double w, int N, int M,
             int D) {
    Sums s;
    s.P1.assign(M, 0.0);
    s.Pt1.assign(N, 0.0);
    s.PX.assign(static_cast<std::size_t>(M) * D, 0.0);
    // Both uses of k need its minus sign: acc / k is the negative exponent of the Gaussian, and k
    // times minus pi is 2 pi sigma2, positive for pow.
    const double k = -2.0 * sigma2;
    const double p = std::pow(k * (-3.14159265358979), 0.5 * D);
    const double u = ((static_cast<double>(M) * w) * p) / (static_cast<double>(N) * (1.0 - w));
    std::vector<double> row(M), scaled(D);
    for (int n = 0; n < N; ++n) {
        double den = 0;
        for (int m = 0; m < M; ++m) {
            double acc = 0;
            for (int d = 0; d < D; ++d) {
                const double e = X[n + d * N] - Y[m + d * M];
                acc = acc + e * e;
            }
            const double g = std::exp(acc / k);
            row[m] = g;
            den = g + den;
        }
        // u joins after the kernel values. Adding it first could round differently and break the
        // bitwise comparison.
        den = den + u;
        // Taken as a complement, not as a sum of posteriors, so u = 0 with a positive den gives
        // exactly 1.
        s.Pt1[n] = 1.0 - u / den;
        // Dividing the coordinate by den before multiplying by row[m] is part of the expected
        // rounding; row[m] / den * X may differ in the last bit.
        for (int d = 0; d < D; ++d) scaled[d] = X[n + d * N] / den;
        for (int m = 0; m < M; ++m) {
            s.P1[m] = row[m] / den + s.P1[m];
            for (int d = 0; d < D; ++d) s.PX[m + d * M] = scaled[d] * row[m] + s.PX[m + d * M];
        }
        s.L = s.L - std::log(den);
    }
    s.L = (std::log(sigma2) * static_cast<double>(N * D)) * 0.5 + s.L;
    return s;
}

// Unlike ==, this tells 0.0 from -0.0 and accepts two NaNs with the same bits.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A size mismatch leaves only this helper, before the loop could index past the shorter vector;
// the calling test runs on.
void expectSameBits(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_TRUE(sameBits(a[i], b[i])) << what << "[" << i << "]: " << a[i] << " vs " << b[i];
}

std::vector<double> uniform(std::mt19937& rng, std::size_t n, double lo, double hi) {
    std::uniform_real_distribution<double> dist(lo, hi);
    std::vector<double> v(n);
    for (double& x : v) x = dist(rng);
    return v;
}

TEST(CpdComp, WorkedExampleWithoutOutliers) {
    // Here k = -1, so the kernel values are 1 and exp(-1). With u = 0 both posteriors are 1,
    // giving P1 = 2 and PX = 0 + 1. The logs add 0 + 1 to L, and log(0.5) * 2 * 0.5 completes it.
    const Sums s = run({0, 1}, {0}, 0.5, 0.0, 2, 1, 1);
    EXPECT_DOUBLE_EQ(s.P1[0], 2.0);
    EXPECT_EQ(s.Pt1[0], 1.0);
    EXPECT_EQ(s.Pt1[1], 1.0);
    EXPECT_DOUBLE_EQ(s.PX[0], 1.0);
    EXPECT_DOUBLE_EQ(s.L, 1.0 + std::log(0.5));
    EXPECT_NEAR(s.L, 0.306853, 5e-7);
}

TEST(CpdComp, WorkedExampleWithOutliers) {
    // u is about 0.886227, so the posteriors are 1 / 1.886227 and 0.367879 / 1.254106. P1 is their
    // sum, and PX equals the second because the first point sits at 0.
    const Sums s = run({0, 1}, {0}, 0.5, 0.5, 2, 1, 1);
    EXPECT_NEAR(s.Pt1[0], 0.530159, 5e-7);
    EXPECT_NEAR(s.Pt1[1], 0.293340, 5e-7);
    EXPECT_NEAR(s.P1[0], 0.823499, 5e-7);
    EXPECT_NEAR(s.PX[0], 0.293340, 5e-7);
    EXPECT_NEAR(s.L, -1.554149, 5e-7);
    // The outlier term uses pi to 15 digits, not the double nearest pi: u = 0.5 * sqrt(3.14159265358979).
    const double u = 0.5 * std::sqrt(3.14159265358979);
    EXPECT_TRUE(sameBits(s.Pt1[0], 1.0 - u / (1.0 + u)));
}

TEST(CpdComp, EmptyX) {
    const Sums s = run({}, {1, 2, 3, 4}, 2.0, 0.1, 0, 2, 2);
    EXPECT_EQ(s.P1, std::vector<double>(2, 0.0));
    EXPECT_EQ(s.PX, std::vector<double>(4, 0.0));
    EXPECT_TRUE(s.Pt1.empty());
    EXPECT_EQ(s.L, 0.0);
}

TEST(CpdComp, EmptyYGivesNaNAndInfiniteLikelihood) {
    // With M = 0 both the kernel sum and u are 0, so Pt1 takes 0/0 and L takes -log(0).
    const Sums s = run({0, 1, 2}, {}, 1.0, 0.2, 3, 0, 1);
    for (double v : s.Pt1) EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(s.L, std::numeric_limits<double>::infinity());
}

TEST(CpdComp, ZeroDimensionsMakeEveryKernelValueOne) {
    // D = 0: every squared distance is 0, the kernel is 1 and (2 pi sigma2)^0 is 1, so u = M w / (N (1 - w)).
    const Sums s = run({}, {}, 3.0, 0.25, 4, 2, 0);
    const double u = (2.0 * 0.25) / (4.0 * 0.75);
    for (double v : s.Pt1) EXPECT_TRUE(sameBits(v, 1.0 - u / (2.0 + u)));
    // P1 adds four rounded quotients, so it is held against literal, which adds them in the same
    // way, not against a closed form.
    for (double v : s.P1) EXPECT_TRUE(sameBits(v, literal({}, {}, 3.0, 0.25, 4, 2, 0).P1[0]));
    EXPECT_TRUE(sameBits(s.L, -4.0 * std::log(2.0 + u)));
}

TEST(CpdComp, WeightZeroGivesExactlyOneWhereverTheDenominatorIsPositive) {
    std::mt19937 rng(3);
    const int N = 40, M = 7, D = 2;
    const Sums s = run(uniform(rng, N * D, -1, 1), uniform(rng, M * D, -1, 1), 0.3, 0.0, N, M, D);
    for (double v : s.Pt1) EXPECT_EQ(v, 1.0);
}

TEST(CpdComp, FarPointContributesNothingWithOutliers) {
    // Every kernel value of the second point underflows: Pt1 is 0 there and P1, PX receive nothing, so
    // moving it further away changes no bit of them.
    const Sums far = run({0, 1e6}, {0, 0.5}, 1.0, 0.1, 2, 2, 1);
    const Sums farther = run({0, 2e6}, {0, 0.5}, 1.0, 0.1, 2, 2, 1);
    EXPECT_EQ(far.Pt1[1], 0.0);
    EXPECT_GT(far.Pt1[0], 0.0);
    expectSameBits(far.P1, farther.P1, "P1");
    // The near point sits at 0, so PX holds only what the far point gave: nothing.
    EXPECT_EQ(far.PX, std::vector<double>(2, 0.0));
}

// The only kernel value underflows and u is 0, so den is 0. PX becomes NaN through 1e6 / 0 =
// infinity times 0.
TEST(CpdComp, UnderflowWithoutOutliersGivesNaN) {
    const Sums s = run({1e6}, {0}, 1.0, 0.0, 1, 1, 1);
    EXPECT_TRUE(std::isnan(s.Pt1[0]));
    EXPECT_TRUE(std::isnan(s.P1[0]));
    EXPECT_TRUE(std::isnan(s.PX[0]));
    EXPECT_EQ(s.L, std::numeric_limits<double>::infinity());
}

// 1 - w = 0 makes u infinite, and u / den is then infinity over infinity.
TEST(CpdComp, WeightOneGivesNaN) {
    const Sums s = run({0, 1}, {0}, 0.5, 1.0, 2, 1, 1);
    for (double v : s.Pt1) EXPECT_TRUE(std::isnan(v));
}

TEST(CpdComp, RandomDataMatchesTheDocumentedArithmeticBitForBit) {
    std::mt19937 rng(42);
    const int shapes[][3] = {{1, 1, 1}, {50, 33, 3}, {17, 200, 2}, {64, 64, 5}, {9, 3, 1}, {101, 7, 4}};
    for (const auto& shape : shapes) {
        const int N = shape[0], M = shape[1], D = shape[2];
        const auto X = uniform(rng, static_cast<std::size_t>(N) * D, -2, 2);
        const auto Y = uniform(rng, static_cast<std::size_t>(M) * D, -2, 2);
        for (double w : {0.0, 0.1, 0.7}) {
            const Sums got = run(X, Y, 0.4, w, N, M, D);
            const Sums want = literal(X, Y, 0.4, w, N, M, D);
            expectSameBits(got.P1, want.P1, "P1");
            expectSameBits(got.Pt1, want.Pt1, "Pt1");
            expectSameBits(got.PX, want.PX, "PX");
            EXPECT_TRUE(sameBits(got.L, want.L));
        }
    }
}

TEST(CpdComp, RandomDataMatchesTheDefinitionOfTheSums) {
    // An independent formulation: form the posterior matrix, sum it both ways.
    std::mt19937 rng(7);
    const int N = 60, M = 25, D = 3;
    const double sigma2 = 0.8, w = 0.2;
    const auto X = uniform(rng, N * D, -1, 1);
    const auto Y = uniform(rng, M * D, -1, 1);
    const double pi = std::acos(-1.0);
    // Pi and the order of operations differ from literal here, hence tolerances instead of equal
    // bits.
    const double u = std::pow(2 * pi * sigma2, D / 2.0) * w / (1 - w) * M / N;
    std::vector<double> P(static_cast<std::size_t>(M) * N);
    double L = N * D / 2.0 * std::log(sigma2);
    for (int n = 0; n < N; ++n) {
        double den = u;
        for (int m = 0; m < M; ++m) {
            double d2 = 0;
            for (int d = 0; d < D; ++d) d2 += std::pow(X[n + d * N] - Y[m + d * M], 2);
            P[m + n * M] = std::exp(-d2 / (2 * sigma2));
            den += P[m + n * M];
        }
        // Column n holds the posteriors of point n of X. They sum to 1 - u / den, which is Pt1;
        // summing along a row gives P1.
        for (int m = 0; m < M; ++m) P[m + n * M] /= den;
        L -= std::log(den);
    }
    const Sums s = run(X, Y, sigma2, w, N, M, D);
    for (int m = 0; m < M; ++m) {
        double p1 = 0;
        for (int n = 0; n < N; ++n) p1 += P[m + n * M];
        EXPECT_NEAR(s.P1[m], p1, 1e-12);
        for (int d = 0; d < D; ++d) {
            double px = 0;
            for (int n = 0; n < N; ++n) px += P[m + n * M] * X[n + d * N];
            EXPECT_NEAR(s.PX[m + d * M], px, 1e-12);
        }
    }
    for (int n = 0; n < N; ++n) {
        double pt1 = 0;
        for (int m = 0; m < M; ++m) pt1 += P[m + n * M];
        EXPECT_NEAR(s.Pt1[n], pt1, 1e-12);
    }
    // The tolerance scales with L, which gathers 60 logarithms and the sigma2 term.
    EXPECT_NEAR(s.L, L, 1e-9 * std::fabs(L));
}

}  // namespace
