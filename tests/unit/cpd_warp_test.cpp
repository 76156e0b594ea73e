/*
 * Runs the rigid and nonrigid point warps on small inputs and checks the results against
 * hand-worked numbers, a direct formula and a step-by-step restatement of the arithmetic. Thin
 * wrappers turn the raw arrays the warps return into vectors, so a test can compare whole results.
 * Matrices are column-major throughout: coordinate d of point i sits at i + d * M. The
 * step-by-step versions must agree in every bit, the direct formula only within a tolerance. The
 * last test runs the nonrigid warp under a memory limit and expects the failed allocation to
 * surface as an exception.
 */
#include "cpd_warp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "low_memory.hpp"
#include "random_points.hpp"

namespace {

using V = std::vector<double>;

// Takes ownership of an array made with new[]. The unique_ptr is set up before the copy, so the
// array is freed even if building the vector throws.
V take(double* p, std::size_t n) {
    std::unique_ptr<double[]> owned(p);
    return V(p, p + n);
}

V rigid(const V& Z, unsigned M, unsigned D, double s, const V& R, const V& t) {
    return take(warp_points_rigid(Z.data(), M, D, s, R.data(), t.data()), std::size_t{M} * D);
}

// W and Yorig hold K rows and D columns, xd and yd hold D values. The tests fill this by position,
// so the order of the fields matters.
struct Nonrigid {
    V W, Yorig, xd, yd;
    double beta, xscale, yscale;
    unsigned K;
};

// The fixed 1.0 after Yorig has no counterpart in either reference computation below.
V nonrigid(const V& Z, unsigned M, unsigned D, const Nonrigid& T) {
    return take(warp_points_nonrigid(Z.data(), M, D, T.K, T.beta, T.W.data(), T.Yorig.data(), 1.0, T.xd.data(),
                                     T.yd.data(), T.xscale, T.yscale),
                std::size_t{M} * D);
}

// The documented arithmetic, point by point.
V literalRigid(const V& Z, unsigned M, unsigned D, double s, const V& R, const V& t) {
    V out(std::size_t{M} * D, 0.0);
    for (unsigned i = 0; i < M; ++i)
        for (unsigned j = 0; j < D; ++j) {
            // Both the grouping (s * Z) * R and the rising k fix the rounding. Regrouping or
            // adding t first could change the last bits and break the bitwise comparison.
            for (unsigned k = 0; k < D; ++k) out[i + j * M] = (s * Z[i + k * M]) * R[k + j * D] + out[i + j * M];
            out[i + j * M] = out[i + j * M] + t[j];
        }
    return out;
}

V literalNonrigid(const V& Z, unsigned M, unsigned D, const Nonrigid& T) {
    const unsigned K = T.K;
    V out(std::size_t{M} * D, 0.0), G(std::size_t{K} * D), offset(D), row(K);
    // The kernel width is scaled by yscale because distances are taken on the unscaled Z and
    // Yorig: beta 0.8 and yscale 0.6 give b = 0.48.
    const double b = T.beta * T.yscale;
    for (std::size_t e = 0; e < G.size(); ++e) G[e] = T.xscale * T.W[e];
    const double ratio = T.xscale / T.yscale;
    // Folds both shifts into one constant per dimension. With ratio 5, xd 3 and yd 0.5 the offset
    // is 0.5, so a coordinate of 1 maps to 5.5.
    for (unsigned d = 0; d < D; ++d) offset[d] = T.xd[d] - ratio * T.yd[d];
    const double f = -1.0 / ((b + b) * b);
    for (unsigned i = 0; i < M; ++i) {
        for (unsigned d = 0; d < D; ++d) out[i + d * M] = ratio * Z[i + d * M] + offset[d];
        for (unsigned k = 0; k < K; ++k) {
            double q = 0;
            for (unsigned d = 0; d < D; ++d) {
                const double e = Z[i + d * M] - T.Yorig[k + d * K];
                q = q + e * e;
            }
            row[k] = std::exp(q * f);
        }
        // Kernel terms are added onto the already mapped coordinate, in rising k, rather than
        // summed apart first; the rounding depends on this.
        for (unsigned d = 0; d < D; ++d)
            for (unsigned k = 0; k < K; ++k) out[i + d * M] = row[k] * G[k + d * K] + out[i + d * M];
    }
    return out;
}

// The map in closed form, evaluated directly.
V closedForm(const V& Z, unsigned M, unsigned D, const Nonrigid& T) {
    V out(std::size_t{M} * D);
    const double b = T.beta * T.yscale;
    for (unsigned i = 0; i < M; ++i)
        for (unsigned d = 0; d < D; ++d) {
            // The sum is formed apart and scaled last, unlike the step-by-step version, so the two
            // agree only up to rounding.
            double sum = 0;
            for (unsigned k = 0; k < T.K; ++k) {
                double q = 0;
                for (unsigned c = 0; c < D; ++c) q += std::pow(Z[i + c * M] - T.Yorig[k + c * T.K], 2);
                sum += std::exp(-q / (2 * b * b)) * T.W[k + d * T.K];
            }
            out[i + d * M] = T.xd[d] + T.xscale / T.yscale * (Z[i + d * M] - T.yd[d]) + T.xscale * sum;
        }
    return out;
}

// Stricter than ==, since 0.0 and -0.0 differ here. The empty case is settled first because data()
// may then be null, which memcmp must not be given.
bool sameBits(const V& a, const V& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(WarpPointsRigid, IdentityLeavesThePointsUnchanged) {
    const V Z{1.5, -2, 3, 0.25, 7, -1};  // three points in 2-D
    EXPECT_EQ(rigid(Z, 3, 2, 1.0, {1, 0, 0, 1}, {0, 0}), Z);
}

// The transpose would give [1 -1] instead, so the two conventions cannot be confused.
TEST(WarpPointsRigid, ThePointsAreMultipliedByRNotItsTranspose) {
    // R has rows [0 1] and [-1 0] (column-major {0, -1, 1, 0}): [1 0] -> 2 [1 0] R + [1 1] = [1 3].
    EXPECT_EQ(rigid({1, 0}, 1, 2, 2.0, {0, -1, 1, 0}, {1, 1}), (V{1, 3}));
}

TEST(WarpPointsRigid, AffineMatrixAndRandomDataFollowTheDocumentedArithmetic) {
    // s Z B + 1 t' for a general B, against a plain matrix product, and bit for bit against the
    // point-by-point order.
    const V B{1, 2, 3, 4};  // rows [1 3] and [2 4]; points [1 0] and [10 1]
    // [10 1] B = [12 34], and adding [0.5 -1] gives [12.5 33], stored at indices 1 and 3. All
    // these values are exact in binary, so plain equality holds.
    EXPECT_EQ(rigid({1, 10, 0, 1}, 2, 2, 1.0, B, {0.5, -1}), (V{1.5, 12.5, 2, 33}));
    std::mt19937 rng(5);
    for (unsigned D : {1u, 2u, 3u, 4u, 7u}) {
        const unsigned M = 37;
        const V Z = uniform(rng, M * D, -3, 3), R = uniform(rng, D * D, -1, 1), t = uniform(rng, D, -1, 1);
        EXPECT_TRUE(sameBits(rigid(Z, M, D, 0.7, R, t), literalRigid(Z, M, D, 0.7, R, t))) << "D=" << D;
    }
}

TEST(WarpPointsNonrigid, WorkedExamples) {
    Nonrigid T{{1}, {0}, {0}, {0}, 1.0, 1.0, 1.0, 1};
    EXPECT_NEAR(nonrigid({1}, 1, 1, T)[0], 1.606531, 5e-7);
    EXPECT_EQ(nonrigid({1}, 1, 1, T)[0], 1.0 + std::exp(-0.5));
    // Now ratio = 2 and the offset is 3, so the point maps to 2 + 3 + 2 exp(-0.5) = 6.213061.
    T.xscale = 2;
    T.xd = {3};
    EXPECT_NEAR(nonrigid({1}, 1, 1, T)[0], 6.213061, 5e-7);
}

TEST(WarpPointsNonrigid, MatchesTheClosedFormAndTheDocumentedArithmetic) {
    std::mt19937 rng(8);
    for (unsigned D : {1u, 2u, 3u, 4u, 5u}) {
        const unsigned M = 23, K = 31;
        // Unequal scales and a beta other than 1 make a swapped or omitted factor show up.
        Nonrigid T{uniform(rng, K * D, -1, 1),
                   uniform(rng, K * D, -2, 2),
                   uniform(rng, D, -1, 1),
                   uniform(rng, D, -1, 1),
                   0.8,
                   1.7,
                   0.6,
                   K};
        const V Z = uniform(rng, M * D, -2, 2);
        const V got = nonrigid(Z, M, D, T);
        EXPECT_TRUE(sameBits(got, literalNonrigid(Z, M, D, T))) << "D=" << D;
        const V want = closedForm(Z, M, D, T);
        for (std::size_t e = 0; e < got.size(); ++e) EXPECT_NEAR(got[e], want[e], 1e-12) << "D=" << D;
    }
}

TEST(WarpPointsNonrigid, NoCentresGiveTheNormalisationMapAlone) {
    // K = 0: xd + ratio (Z - yd), formed as ratio Z + (xd - ratio yd).
    const V Z{1, 2, -3, 4, 0.5, 6};  // three points in 2-D
    Nonrigid T{{}, {}, {3, -1}, {0.5, 2}, 1.0, 2.5, 0.5, 0};
    const V got = nonrigid(Z, 3, 2, T);
    const double ratio = 2.5 / 0.5;
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned d = 0; d < 2; ++d) {
            EXPECT_EQ(got[i + d * 3], ratio * Z[i + d * 3] + (T.xd[d] - ratio * T.yd[d]));
            EXPECT_NEAR(got[i + d * 3], T.xd[d] + ratio * (Z[i + d * 3] - T.yd[d]), 1e-13);
        }
}

TEST(WarpPointsNonrigid, FailedAllocationThrows) {
    if (!kCanLimitMemory) GTEST_SKIP() << "no address-space limit on this system";
    // No dimension, so the only large block is the kernel row of K doubles (512 MiB).
    const V Z{}, none{};
    // The exit test runs its statement in a child process, so the limit does not reach the other
    // tests.
    EXPECT_EXIT(runUnderMemoryLimit(
                    64u << 20,
                    [&] {
                        delete[] warp_points_nonrigid(Z.data(), 3, 0, 1u << 26, 1.0, none.data(), none.data(), 1.0,
                                                      none.data(), none.data(), 1.0, 1.0);
                    },
                    [] { return true; }),
                ::testing::ExitedWithCode(kThrewBadAlloc), "");
    // The control: a small row is obtained under the same limit.
    EXPECT_EXIT(runUnderMemoryLimit(
                    64u << 20,
                    [&] {
                        delete[] warp_points_nonrigid(Z.data(), 3, 0, 1u << 10, 1.0, none.data(), none.data(), 1.0,
                                                      none.data(), none.data(), 1.0, 1.0);
                    },
                    [] { return true; }),
                ::testing::ExitedWithCode(kReturned), "");
}

}  // namespace
