#include "cpd_bestmatch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "low_memory.hpp"
#include "random_points.hpp"

namespace {

std::vector<double> run(const std::vector<double>& X, const std::vector<double>& Y, double sigma2, double w, int N,
                        int M, int D) {
    std::vector<double> match(M, 0.0);
    cpd_comp(X.data(), Y.data(), &sigma2, &w, match.data(), N, M, D);
    return match;
}

// The documented arithmetic, one point of X at a time; also gives the best posteriors.
std::vector<double> literal(const std::vector<double>& X, const std::vector<double>& Y, double sigma2, double w,
                            int N, int M, int D, std::vector<double>* bestOut = nullptr) {
    std::vector<double> match(M, 0.0), best(M, 0.0), row(M);
    const double k = (0.001 + sigma2) * (-2.0);
    const double p = std::pow(k * (-3.14159265358979), 0.5 * D);
    double u = ((static_cast<double>(M) * w) * p) / (static_cast<double>(N) * (1.0 - w));
    if (u == 0) u = 1e-10;
    for (int n = 0; n < N && M > 0; ++n) {
        double den = 0;
        for (int m = 0; m < M; ++m) {
            double s = 0;
            for (int d = 0; d < D; ++d) {
                const double e = X[n + d * N] - Y[m + d * M];
                s = s + e * e;
            }
            row[m] = std::exp(s / k);
            den = row[m] + den;
        }
        den = den + u;
        for (int m = 0; m < M; ++m) {
            const double f = row[m] / den;
            if (n == 0) {
                best[m] = f;
                match[m] = 1;
            }
            if (f > best[m]) {
                best[m] = f;
                match[m] = n + 1;
            }
        }
    }
    if (bestOut) *bestOut = best;
    return match;
}

using V = std::vector<double>;

TEST(CpdBestmatch, WorkedExamples) {
    struct Case {
        V X, Y;
        double sigma2, w;
        V match;
    };
    const Case cases[] = {
        {{-1, 1}, {0}, 0.7, 0.1, {1}},  // a tie: the first point wins
        {{-1, 1}, {0}, 0.0, 0.0, {1}},
        {{0, 1}, {0, 1}, 0.5, 0.0, {1, 2}},
        {{0, 1, 2}, {0.9}, 0.5, 0.2, {2}},
        {{0.05, -0.5}, {0, 0.1}, 0.5, 0.0, {2, 1}},  // the posterior is normalised per point of X
    };
    for (const Case& c : cases) {
        const int N = static_cast<int>(c.X.size()), M = static_cast<int>(c.Y.size());
        EXPECT_EQ(run(c.X, c.Y, c.sigma2, c.w, N, M, 1), c.match) << "X[0]=" << c.X[0] << " N=" << N;
    }
    V best;
    literal({0, 1}, {0, 1}, 0.5, 0.0, 2, 2, 1, &best);
    EXPECT_NEAR(best[0], 0.730666, 5e-7);
    EXPECT_NEAR(best[1], 0.730666, 5e-7);
    literal({0.05, -0.5}, {0, 0.1}, 0.5, 0.0, 2, 2, 1, &best);
    EXPECT_NEAR(best[0], 0.527, 5e-4);
}

TEST(CpdBestmatch, DegenerateSizes) {
    EXPECT_EQ(run({}, {1, 2, 3}, 0.5, 0.1, 0, 3, 1), V(3, 0.0));  // N = 0: match stays zero
    EXPECT_TRUE(run({1, 2}, {}, 0.5, 0.1, 2, 0, 1).empty());
    EXPECT_EQ(run({}, {}, 0.5, 0.1, 4, 3, 0), V(3, 1.0));  // D = 0: all posteriors equal
}

TEST(CpdBestmatch, NaNPosteriorsNeverReplaceAndAreNeverReplaced) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(run({0, nan, 0.5}, {0.4}, 0.5, 0.1, 3, 1, 1), V{3});  // the NaN point is passed over
    EXPECT_EQ(run({nan, 0, 0.5}, {0.4}, 0.5, 0.1, 3, 1, 1), V{1});  // a NaN at the first point stays
}

TEST(CpdBestmatch, AVanishingOutlierTermIsReplaced) {
    // The first point's kernel value underflows. With u = 0 its posterior would be 0/0 = NaN and
    // would stay; with u = 1e-10 it is 0, and the second point wins.
    EXPECT_EQ(run({1e3, 0}, {0}, 0.5, 0.0, 2, 1, 1), V{2});
    // sigma2 = 0 still gives the finite width of variance 0.001: the nearer point wins (without the
    // widening every kernel value would be exp(-inf) = 0 and the first point would stay).
    EXPECT_EQ(run({0, 1}, {0.95}, 0.0, 0.0, 2, 1, 1), V{2});
}

TEST(CpdBestmatch, RandomDataMatchesTheDocumentedArithmetic) {
    std::mt19937 rng(9);
    const int shapes[][3] = {{1, 1, 1}, {60, 40, 3}, {33, 17, 2}, {25, 50, 4}, {40, 11, 5}, {200, 3, 1}};
    for (const auto& shape : shapes) {
        const int N = shape[0], M = shape[1], D = shape[2];
        const auto X = uniform(rng, static_cast<std::size_t>(N) * D, -1, 1);
        const auto Y = uniform(rng, static_cast<std::size_t>(M) * D, -1, 1);
        for (double sigma2 : {0.0, 0.05, 2.0})
            for (double w : {0.0, 0.4})
                EXPECT_EQ(run(X, Y, sigma2, w, N, M, D), literal(X, Y, sigma2, w, N, M, D))
                    << "N=" << N << " M=" << M << " D=" << D << " sigma2=" << sigma2 << " w=" << w;
    }
}

TEST(CpdBestmatch, FailedAllocationThrowsBeforeTouchingMatch) {
    if (!kCanLimitMemory) GTEST_SKIP() << "no address-space limit on this system";
    const int M = 1 << 22;  // two 32 MiB rows: the first is obtained, the second is not
    std::vector<double> X{0}, Y(M, 0.0), match(M, 0.0);
    double sigma2 = 1, w = 0.1;
    EXPECT_EXIT(runUnderMemoryLimit(
                    48u << 20, [&] { cpd_comp(X.data(), Y.data(), &sigma2, &w, match.data(), 1, M, 1); },
                    [&] { return match[0] == 0.0; }),
                ::testing::ExitedWithCode(kThrewBadAlloc), "");
}

}  // namespace
