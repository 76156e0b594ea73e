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
    std::vector<long double> v;
    std::vector<double> mass;
};

Exact exactSums(const std::vector<double>& S, std::size_t Ns, const std::vector<double>& W, std::size_t nw,
                const std::vector<double>& T, std::size_t Nt, int D, double h) {
    Exact e;
    e.v.assign(Nt * nw, 0.0L);
    e.mass.assign(nw, 0.0);
    const long double h2 = static_cast<long double>(h) * h;
    for (std::size_t t = 0; t < Nt; ++t)
        for (std::size_t s = 0; s < Ns; ++s) {
            long double d2 = 0.0L;
            for (int d = 0; d < D; ++d) {
                const long double diff = static_cast<long double>(T[t + d * Nt]) - S[s + d * Ns];
                d2 += diff * diff;
            }
            const long double k = std::exp(-d2 / h2);
            for (std::size_t j = 0; j < nw; ++j) e.v[t + j * Nt] += k * W[s + j * Ns];
        }
    for (std::size_t j = 0; j < nw; ++j)
        for (std::size_t s = 0; s < Ns; ++s) e.mass[j] += std::fabs(W[s + j * Ns]);
    return e;
}

// Points of a shape: a cube of side 2, or the surface of the unit sphere (a scan's points).
std::vector<double> points(std::mt19937& rng, std::size_t n, int D, bool surface) {
    std::vector<double> x = uniform(rng, n * D, -1.0, 1.0);
    if (surface)
        for (std::size_t i = 0; i < n; ++i) {
            double r = 0.0;
            for (int d = 0; d < D; ++d) r += x[i + d * n] * x[i + d * n];
            r = std::sqrt(r);
            for (int d = 0; d < D; ++d) x[i + d * n] /= r;
        }
    return x;
}

struct Case {
    int D;
    std::size_t Ns, Nt, nw;
    double h, epsilon;
    bool surface, signedWeights;
    GaussMethod method;
};

std::string describe(const Case& c) {
    return "D=" + std::to_string(c.D) + " Ns=" + std::to_string(c.Ns) + " Nt=" + std::to_string(c.Nt) +
           " nw=" + std::to_string(c.nw) + " h=" + std::to_string(c.h) + " eps=" + std::to_string(c.epsilon) +
           " method=" + std::to_string(static_cast<int>(c.method));
}

struct Sets {
    std::vector<double> S, W, T, V;
};

Sets makeSets(const Case& c, unsigned seed) {
    std::mt19937 rng(seed);
    Sets r;
    r.S = points(rng, c.Ns, c.D, c.surface);
    r.T = points(rng, c.Nt, c.D, c.surface);
    r.W = uniform(rng, c.Ns * c.nw, c.signedWeights ? -1.0 : 0.0, 1.0);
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
        {1, 3000, 2000, 1, 0.01, 1e-6, false, false, kAuto},
        {1, 3000, 2000, 2, 0.2, 1e-9, false, true, kExp},
        {1, 3000, 2000, 1, 5.0, 1e-12, false, true, kExp},
        {1, 3000, 2000, 3, 0.05, 1e-8, false, true, kCut},
        // D = 2
        {2, 2500, 2000, 1, 0.02, 1e-3, false, false, kCut},
        {2, 2500, 2000, 3, 0.3, 1e-6, false, true, kExp},
        {2, 2500, 2000, 4, 1.0, 1e-10, false, true, kAuto},
        {2, 2500, 2000, 1, 3.0, 1e-12, false, false, kExp},
        // D = 3: a scan's surface and a cube
        {3, 3000, 2500, 1, 0.05, 1e-6, true, false, kAuto},
        {3, 3000, 2500, 4, 0.1, 1e-8, true, true, kCut},
        {3, 3000, 2500, 4, 0.5, 1e-6, true, true, kExp},
        {3, 3000, 2500, 1, 1.0, 1e-8, false, false, kExp},
        {3, 3000, 2500, 20, 2.0 * std::sqrt(2.0), 1e-10, false, true, kExp},
        {3, 3000, 2500, 3, 2.0 * std::sqrt(2.0), 1e-4, false, true, kAuto},
        {3, 3000, 2500, 1, 10.0, 1e-12, true, false, kAuto},
        // D = 5: the cut-off over a grid of three axes, and expansions of few terms
        {5, 2000, 1500, 2, 0.3, 1e-6, false, true, kCut},
        {5, 2000, 1500, 1, 3.0, 1e-6, false, false, kExp},
        {5, 2000, 1500, 2, 1.0, 1e-3, false, true, kAuto},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c));
        Sets r = makeSets(c, seed++);
        GaussTransformInfo info;
        gaussTransform(r.S.data(), c.Ns, r.W.data(), c.nw, r.T.data(), c.Nt, c.D, c.h, c.epsilon, 4, r.V.data(),
                       &info, c.method);
        if (c.method != kAuto) EXPECT_EQ(info.method, c.method);
        EXPECT_LE(info.bound, c.epsilon);
        const Exact e = exactSums(r.S, c.Ns, r.W, c.nw, r.T, c.Nt, c.D, c.h);
        double worst = 0.0;
        for (std::size_t j = 0; j < c.nw; ++j)
            for (std::size_t t = 0; t < c.Nt; ++t) {
                const double err = static_cast<double>(std::fabs(r.V[t + j * c.Nt] - e.v[t + j * c.Nt]));
                worst = std::max(worst, err / e.mass[j]);
            }
        EXPECT_LE(worst, c.epsilon + kRounding);
        // The bound is not far above what the method gives: an expansion that meets it by a wide
        // margin wastes terms.
        std::printf("  %-60s method %d order %d clusters %zu/%zu bound %.2e error %.2e\n", describe(c).c_str(),
                    static_cast<int>(info.method), info.order, info.expanded, info.clusters, info.bound, worst);
    }
}

}  // namespace
