// The threaded Gauss transform against an accurate direct sum (long double): the bound it promises,
// the same bits for any number of threads, and the edge cases.
#include "gauss_transform.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "random_points.hpp"

using Quor::Reg::GaussMethod;
using Quor::Reg::GaussTransformInfo;
using Quor::Reg::gaussTransform;
using Quor::Reg::gaussTruncationBound;

namespace {

// The exact sums in long double, and the sum of |W| of each column.
struct Exact {
    // Column-major, like the arrays handed to gaussTransform: target t of column j is at v[t + j *
    // Nt].
    std::vector<long double> v;
    std::vector<double> mass;
};

// Brute force over every pair with the kernel exp(-d2 / h^2); there is no factor 2 in the
// denominator, so h is not a standard deviation. Points are stored axis by axis: coordinate d of
// source s is S[s + d * Ns], and the weight of source s in column j is W[s + j * Ns].
Exact exactSums(const std::vector<double>& S, std::size_t Ns, const std::vector<double>& W, std::size_t nw,
                const std::vector<double>& T, std::size_t Nt, int D, double h) {
    Exact e;
    e.v.assign(Nt * nw, 0.0L);
    e.mass.assign(nw, 0.0);
    // The cast comes before the product, so h squared is formed in long double instead of being
    // rounded to double first. The difference of coordinates below is cast early for the same
    // reason.
    const long double h2 = static_cast<long double>(h) * h;
    for (std::size_t t = 0; t < Nt; ++t)
        for (std::size_t s = 0; s < Ns; ++s) {
            long double d2 = 0.0L;
            for (int d = 0; d < D; ++d) {
                const long double diff = static_cast<long double>(T[t + d * Nt]) - S[s + d * Ns];
                d2 += diff * diff;
            }
            const long double k = std::exp(-d2 / h2);
            // The kernel depends on the pair alone, so one exponential serves all nw columns.
            for (std::size_t j = 0; j < nw; ++j) e.v[t + j * Nt] += k * W[s + j * Ns];
        }
    // Errors are judged against this sum of |W|, not against the result: signed weights can cancel
    // to a sum near 0, where an error relative to the result would mean nothing.
    for (std::size_t j = 0; j < nw; ++j)
        for (std::size_t s = 0; s < Ns; ++s) e.mass[j] += std::fabs(W[s + j * Ns]);
    return e;
}

// Points of a shape: a cube of side 2, or the surface of the unit sphere (a scan's points).
std::vector<double> points(std::mt19937& rng, std::size_t n, int D, bool surface) {
    std::vector<double> x = uniform(rng, n * D, -1.0, 1.0);
    // Dividing each cube point by its own length puts it on the sphere. The point (0.6, 0, 0.8)
    // has r = 1 and stays, while (0.3, 0, 0.4) has r = 0.5 and moves out to it.
    if (surface)
        for (std::size_t i = 0; i < n; ++i) {
            double r = 0.0;
            for (int d = 0; d < D; ++d) r += x[i + d * n] * x[i + d * n];
            r = std::sqrt(r);
            for (int d = 0; d < D; ++d) x[i + d * n] /= r;
        }
    return x;
}

// The tables fill this by position, so the order of the fields matters: swapping h and epsilon, or
// the two flags, would still compile and silently change every case.
struct Case {
    int D;
    std::size_t Ns, Nt, nw;
    double h, epsilon;
    bool surface, signedWeights;
    GaussMethod method;
};

// std::to_string prints six decimals, so an epsilon of 1e-9 reads as 0.000000 in a trace; the
// other fields tell such cases apart. The method appears as its enum number.
std::string describe(const Case& c) {
    return "D=" + std::to_string(c.D) + " Ns=" + std::to_string(c.Ns) + " Nt=" + std::to_string(c.Nt) +
           " nw=" + std::to_string(c.nw) + " h=" + std::to_string(c.h) + " eps=" + std::to_string(c.epsilon) +
           " method=" + std::to_string(static_cast<int>(c.method));
}

struct Sets {
    std::vector<double> S, W, T, V;
};

// One generator feeds S, then T, then W. Changing the order of these draws changes the data behind
// every seed, and with it the errors the tests measure.
Sets makeSets(const Case& c, unsigned seed) {
    std::mt19937 rng(seed);
    Sets r;
    r.S = points(rng, c.Ns, c.D, c.surface);
    r.T = points(rng, c.Nt, c.D, c.surface);
    r.W = uniform(rng, c.Ns * c.nw, c.signedWeights ? -1.0 : 0.0, 1.0);
    // V starts as NaN so that an entry the transform leaves unwritten fails in expectWithin: no
    // comparison with NaN holds.
    r.V.assign(c.Nt * c.nw, std::nan(""));
    return r;
}

const GaussMethod kAuto = GaussMethod::automatic, kDirect = GaussMethod::direct, kCut = GaussMethod::cutoff,
                  kExp = GaussMethod::expansion;

// Rounding on top of the bound: a few units in the last place of the sum of |W|.
constexpr double kRounding = 64 * DBL_EPSILON;

TEST(GaussTransform, MeetsItsBoundOnATableOfCases) {
    const Case cases[] = {
        // D = 1: narrow to wider than the data
        {1, 2000, 1500, 1, 0.01, 1e-6, false, false, kAuto},
        {1, 2000, 1500, 2, 0.2, 1e-9, false, true, kExp},
        {1, 2000, 1500, 1, 5.0, 1e-12, false, true, kExp},
        {1, 2000, 1500, 3, 0.05, 1e-8, false, true, kCut},
        // D = 2
        {2, 2000, 1500, 1, 0.02, 1e-3, false, false, kCut},
        {2, 2000, 1500, 3, 0.3, 1e-6, false, true, kExp},
        {2, 2000, 1500, 4, 1.0, 1e-10, false, true, kAuto},
        {2, 2000, 1500, 1, 3.0, 1e-12, false, false, kExp},
        // D = 3: a scan's surface and a cube
        {3, 2000, 1500, 1, 0.05, 1e-6, true, false, kAuto},
        {3, 2000, 1500, 4, 0.1, 1e-8, true, true, kCut},
        {3, 2000, 1500, 4, 0.5, 1e-6, true, true, kExp},
        {3, 2000, 1500, 1, 1.0, 1e-8, false, false, kExp},
        {3, 2000, 1500, 20, 2.0 * std::sqrt(2.0), 1e-10, false, true, kExp},
        {3, 2000, 1500, 3, 2.0 * std::sqrt(2.0), 1e-4, false, true, kAuto},
        {3, 2000, 1500, 1, 10.0, 1e-12, true, false, kAuto},
        // D = 5: the cut-off over a grid of three axes, and expansions of few terms
        {5, 2000, 1500, 2, 0.3, 1e-6, false, true, kCut},
        {5, 2000, 1500, 1, 3.0, 1e-6, false, false, kExp},
        {5, 2000, 1500, 2, 1.0, 1e-3, false, true, kAuto},
    };
    // Each case takes the next seed, so a row inserted in the table changes the data of all rows
    // after it.
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c));
        Sets r = makeSets(c, seed++);
        GaussTransformInfo info;
        gaussTransform(r.S.data(), c.Ns, r.W.data(), c.nw, r.T.data(), c.Nt, c.D, c.h, c.epsilon, 4, r.V.data(),
                       &info, c.method);
        // With automatic the transform picks the method itself, so the reported one is compared
        // only where the case forces it.
        if (c.method != kAuto) {
            EXPECT_EQ(info.method, c.method);
        }
        EXPECT_LE(info.bound, c.epsilon);
        const Exact e = exactSums(r.S, c.Ns, r.W, c.nw, r.T, c.Nt, c.D, c.h);
        double worst = 0.0;
        for (std::size_t j = 0; j < c.nw; ++j)
            for (std::size_t t = 0; t < c.Nt; ++t) {
                // The subtraction runs in long double because e.v is long double; only the small
                // difference is narrowed to double.
                const double err = static_cast<double>(std::fabs(r.V[t + j * c.Nt] - e.v[t + j * c.Nt]));
                // Each column is scaled by its own mass, so an error of 1e-6 in a column whose |W|
                // sum to 1000 counts as 1e-9.
                worst = std::max(worst, err / e.mass[j]);
            }
        EXPECT_LE(worst, c.epsilon + kRounding);
        // The error check alone would also pass if every pair were summed directly. For these wide
        // kernels in few dimensions the test therefore demands that expansions were really used.
        if (c.method == kExp && c.h >= 2.0 && c.D <= 3) {
            EXPECT_GT(info.expanded, 0u);
        }
    }
}

// One source at radius a from the centre (D = 1, the centre at 0), targets swept over the line: the
// expansion's error is exactly exp(-(u-a)^2) - exp(-u^2 - a^2) sum over n < p of (2ua)^n / n!. The
// bound covers it at every target and is attained within 10 % at the worst one.
TEST(GaussTransform, TruncationBoundHoldsAndIsSharp) {
    for (double a : {0.1, 0.35, 0.7, 1.0})
        for (int p : {3, 8, 14}) {
            SCOPED_TRACE("a=" + std::to_string(a) + " p=" + std::to_string(p));
            long double worst = 0.0L;
            for (int k = 0; k <= 4000; ++k) {
                // Sweeping u >= 0 is enough. At -u the dropped terms have the same sizes but
                // alternate in sign, so their sum is no larger than at u.
                const long double u = k * 0.0025L;  // 0 .. 10
                // At the top of step n, term is (2ua)^n / n!, so no power or factorial is
                // computed. For u = 1, a = 0.35, p = 3 the terms 1, 0.7 and 0.245 give 1.945
                // against exp(0.7) = 2.01375; times exp(-1.1225) that leaves an error of about
                // 0.0224.
                long double term = 1.0L, series = 0.0L;
                for (int n = 0; n < p; ++n) {
                    series += term;
                    term *= 2.0L * u * a / (n + 1);
                }
                const long double err =
                    std::exp(-(u - a) * (u - a)) - std::exp(-u * u - static_cast<long double>(a) * a) * series;
                worst = std::max(worst, std::fabs(err));
            }
            const double bound = gaussTruncationBound(p, a);
            EXPECT_LE(static_cast<double>(worst), bound);
            EXPECT_GE(static_cast<double>(worst), 0.9 * bound);
            // targets within ry of the centre: a smaller bound that still holds
            for (double ry : {0.3, 1.0, 2.0}) {
                // The same sweep, limited to targets at most ry away. Its last step, k = 2000,
                // lands on u = ry itself.
                long double near = 0.0L;
                for (int k = 0; k <= 2000; ++k) {
                    const long double u = ry * k / 2000.0L;
                    long double term = 1.0L, series = 0.0L;
                    for (int n = 0; n < p; ++n) {
                        series += term;
                        term *= 2.0L * u * a / (n + 1);
                    }
                    near = std::max(near, std::fabs(std::exp(-(u - a) * (u - a)) -
                                                    std::exp(-u * u - static_cast<long double>(a) * a) * series));
                }
                // The absolute slack below is for tiny bounds: with p = 14, a = 0.1, ry = 0.3 the
                // first dropped term is 0.06^14 / 14!, about 9e-29, far under the rounding of
                // 80-bit sums near 1.
                const double within = gaussTruncationBound(p, a, ry);
                // attained where the box reaches the target (rounding aside)
                EXPECT_LE(static_cast<double>(near), within * (1.0 + 1e-12) + 1e-17) << ry;
                EXPECT_LE(within, bound) << ry;
            }
        }
    // A source on the centre needs only the first term: with a = 0 the series is 1 and the error
    // formula gives exactly 0.
    EXPECT_EQ(gaussTruncationBound(1, 0.0), 0.0);
    // Too large a radius must yield infinity, which no finite epsilon admits, and not NaN, which
    // would fail this comparison.
    EXPECT_EQ(gaussTruncationBound(4, 50.0), std::numeric_limits<double>::infinity());
}

// The same bits for 1, 2 and 7 threads, on every method.
TEST(GaussTransform, SameBitsForAnyNumberOfThreads) {
    const Case cases[] = {
        {3, 6000, 5000, 4, 0.1, 1e-8, true, true, kDirect},
        {3, 6000, 5000, 4, 0.1, 1e-8, true, true, kCut},
        {3, 6000, 5000, 4, 0.5, 1e-8, true, true, kExp},
        {3, 6000, 5000, 20, 2.0 * std::sqrt(2.0), 1e-10, false, true, kExp},
        {2, 6000, 5000, 2, 0.05, 1e-6, false, true, kAuto},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c));
        Sets r = makeSets(c, 11);
        std::vector<std::vector<double>> results;
        for (int threads : {1, 2, 7}) {
            // V is reused and still holds the previous run's result here, so each result is copied
            // before the next call.
            gaussTransform(r.S.data(), c.Ns, r.W.data(), c.nw, r.T.data(), c.Nt, c.D, c.h, c.epsilon, threads,
                           r.V.data(), nullptr, c.method);
            results.push_back(r.V);
        }
        // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal. Floating-point
        // addition is not associative, so the order of the sums must not depend on the thread
        // count.
        EXPECT_EQ(0, std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(double)));
        EXPECT_EQ(0, std::memcmp(results[0].data(), results[2].data(), results[0].size() * sizeof(double)));
    }
}

// Checks V against the exact sums at epsilon (plus rounding).
void expectWithin(const Sets& r, const Case& c) {
    // The mass multiplies the tolerance here instead of dividing the error, so a column of zero
    // weights needs no division by 0. A failing ASSERT leaves this helper only; the calling test
    // goes on.
    const Exact e = exactSums(r.S, c.Ns, r.W, c.nw, r.T, c.Nt, c.D, c.h);
    for (std::size_t j = 0; j < c.nw; ++j)
        for (std::size_t t = 0; t < c.Nt; ++t)
            ASSERT_LE(std::fabs(r.V[t + j * c.Nt] - static_cast<double>(e.v[t + j * c.Nt])),
                      (c.epsilon + kRounding) * e.mass[j])
                << "target " << t << " column " << j;
}

TEST(GaussTransform, EmptySetsAndColumns) {
    std::vector<double> S = {0.0, 1.0}, W = {1.0, 2.0}, T = {0.5}, V = {7.0};
    // no source: zeros
    gaussTransform(S.data(), 0, W.data(), 1, T.data(), 1, 1, 1.0, 1e-6, 1, V.data());
    EXPECT_EQ(V[0], 0.0);
    // no target, no column: V is not touched
    V[0] = 7.0;
    gaussTransform(S.data(), 2, W.data(), 1, T.data(), 0, 1, 1.0, 1e-6, 1, V.data());
    gaussTransform(S.data(), 2, W.data(), 0, T.data(), 1, 1, 1.0, 1e-6, 1, V.data());
    EXPECT_EQ(V[0], 7.0);
    GaussTransformInfo info;
    // A stale count, to show that info is reset even when there is nothing to sum.
    info.pairs = 5;
    gaussTransform(S.data(), 2, W.data(), 1, T.data(), 0, 1, 1.0, 1e-6, 1, V.data(), &info);
    EXPECT_EQ(info.method, kAuto);
    EXPECT_EQ(info.pairs, 0.0);
}

TEST(GaussTransform, CoincidentPointsAndOneSourcePoint) {
    for (GaussMethod m : {kAuto, kDirect, kCut, kExp}) {
        SCOPED_TRACE(static_cast<int>(m));
        // every source in one point, targets around it and on it
        Case c{3, 2000, 1500, 2, 0.3, 1e-9, false, true, m};
        Sets r = makeSets(c, 21);
        // The box around the sources now has zero extent on every axis, which any division by its
        // size must survive.
        for (std::size_t s = 0; s < c.Ns; ++s)
            for (int d = 0; d < 3; ++d) r.S[s + d * c.Ns] = 0.25;
        // Ten targets sit on that same point, where the kernel is exactly 1 and the result is the
        // plain sum of the column's weights.
        for (std::size_t t = 0; t < 10; ++t)
            for (int d = 0; d < 3; ++d) r.T[t + d * c.Nt] = 0.25;
        gaussTransform(r.S.data(), c.Ns, r.W.data(), c.nw, r.T.data(), c.Nt, 3, c.h, c.epsilon, 3, r.V.data(),
                       nullptr, m);
        expectWithin(r, c);
        // sources and targets the same points, each twice
        Case d{2, 2000, 2000, 1, 0.1, 1e-7, false, false, m};
        Sets q = makeSets(d, 22);
        // Here k is the axis. The second half of the rows repeats the first: row 1003 becomes a
        // copy of row 3.
        for (std::size_t s = 0; s < d.Ns / 2; ++s)
            for (int k = 0; k < 2; ++k) q.S[d.Ns / 2 + s + k * d.Ns] = q.S[s + k * d.Ns];
        // This fits only because Ns and Nt are equal. Each target then has at least two sources at
        // distance 0.
        q.T = q.S;
        gaussTransform(q.S.data(), d.Ns, q.W.data(), d.nw, q.T.data(), d.Nt, 2, d.h, d.epsilon, 3, q.V.data(),
                       nullptr, m);
        expectWithin(q, d);
    }
}

TEST(GaussTransform, HugeAndTinyWidths) {
    for (GaussMethod m : {kAuto, kCut, kExp}) {
        SCOPED_TRACE(static_cast<int>(m));
        // h far wider than the data: every kernel value is 1 to within epsilon
        Case wide{3, 2000, 1500, 2, 1e6, 1e-12, false, true, m};
        Sets r = makeSets(wide, 31);
        // Squared distances in the cube are at most 12, so the exponents stay within 1.2e-11 of 0
        // and each sum is close to its column's sum of W.
        gaussTransform(r.S.data(), wide.Ns, r.W.data(), wide.nw, r.T.data(), wide.Nt, 3, wide.h, wide.epsilon, 2,
                       r.V.data(), nullptr, m);
        expectWithin(r, wide);
        // h far below the spacing: only coincident pairs count
        Case tiny{3, 2000, 1500, 1, 1e-9, 1e-8, false, true, m};
        Sets q = makeSets(tiny, 32);
        // Target 7 is moved onto source 3, the one pair meant to count.
        for (int d = 0; d < 3; ++d) q.T[7 + d * tiny.Nt] = q.S[3 + d * tiny.Ns];
        gaussTransform(q.S.data(), tiny.Ns, q.W.data(), tiny.nw, q.T.data(), tiny.Nt, 3, tiny.h, tiny.epsilon, 2,
                       q.V.data(), nullptr, m);
        // Exact equality is fair: the coincident pair has a kernel of exactly 1, and exp(-d2 /
        // h^2) underflows to 0 beyond about 27.3 h, here 2.7e-8.
        for (std::size_t t = 0; t < tiny.Nt; ++t) EXPECT_EQ(q.V[t], t == 7 ? q.W[3] : 0.0) << t;
    }
}

TEST(GaussTransform, EpsilonZeroSumsEveryPair) {
    Case c{3, 500, 400, 2, 0.5, 0.0, false, true, kExp};
    Sets r = makeSets(c, 41);
    GaussTransformInfo info;
    // The expansion is asked for, but an epsilon of 0 leaves no room for truncation, so direct
    // summation must override the request.
    gaussTransform(r.S.data(), c.Ns, r.W.data(), c.nw, r.T.data(), c.Nt, 3, c.h, 0.0, 3, r.V.data(), &info, kExp);
    EXPECT_EQ(info.method, kDirect);
    EXPECT_EQ(info.pairs, 500.0 * 400.0);
    EXPECT_EQ(info.bound, 0.0);
    // With epsilon 0 only kRounding is left as tolerance, about 1.4e-14 of the column's mass.
    expectWithin(r, c);
}

TEST(GaussTransform, NotFiniteInputsSumEveryPair) {
    Case c{2, 3000, 3000, 1, 0.2, 1e-6, false, false, kAuto};
    Sets r = makeSets(c, 51);
    // One NaN coordinate is enough to spoil everything: the distance from source 5 to each target
    // is NaN, and so is each sum. Such input is passed through to the result, not refused.
    r.S[5] = std::numeric_limits<double>::quiet_NaN();
    r.W[9] = std::numeric_limits<double>::infinity();
    GaussTransformInfo info;
    gaussTransform(r.S.data(), c.Ns, r.W.data(), c.nw, r.T.data(), c.Nt, 2, c.h, c.epsilon, 3, r.V.data(), &info);
    EXPECT_EQ(info.method, kDirect);
    for (double v : r.V) EXPECT_TRUE(std::isnan(v) || std::isinf(v));
}

TEST(GaussTransform, RefusesBadArguments) {
    std::vector<double> S = {0.0, 1.0}, W = {1.0, 1.0}, T = {0.5}, V(1);
    struct Bad {
        int D;
        double h, epsilon;
        const char* message;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN rows matter because a test such as h <= 0 is false for NaN and would let it pass;
    // the check has to be one that NaN fails. Messages are compared in full, so their wording is
    // part of the contract.
    const Bad bad[] = {
        {0, 1.0, 1e-6, "gaussTransform: D must be at least 1"},
        {1, 0.0, 1e-6, "gaussTransform: h must be positive"},
        {1, -1.0, 1e-6, "gaussTransform: h must be positive"},
        {1, nan, 1e-6, "gaussTransform: h must be positive"},
        {1, 1.0, -1e-6, "gaussTransform: epsilon must be 0 or more"},
        {1, 1.0, nan, "gaussTransform: epsilon must be 0 or more"},
    };
    for (const Bad& b : bad) {
        try {
            gaussTransform(S.data(), 2, W.data(), 1, T.data(), 1, b.D, b.h, b.epsilon, 1, V.data());
            // Reached only when the call returns without throwing.
            ADD_FAILURE() << b.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), b.message);
        }
    }
    // Both coordinates are finite, but 1e300 / 1e-10 = 1e310 exceeds the largest double, about
    // 1.8e308. This is refused, unlike input that is already not finite.
    std::vector<double> far = {1e300, -1e300};
    try {
        gaussTransform(far.data(), 2, W.data(), 1, T.data(), 1, 1, 1e-10, 1e-6, 1, V.data());
        ADD_FAILURE() << "overflow";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "gaussTransform: the coordinates divided by h overflow");
    }
}

}  // namespace
