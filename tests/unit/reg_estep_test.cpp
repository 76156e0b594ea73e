#include "estep.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cpd_comp.hpp"
#include "random_points.hpp"

namespace {

using Quor::Reg::estepSums;
using Quor::Reg::Kernels;

const double kPi = 3.14159265358979323846;

struct Sums {
    std::vector<double> P1, Pt1, PX, logden;
    double L = 0.0, logu = 0.0;
    std::uint64_t pairs = 0;
};

Sums engine(const std::vector<double>& X, const std::vector<double>& Y, int D, double sigma2, double w,
            double delta, int threads, Kernels which = Kernels::best) {
    const std::ptrdiff_t N = D > 0 ? static_cast<std::ptrdiff_t>(X.size()) / D : 0;
    const std::ptrdiff_t M = D > 0 ? static_cast<std::ptrdiff_t>(Y.size()) / D : 0;
    Sums s;
    // Garbage in the outputs: the engine assigns them all.
    s.P1.assign(M, -3.0);
    s.Pt1.assign(N, -3.0);
    s.PX.assign(M * D, -3.0);
    s.logden.assign(N, -3.0);
    const Quor::Reg::EstepSums r = estepSums(X.data(), N, Y.data(), M, D, sigma2, w, delta, threads, s.P1.data(),
                                             s.Pt1.data(), s.PX.data(), s.logden.data(), which);
    s.L = r.L;
    s.logu = r.logu;
    s.pairs = r.pairs;
    return s;
}

Sums reference(const std::vector<double>& X, const std::vector<double>& Y, int D, double sigma2, double w) {
    const int N = static_cast<int>(X.size()) / D, M = static_cast<int>(Y.size()) / D;
    Sums s;
    s.P1.assign(M, 0.0);
    s.Pt1.assign(N, 0.0);
    s.PX.assign(static_cast<std::size_t>(M) * D, 0.0);
    cpd_comp(X.data(), Y.data(), &sigma2, &w, s.P1.data(), s.Pt1.data(), s.PX.data(), &s.L, N, M, D);
    return s;
}

// log den(n) of every row in long double, every pair, its largest term taken out: what the
// engine's log den and delta are measured against. logu = -Inf for no outlier term.
std::vector<long double> exactLogDen(const std::vector<double>& X, const std::vector<double>& Y, int D,
                                     double sigma2, long double logu) {
    const std::size_t N = X.size() / D, M = Y.size() / D;
    std::vector<long double> logden(N), a(M + 1);
    for (std::size_t n = 0; n < N; ++n) {
        for (std::size_t m = 0; m < M; ++m) {
            long double s = 0;
            for (int d = 0; d < D; ++d) {
                const long double e = static_cast<long double>(X[n + d * N]) - Y[m + d * M];
                s += e * e;
            }
            a[m] = -s / (2.0L * sigma2);
        }
        a[M] = logu;
        const long double top = *std::max_element(a.begin(), a.end());
        long double sum = 0;
        for (long double v : a) sum += std::exp(v - top);
        logden[n] = top + std::log(sum);
    }
    return logden;
}

double largest(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Every element within tol times the largest magnitude of the expected output.
void expectClose(const std::vector<double>& a, const std::vector<double>& b, double tol, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    const double scale = tol * std::max(largest(b), std::numeric_limits<double>::min());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], scale) << what << "[" << i << "]";
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void expectSameBits(const Sums& a, const Sums& b, const std::string& what) {
    EXPECT_TRUE(sameBits(a.P1, b.P1)) << what << ": P1";
    EXPECT_TRUE(sameBits(a.Pt1, b.Pt1)) << what << ": Pt1";
    EXPECT_TRUE(sameBits(a.PX, b.PX)) << what << ": PX";
    EXPECT_TRUE(sameBits(a.logden, b.logden)) << what << ": logden";
    EXPECT_EQ(std::memcmp(&a.L, &b.L, sizeof a.L), 0) << what << ": L";
    EXPECT_EQ(a.pairs, b.pairs) << what << ": pairs";
}

// A noisy closed surface (a torus) of n points in 3-D, scaled to about the unit cube.
std::vector<double> torus(std::mt19937& rng, std::size_t n, double noise) {
    std::uniform_real_distribution<double> angle(0.0, 2.0 * kPi);
    std::normal_distribution<double> jitter(0.0, noise);
    std::vector<double> P(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = angle(rng), b = angle(rng);
        const double r = 0.35 + 0.15 * std::cos(b);
        P[i] = r * std::cos(a) + jitter(rng);
        P[i + n] = r * std::sin(a) + jitter(rng);
        P[i + 2 * n] = 0.15 * std::sin(b) + jitter(rng);
    }
    return P;
}

struct Case {
    const char* name;
    int D, N, M;
    double sigma2, w;
};

// The sums of the engine against mixture_estep's kernel on a table of cases: every element within
// the accuracy the header states.
TEST(RegEstep, AgreesWithMixtureEstep) {
    const Case cases[] = {
        {"D=1", 1, 300, 200, 0.01, 0.1},
        {"D=1, w=0", 1, 300, 200, 0.01, 0.0},
        {"D=2", 2, 250, 310, 0.02, 0.2},
        {"D=2, w=0", 2, 250, 310, 0.02, 0.0},
        {"D=3", 3, 400, 350, 0.05, 0.1},
        {"D=3, w=0", 3, 400, 350, 0.005, 0.0},
        {"D=4", 4, 200, 220, 0.1, 0.3},
        {"D=4, w=0", 4, 200, 220, 0.1, 0.0},
        {"D=6, no grid", 6, 150, 170, 0.2, 0.1},
        {"N=1", 3, 1, 90, 0.05, 0.1},
        {"M=1", 3, 90, 1, 0.05, 0.1},
        {"M=1, w=0", 2, 50, 1, 0.05, 0.0},
        {"wide kernel", 3, 120, 130, 30.0, 0.05},
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        std::vector<double> X = uniform(rng, static_cast<std::size_t>(c.N) * c.D, 0.0, 1.0);
        std::vector<double> Y = uniform(rng, static_cast<std::size_t>(c.M) * c.D, 0.0, 1.0);
        // Coincident points: a few moving points on fixed points, and two moving points on one.
        for (int d = 0; d < c.D && c.M > 2 && c.N > 2; ++d) {
            Y[0 + d * c.M] = X[0 + d * c.N];
            Y[1 + d * c.M] = X[0 + d * c.N];
            Y[2 + d * c.M] = X[2 + d * c.N];
        }
        const Sums want = reference(X, Y, c.D, c.sigma2, c.w);
        for (int threads : {1, 3}) {
            const Sums got = engine(X, Y, c.D, c.sigma2, c.w, 0.0, threads);
            const std::string what = std::string(c.name) + ", threads " + std::to_string(threads);
            expectClose(got.P1, want.P1, 1e-13, what + ": P1");
            expectClose(got.Pt1, want.Pt1, 1e-13, what + ": Pt1");
            expectClose(got.PX, want.PX, 1e-13, what + ": PX");
            EXPECT_NEAR(got.L, want.L, 1e-13 * std::fabs(want.L)) << what << ": L";
            EXPECT_EQ(got.pairs, static_cast<std::uint64_t>(c.N) * c.M) << what << ": every pair";
            // Each row's log den against a long double sum.
            const std::vector<long double> logden = exactLogDen(X, Y, c.D, c.sigma2, got.logu);
            for (int n = 0; n < c.N; ++n)
                ASSERT_NEAR(got.logden[n], static_cast<double>(logden[n]), 1e-13) << what << ": logden " << n;
        }
    }
}

// w = 0 gives u = 0 exactly: every Pt1 is 1 and log u is -Inf.
TEST(RegEstep, NoOutlierTermWithoutOutliers) {
    std::mt19937 rng(6);
    const std::vector<double> X = uniform(rng, 3 * 50, 0.0, 1.0), Y = uniform(rng, 3 * 40, 0.0, 1.0);
    const Sums s = engine(X, Y, 3, 0.05, 0.0, 0.0, 1);
    EXPECT_EQ(s.logu, -std::numeric_limits<double>::infinity());
    for (double p : s.Pt1) EXPECT_EQ(p, 1.0);
}

// The worked examples of mixture_estep.
TEST(RegEstep, WorkedExamples) {
    Sums s = engine({0, 1}, {0}, 1, 0.5, 0.0, 0.0, 1);
    EXPECT_DOUBLE_EQ(s.P1[0], 2.0);
    EXPECT_DOUBLE_EQ(s.PX[0], 1.0);
    EXPECT_DOUBLE_EQ(s.L, 1.0 + std::log(0.5));
    EXPECT_DOUBLE_EQ(s.logden[1], -1.0);
    s = engine({0, 1}, {0}, 1, 0.5, 0.5, 0.0, 1);
    EXPECT_NEAR(s.Pt1[0], 0.530159, 1e-6);
    EXPECT_NEAR(s.Pt1[1], 0.293340, 1e-6);
    EXPECT_NEAR(s.P1[0], 0.823499, 1e-6);
    EXPECT_NEAR(s.L, -1.554149, 1e-6);
    EXPECT_NEAR(std::exp(s.logu), 0.5 * std::sqrt(kPi), 1e-15);
}

// The same bits for any number of threads and for either build of the kernels, on the exact path,
// the grid path and scaled rows.
TEST(RegEstep, SameBitsForAnyThreadsAndKernels) {
    std::mt19937 rng(7);
    const std::vector<double> X = torus(rng, 3000, 0.01), Y = torus(rng, 2500, 0.01);
    std::vector<double> Xfar = X;
    Xfar[10] = 40.0;  // a row far from every moving point
    struct Run {
        const char* name;
        const std::vector<double>* X;
        double sigma2, w, delta;
    } runs[] = {{"exact", &X, 0.002, 0.1, 0.0},
                {"grid", &X, 0.0004, 0.1, 1e-6},
                {"grid, w=0, far row", &Xfar, 0.0004, 0.0, 1e-6},
                {"exact, w=0, far row", &Xfar, 0.0004, 0.0, 0.0}};
    for (const Run& r : runs) {
        const Sums one = engine(*r.X, Y, 3, r.sigma2, r.w, r.delta, 1);
        for (int threads : {2, 7})
            expectSameBits(engine(*r.X, Y, 3, r.sigma2, r.w, r.delta, threads), one,
                           std::string(r.name) + ", threads " + std::to_string(threads));
        for (Kernels k : {Kernels::baseline, Kernels::avx2, Kernels::avx512})
            if (Quor::Reg::kernelsAvailable(k))
                expectSameBits(engine(*r.X, Y, 3, r.sigma2, r.w, r.delta, 7, k), one,
                               std::string(r.name) + ", " + Quor::Reg::kernelsName(k) + " kernels against " +
                                   Quor::Reg::kernelsName());
    }
}

// delta > 0: every row's denominator within delta of the exact one (the mass dropped is at most
// delta of it), P1 and PX from the same pairs (sum(P1) = sum(Pt1)), and far fewer pairs.
TEST(RegEstep, DroppedMassWithinDelta) {
    std::mt19937 rng(8);
    for (int D = 1; D <= 4; ++D) {
        const std::size_t N = 1500, M = 1200;
        std::vector<double> X = uniform(rng, N * D, 0.0, 1.0), Y = uniform(rng, M * D, 0.0, 1.0);
        X[0] = 3.0;  // a row outside the moving points' box
        for (double w : {0.1, 0.0})
            for (double delta : {1e-3, 1e-8}) {
                const double sigma2 = 1e-4 * D;
                const std::string what =
                    "D=" + std::to_string(D) + ", w=" + std::to_string(w) + ", delta=" + std::to_string(delta);
                const Sums s = engine(X, Y, D, sigma2, w, delta, 4);
                const std::vector<long double> logden = exactLogDen(X, Y, D, sigma2, s.logu);
                // In logs: a log den has an error of a few ulp of its magnitude.
                for (std::size_t n = 0; n < N; ++n) {
                    const long double kept = s.logden[n], all = logden[n];
                    const long double tol = 1e-15L * (1 + std::fabs(all));
                    ASSERT_LE(kept, all + tol) << what << ": row " << n;
                    ASSERT_GE(kept, all + std::log1p(-static_cast<long double>(delta)) - tol)
                        << what << ": row " << n;
                }
                double sumP1 = 0, sumPt1 = 0;
                for (double p : s.P1) sumP1 += p;
                for (double p : s.Pt1) sumPt1 += p;
                EXPECT_NEAR(sumP1, sumPt1, 1e-12 * sumPt1) << what;
                const Sums all = engine(X, Y, D, sigma2, w, 0.0, 4);
                expectClose(s.P1, all.P1, 4 * delta + 1e-12, what + ": P1");
                expectClose(s.PX, all.PX, 4 * delta + 1e-12, what + ": PX");
                if (D <= 3) {
                    EXPECT_LT(s.pairs, N * M / 4) << what << ": pairs dropped";
                }
            }
    }
}

// A row far from every moving point: to the outlier when w > 0, to its nearest moving point when w
// = 0, with a finite log den; also at tiny and huge sigma2.
TEST(RegEstep, ScaledRows) {
    // Moving points (0, 0) and (1, 0); fixed points (0, 0) and (10, 0), 9 from its nearest moving
    // point (beyond exp's range at sigma2 = 0.01: exponent -4050).
    const std::vector<double> X = {0.0, 10.0, 0.0, 0.0}, Y = {0.0, 1.0, 0.0, 0.0};
    for (double delta : {0.0, 1e-6}) {
        const std::string what = delta > 0 ? "grid" : "exact";
        Sums s = engine(X, Y, 2, 0.01, 0.0, delta, 1);
        EXPECT_EQ(s.Pt1[1], 1.0) << what;
        EXPECT_DOUBLE_EQ(s.logden[1], -81.0 / 0.02) << what;  // the nearest, (1, 0), at 9
        EXPECT_NEAR(s.P1[1], 1.0, 1e-15) << what << ": the far row goes to its nearest point";
        EXPECT_NEAR(s.PX[1], 10.0, 1e-14) << what;
        EXPECT_TRUE(std::isfinite(s.L)) << what;
        s = engine(X, Y, 2, 0.01, 0.1, delta, 1);
        EXPECT_EQ(s.Pt1[1], 0.0) << what << ": the outlier takes the far row";
        EXPECT_NEAR(s.logden[1], s.logu, 1e-15 * std::fabs(s.logu)) << what;
        EXPECT_TRUE(std::isfinite(s.L)) << what;
    }
    // sigma2 = 1e-300: every posterior its nearest point's; u far below the doubles.
    for (double w : {0.0, 0.1}) {
        const Sums s = engine(X, Y, 2, 1e-300, w, 0.0, 1);
        EXPECT_EQ(s.P1[0], 1.0);
        EXPECT_EQ(s.P1[1], w > 0 ? 0.0 : 1.0);
        EXPECT_EQ(s.Pt1[0], 1.0);
        EXPECT_TRUE(std::isfinite(s.L)) << w;
        for (double v : s.logden) EXPECT_TRUE(std::isfinite(v));
    }
    // log den beyond the doubles: w = 0, sigma2 = 1e-300 and a row 3e4 from every moving point
    // (its least squared distance over 2 sigma2 is 4.5e308); 1e4 from them it is finite.
    for (double far : {1e4, 3e4}) {
        const Sums s = engine({0.0, far}, {0.0}, 1, 1e-300, 0.0, 0.0, 1);
        EXPECT_EQ(std::isfinite(s.logden[1]), far < 2e4) << far;
        EXPECT_EQ(std::isfinite(s.L), far < 2e4) << far;
        EXPECT_EQ(s.P1[0], 2.0) << far;
    }
    // sigma2 = 1e300 with D = 2: u overflows; every kernel value is 1 and u dominates them.
    const Sums s = engine(X, Y, 2, 1e300, 0.5, 0.0, 1);
    EXPECT_TRUE(std::isfinite(s.logu));
    EXPECT_TRUE(std::isfinite(s.L));
    for (double p : s.Pt1) EXPECT_TRUE(p >= 0.0 && p < 1e-290) << p;
    // Coordinates of 1e154, whose squared distances (up to 9e308) are beyond the doubles, and sigma2
    // scaled with them: the posteriors of the same problem at scale 1.
    std::vector<double> Xbig = {0.0, 1.0, 3.0, 0.0}, Ybig = {0.0, 1.2, 0.0, 0.0};
    const Sums unit = engine(Xbig, Ybig, 2, 0.5, 0.0, 0.0, 1);
    for (double& v : Xbig) v *= 1e154;
    for (double& v : Ybig) v *= 1e154;
    const Sums big = engine(Xbig, Ybig, 2, 0.5e308, 0.0, 0.0, 1);
    expectClose(big.P1, unit.P1, 1e-13, "1e154: P1");
    expectClose(big.Pt1, unit.Pt1, 1e-13, "1e154: Pt1");
    for (std::size_t i = 0; i < big.PX.size(); ++i) EXPECT_NEAR(big.PX[i] / 1e154, unit.PX[i], 1e-13);
}

// N = 0 and M = 0.
TEST(RegEstep, EmptySets) {
    Sums s = engine({}, {0.0, 1.0}, 1, 0.5, 0.1, 0.0, 2);
    EXPECT_EQ(s.P1, std::vector<double>({0.0, 0.0}));
    EXPECT_EQ(s.L, 0.0);
    s = engine({0.0, 1.0}, {}, 1, 0.5, 0.1, 0.0, 2);
    EXPECT_EQ(s.Pt1, std::vector<double>({0.0, 0.0}));
    EXPECT_EQ(s.L, std::numeric_limits<double>::infinity());
}

}  // namespace
