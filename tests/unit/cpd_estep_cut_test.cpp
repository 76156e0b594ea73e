#include "cpd_estep_cut.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "cpd_comp.hpp"
#include "low_memory.hpp"
#include "random_points.hpp"

namespace {

struct Sums {
    std::vector<double> P1, Pt1, PX;
    double L = 0.0;
};

Sums run(const std::vector<double>& X, const std::vector<double>& Y, double sigma2, double w, double cutoff, int N,
         int M, int D) {
    Sums s;
    s.P1.assign(M, 0.0);
    s.Pt1.assign(N, -7.0);  // assigned by the kernel, so start from garbage
    s.PX.assign(static_cast<std::size_t>(M) * D, 0.0);
    cpd_comp(X.data(), Y.data(), &sigma2, &w, s.P1.data(), s.Pt1.data(), s.PX.data(), &s.L, N, M, D, &cutoff);
    return s;
}

// mixture_estep on the same input.
Sums plain(const std::vector<double>& X, const std::vector<double>& Y, double sigma2, double w, int N, int M,
           int D) {
    Sums s;
    s.P1.assign(M, 0.0);
    s.Pt1.assign(N, 0.0);
    s.PX.assign(static_cast<std::size_t>(M) * D, 0.0);
    cpd_comp(X.data(), Y.data(), &sigma2, &w, s.P1.data(), s.Pt1.data(), s.PX.data(), &s.L, N, M, D);
    return s;
}

// The documented arithmetic, one point of X at a time, written as plainly as possible.
Sums literal(const std::vector<double>& X, const std::vector<double>& Y, double sigma2, double w, double cutoff,
             int N, int M, int D) {
    Sums s;
    s.P1.assign(M, 0.0);
    s.Pt1.assign(N, 0.0);
    s.PX.assign(static_cast<std::size_t>(M) * D, 0.0);
    const double lc = std::log(cutoff);
    if (w == 0) w = 1e-8;
    const double k = -2.0 * sigma2;
    const double p = std::pow(k * (-3.14159265358979), 0.5 * D);
    const double u = ((static_cast<double>(M) * w) * p) / (static_cast<double>(N) * (1.0 - w));
    std::vector<double> row(M);
    for (int n = 0; n < N; ++n) {
        double den;
        if (M <= 0) {
            den = u + 0.0;
            s.Pt1[n] = 1.0 - u / den;
        } else {
            den = 0;
            for (int m = 0; m < M; ++m) {
                double acc = 0;
                for (int d = 0; d < D; ++d) {
                    const double e = X[n + d * N] - Y[m + d * M];
                    acc = acc + e * e;
                }
                const double a = acc / k;
                if (lc > a) {
                    row[m] = 0;
                } else {
                    row[m] = std::exp(a);
                    den = row[m] + den;
                }
            }
            den = den + u;
            s.Pt1[n] = 1.0 - u / den;
            for (int m = 0; m < M; ++m) {
                if (row[m] == 0) continue;
                s.P1[m] = row[m] / den + s.P1[m];
                for (int d = 0; d < D; ++d) s.PX[m + d * M] = (X[n + d * N] / den) * row[m] + s.PX[m + d * M];
            }
        }
        s.L = s.L - std::log(den);
    }
    s.L = (std::log(sigma2) * static_cast<double>(N * D)) * 0.5 + s.L;
    return s;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSameBits(const Sums& got, const Sums& want, const std::string& what) {
    auto same = [&](const std::vector<double>& a, const std::vector<double>& b, const char* name) {
        ASSERT_EQ(a.size(), b.size()) << what << " " << name;
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_TRUE(sameBits(a[i], b[i]))
                << what << " " << name << "[" << i << "]: " << a[i] << " vs " << b[i];
    };
    same(got.P1, want.P1, "P1");
    same(got.Pt1, want.Pt1, "Pt1");
    same(got.PX, want.PX, "PX");
    EXPECT_TRUE(sameBits(got.L, want.L)) << what << " L: " << got.L << " vs " << want.L;
}

TEST(CpdEstepCut, WorkedExampleDropsTheFarPoint) {
    const Sums s = run({0, 1}, {0}, 0.5, 0.0, 0.5, 2, 1, 1);
    EXPECT_NEAR(s.P1[0], 0.9999999911, 5e-11);
    EXPECT_NEAR(s.Pt1[0], 0.9999999911, 5e-11);
    EXPECT_EQ(s.Pt1[1], 0.0);  // every pair of the second point dropped: den = u
    EXPECT_EQ(s.PX[0], 0.0);
    EXPECT_NEAR(s.L, 17.848316, 5e-7);
    // The substitute weight 1e-8 makes u = 1e-8 sqrt(pi15) / (2 (1 - 1e-8)), pi to 15 digits.
    const double u = ((1.0 * 1e-8) * std::sqrt(3.14159265358979)) / (2.0 * (1.0 - 1e-8));
    EXPECT_NEAR(u, 8.862269e-9, 5e-16);
    EXPECT_TRUE(sameBits(s.L, (std::log(0.5) * 2.0) * 0.5 + (-std::log(1.0 + u) - std::log(u))));
}

TEST(CpdEstepCut, WorkedExampleWithoutCutOff) {
    const Sums s = run({0, 1}, {0}, 0.5, 0.0, 0.0, 2, 1, 1);
    EXPECT_NEAR(s.P1[0], 1.9999999670, 5e-11);
    EXPECT_NEAR(s.Pt1[0], 0.9999999911, 5e-11);
    EXPECT_NEAR(s.Pt1[1], 0.9999999759, 5e-11);
    EXPECT_NEAR(s.PX[0], 0.9999999759, 5e-11);
    EXPECT_NEAR(s.L, 0.306852786, 5e-10);
}

TEST(CpdEstepCut, CutOffOneKeepsOnlyPairsAtDistanceZero) {
    // a = 0 / (-1) is -0 and log 1 = 0 is not greater than -0, so the coincident pair counts.
    const Sums s = run({0, 1, 0}, {0, 5}, 0.5, 0.1, 1.0, 3, 2, 1);
    const Sums want = literal({0, 1, 0}, {0, 5}, 0.5, 0.1, 1.0, 3, 2, 1);
    expectSameBits(s, want, "cutoff 1");
    EXPECT_GT(s.Pt1[0], 0.0);
    EXPECT_EQ(s.Pt1[1], 0.0);
    EXPECT_EQ(s.Pt1[0], s.Pt1[2]);
    EXPECT_EQ(s.P1[1], 0.0);
}

// A scaled distance a = -y^2 (sigma2 = 0.5, so k = -1) and the cut-off exp(a), for the first y in
// [0.5, 0.7) where log(exp(a)) relates to a as `wanted` says. There exp is flatter than the spacing
// of the doubles, so neighbouring values of a share one exp(a).
struct Boundary {
    double y, cutoff;
};
template <class Wanted>
Boundary findBoundary(Wanted wanted) {
    for (double y = 0.5; y < 0.7; y += 1.0 / 1024 / 7) {
        const double a = (y * y) / -1.0;
        const double c = std::exp(a);
        if (wanted(std::log(c), a)) return {y, c};
    }
    ADD_FAILURE() << "no such y";
    return {0.5, 0.0};
}

TEST(CpdEstepCut, ThePairAtTheCutOffIsTestedInTheLogDomain) {
    // Kernel value exactly at the cut-off, and also equal in the log domain: the pair counts.
    const Boundary at = findBoundary([](double lc, double a) { return lc == a; });
    Sums s = run({0}, {at.y}, 0.5, 0.1, at.cutoff, 1, 1, 1);
    EXPECT_GT(s.P1[0], 0.0);
    expectSameBits(s, literal({0}, {at.y}, 0.5, 0.1, at.cutoff, 1, 1, 1), "at the cut-off");

    // exp(a) rounds to the cut-off but log(cut-off) > a: the log-domain test drops the pair (a test
    // of the kernel value against the cut-off would keep it).
    const Boundary below = findBoundary([](double lc, double a) { return lc > a; });
    ASSERT_EQ(std::exp((below.y * below.y) / -1.0), below.cutoff);
    s = run({0}, {below.y}, 0.5, 0.1, below.cutoff, 1, 1, 1);
    EXPECT_EQ(s.P1[0], 0.0);
    EXPECT_EQ(s.Pt1[0], 0.0);

    // One step of the cut-off below: kept.
    s = run({0}, {below.y}, 0.5, 0.1, std::nextafter(below.cutoff, 0.0), 1, 1, 1);
    EXPECT_GT(s.P1[0], 0.0);
}

TEST(CpdEstepCut, NoCutOffGivesTheResultsOfMixtureEstep) {
    // A cut-off of 0 (log -inf), a negative one and a NaN (log NaN) drop nothing; with w > 0 the sums
    // are those of the plain kernel, bit for bit.
    std::mt19937 rng(11);
    const int N = 70, M = 45, D = 3;
    const auto X = uniform(rng, N * D, -1, 1);
    const auto Y = uniform(rng, M * D, -1, 1);
    const Sums want = plain(X, Y, 0.3, 0.2, N, M, D);
    for (double cutoff : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        expectSameBits(run(X, Y, 0.3, 0.2, cutoff, N, M, D), want, "cutoff " + std::to_string(cutoff));
}

TEST(CpdEstepCut, WeightZeroIsReplacedAndTheInputsAreNotWritten) {
    for (double w0 : {0.0, -0.0}) {
        double sigma2 = 0.5, w = w0, cutoff = 0.25;
        std::vector<double> X{0, 1}, Y{0}, P1(1, 0.0), Pt1(2), PX(1, 0.0);
        double L = 0;
        cpd_comp(X.data(), Y.data(), &sigma2, &w, P1.data(), Pt1.data(), PX.data(), &L, 2, 1, 1, &cutoff);
        EXPECT_TRUE(sameBits(w, w0));
        EXPECT_EQ(cutoff, 0.25);
        EXPECT_EQ(sigma2, 0.5);
        // u = M 1e-8 (2 pi sigma2)^(D/2) / (N (1 - 1e-8)): every Pt1 slightly below 1.
        const double u = ((1.0 * 1e-8) * std::sqrt(3.14159265358979)) / (2.0 * (1.0 - 1e-8));
        EXPECT_TRUE(sameBits(Pt1[0], 1.0 - u / (1.0 + u)));
        EXPECT_LT(Pt1[0], 1.0);
        EXPECT_LT(Pt1[1], 1.0);
        EXPECT_GT(Pt1[1], 0.99);
    }
}

TEST(CpdEstepCut, ARowWithEveryPairDroppedChangesOnlyPt1AndL) {
    // The second point lies far from both centroids: den = u, so Pt1 = 0, P1 and PX receive nothing
    // (moving it further changes no bit) and L falls by log u.
    const std::vector<double> Y{0, 0.5};
    const Sums far = run({0.1, 40}, Y, 0.2, 0.3, 1e-6, 2, 2, 1);
    const Sums farther = run({0.1, 80}, Y, 0.2, 0.3, 1e-6, 2, 2, 1);
    EXPECT_EQ(far.Pt1[1], 0.0);
    expectSameBits(far, farther, "moved further");

    const double k = -2.0 * 0.2;
    const double u = ((2.0 * 0.3) * std::pow(k * -3.14159265358979, 0.5)) / (2.0 * (1.0 - 0.3));
    const double e0 = 0.1 - 0.0, e1 = 0.1 - 0.5;
    const double den0 = (std::exp((e1 * e1) / k) + (std::exp((e0 * e0) / k) + 0.0)) + u;
    EXPECT_TRUE(sameBits(far.Pt1[0], 1.0 - u / den0));
    EXPECT_TRUE(sameBits(far.L, (std::log(0.2) * 2.0) * 0.5 + ((0.0 - std::log(den0)) - std::log(u))));
}

TEST(CpdEstepCut, DegenerateSizes) {
    // N = 0: nothing accumulated, L = 0.
    Sums s = run({}, {1, 2, 3, 4}, 2.0, 0.1, 0.1, 0, 2, 2);
    EXPECT_EQ(s.P1, std::vector<double>(2, 0.0));
    EXPECT_EQ(s.PX, std::vector<double>(4, 0.0));
    EXPECT_EQ(s.L, 0.0);
    // M = 0: u = 0, so Pt1 = 1 - 0/0 is NaN and L is +inf.
    s = run({0, 1, 2}, {}, 1.0, 0.2, 0.1, 3, 0, 1);
    for (double v : s.Pt1) EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(s.L, std::numeric_limits<double>::infinity());
    // D = 0: every kernel value is 1 and p is 1.
    s = run({}, {}, 3.0, 0.25, 0.5, 4, 2, 0);
    const double u = (2.0 * 0.25) / (4.0 * 0.75);
    for (double v : s.Pt1) EXPECT_TRUE(sameBits(v, 1.0 - u / (2.0 + u)));
}

TEST(CpdEstepCut, ZeroKernelValuesAreSkippedNaNOnesAreNot) {
    // An infinite coordinate underflows every kernel value of its point (kept by a cut-off of 0):
    // skipped, so PX does not receive inf * 0. A NaN coordinate gives NaN kernel values, which are
    // not skipped.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Sums s = run({0.5, inf}, {0, 1}, 0.5, 0.1, 0.0, 2, 2, 1);
    expectSameBits(s, literal({0.5, inf}, {0, 1}, 0.5, 0.1, 0.0, 2, 2, 1), "infinite point");
    EXPECT_FALSE(std::isnan(s.PX[0]));
    EXPECT_FALSE(std::isnan(s.PX[1]));
    s = run({0.5, nan}, {0, 1}, 0.5, 0.1, 0.0, 2, 2, 1);
    EXPECT_TRUE(std::isnan(s.P1[0]));
    EXPECT_TRUE(std::isnan(s.Pt1[1]));
}

TEST(CpdEstepCut, RandomDataMatchesTheDocumentedArithmeticBitForBit) {
    // Shapes on both sides of the gathering blocks (256 centroids) and of the remembered list (4096
    // kept pairs), every compile-time dimension and a general one, cut-offs that drop none, some and
    // nearly all pairs.
    std::mt19937 rng(42);
    const int shapes[][3] = {{1, 1, 1}, {50, 33, 3},  {17, 700, 2}, {30, 256, 4},
                             {9, 3, 1}, {23, 300, 5}, {5, 9000, 3}, {40, 1, 6}};
    for (const auto& shape : shapes) {
        const int N = shape[0], M = shape[1], D = shape[2];
        const auto X = uniform(rng, static_cast<std::size_t>(N) * D, -2, 2);
        const auto Y = uniform(rng, static_cast<std::size_t>(M) * D, -2, 2);
        for (double w : {0.0, 0.3})
            for (double cutoff : {0.0, 1e-3, 0.5, 0.999}) {
                const std::string what = "N=" + std::to_string(N) + " M=" + std::to_string(M) +
                                         " D=" + std::to_string(D) + " w=" + std::to_string(w) +
                                         " cutoff=" + std::to_string(cutoff);
                expectSameBits(run(X, Y, 0.4, w, cutoff, N, M, D), literal(X, Y, 0.4, w, cutoff, N, M, D), what);
            }
    }
}

TEST(CpdEstepCut, FailedAllocationThrowsBeforeTouchingTheOutputs) {
    if (!kCanLimitMemory) GTEST_SKIP() << "no address-space limit on this system";
    const int M = 1 << 22;  // a 32 MiB kernel row
    std::vector<double> X{0}, Y(M, 0.0), P1(M, 0.0), Pt1(1, -7.0), PX(M, 0.0);
    double sigma2 = 1, w = 0.1, cutoff = 0.1, L = -7.0;
    EXPECT_EXIT(runUnderMemoryLimit(
                    8u << 20,
                    [&] {
                        cpd_comp(X.data(), Y.data(), &sigma2, &w, P1.data(), Pt1.data(), PX.data(), &L, 1, M, 1,
                                 &cutoff);
                    },
                    [&] { return Pt1[0] == -7.0 && L == -7.0 && P1[0] == 0.0; }),
                ::testing::ExitedWithCode(kThrewBadAlloc), "");
}

}  // namespace
