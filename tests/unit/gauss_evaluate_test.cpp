#include "gauss_evaluate.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "fgt_terms.hpp"
#include "gauss_expand.hpp"

namespace {

TEST(Invnchoosek, RecoversTheOrder) {
    const int cases[][3] = {
        {2, 36, 8},
        {3, 120, 8},
        {1, 5, 5},
        {2, 3, 2},
        {9, 11440, 8},  // 11440 * 9! > 2^32
        {40, 41, 2},
        {0, 1, 2},
        {2, 2147450880, 65535},
        {1, INT_MAX, INT_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(invnchoosek(c[0], c[1]), c[2]) << c[0] << " " << c[1];
    for (int d = 1; d <= 7; ++d)
        for (int p = 2; p <= 14; ++p) EXPECT_EQ(invnchoosek(d, nchoosek(p + d - 1, d)), p);
}

// Heights that no order p >= 2 gives end the search with 0 instead of looping or wrapping.
TEST(Invnchoosek, NoOrderForOtherHeights) {
    const int cases[][2] = {
        {2, 1},   {1, 1},       {3, 1},       {2, 37},      {3, 119},
        {2, 0},   {3, -4},      {1, -1},      {0, 2},       {0, 0},
        {40, 42}, {2, INT_MAX}, {9, INT_MAX}, {INT_MAX, 5}, {INT_MAX, INT_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(invnchoosek(c[0], c[1]), 0) << c[0] << " " << c[1];
}

struct Model {
    int d = 0, K = 0, pd = 0;
    std::vector<double> xc, A_k;
};

Model expand(const std::vector<double>& x, const std::vector<double>& w, int d, double sigma, int p, int K) {
    const int Nx = static_cast<int>(w.size());
    Model m;
    m.d = d;
    m.K = K;
    m.pd = nchoosek(p + d - 1, d);
    m.xc.assign(static_cast<std::size_t>(d) * K, 0.0);
    m.A_k.assign(static_cast<std::size_t>(m.pd) * K, 0.0);
    std::vector<int> center_index(K), cluster_of(Nx), cluster_size(K), first_term(d + 1), lead_exponent(m.pd);
    std::vector<double> nearest_d2(Nx), C_k(m.pd), scaled_diff(d), monomials(m.pd);
    gauss_expand(x.data(), w.data(), sigma, p, K, m.xc.data(), m.A_k.data(), d, Nx, center_index.data(),
                 cluster_of.data(), cluster_size.data(), nearest_d2.data(), C_k.data(), first_term.data(),
                 lead_exponent.data(), scaled_diff.data(), monomials.data(), m.pd);
    return m;
}

std::vector<double> evaluate(const Model& m, const std::vector<double>& y, double sigma, double e) {
    const int Ny = static_cast<int>(y.size()) / (m.d > 0 ? m.d : 1);
    std::vector<double> v(Ny, -7.0), scaled_diff(m.d), monomials(m.pd);
    std::vector<int> first_term(m.d + 1);
    EXPECT_TRUE(gauss_evaluate(y.data(), m.xc.data(), m.A_k.data(), Ny, m.K, m.d, sigma, e, m.pd, v.data(),
                               scaled_diff.data(), monomials.data(), first_term.data()));
    return v;
}

// One target and one cluster at a time, each step as documented: the bits every evaluation must give.
std::vector<double> literal(const Model& m, const std::vector<double>& y, double sigma, double e) {
    const int d = m.d, pd = m.pd, Ny = static_cast<int>(y.size()) / d;
    const int p = invnchoosek(d, pd);
    const double r = 1.0 / sigma;
    std::vector<double> v(Ny), u(d), mono(pd);
    std::vector<int> first_term(d + 1);
    for (int n = 0; n < Ny; ++n) {
        double sum = 0.0;
        for (int k = 0; k < m.K; ++k) {
            double s = 0.0;
            for (int i = 0; i < d; ++i) {
                u[i] = (y[n * d + i] - m.xc[k * d + i]) * r;
                s = s + u[i] * u[i];
            }
            if (s > e) continue;
            mono[0] = std::exp(-s);
            for_each_term(d, p, first_term.data(), [&](int t, int src, int j) { mono[t] = mono[src] * u[j]; });
            for (int j = 0; j < pd; ++j) sum = sum + m.A_k[k * pd + j] * mono[j];
        }
        v[n] = sum;
    }
    return v;
}

std::vector<double> direct(const std::vector<double>& x, const std::vector<double>& w,
                           const std::vector<double>& y, int d, double sigma) {
    const int Nx = static_cast<int>(w.size()), Ny = static_cast<int>(y.size()) / d;
    std::vector<double> v(Ny, 0.0);
    for (int n = 0; n < Ny; ++n)
        for (int j = 0; j < Nx; ++j) v[n] += w[j] * std::exp(-ddist(&y[n * d], &x[j * d], d) / (sigma * sigma));
    return v;
}

std::vector<double> uniform(int count, double lo, double hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> v(count);
    for (double& a : v) a = u(rng);
    return v;
}

double maxRelativeError(const std::vector<double>& v, const std::vector<double>& exact) {
    double worst = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i)
        worst = std::max(worst, std::abs(v[i] - exact[i]) / std::abs(exact[i]));
    return worst;
}

// Blocks of targets or one at a time (many terms), ragged last blocks, no clusters: always the
// bits of the one-at-a-time arithmetic, NaN centres of empty clusters included.
TEST(GaussEvaluate, SameBitsAsTheDocumentedArithmetic) {
    struct Case {
        int d, p, K, Ny;
        double sigma, e;
    };
    const Case cases[] = {
        {2, 8, 17, 200, 0.3, 10.0}, {3, 8, 9, 77, 0.5, 10.0},  {1, 5, 6, 33, 0.2, 4.0},
        {2, 3, 5, 3, 0.4, 10.0},    {3, 20, 4, 21, 1.0, 10.0},  // 1540 terms: one at a time
        {2, 8, 0, 10, 0.3, 10.0},   {5, 4, 8, 65, 0.8, 10.0},  {2, 6, 40, 50, 0.1, 10.0},
    };
    for (const Case& c : cases) {
        const int Nx = 150;
        const std::vector<double> x = uniform(c.d * Nx, 0.0, 1.0, 11), w = uniform(Nx, 0.5, 2.0, 12);
        const std::vector<double> y = uniform(c.d * c.Ny, -0.2, 1.2, 13);
        const Model m = expand(x, w, c.d, c.sigma, c.p, c.K);
        const std::vector<double> v = evaluate(m, y, c.sigma, c.e), expected = literal(m, y, c.sigma, c.e);
        ASSERT_EQ(v.size(), expected.size());
        EXPECT_EQ(std::memcmp(v.data(), expected.data(), v.size() * sizeof(double)), 0)
            << "d " << c.d << " p " << c.p << " K " << c.K;
        if (c.K == 0) {
            EXPECT_EQ(v, std::vector<double>(c.Ny, 0.0));
        }
    }
    // Forty clusters over twenty distinct points: the empty ones have NaN centres, never cut off.
    std::vector<double> x = uniform(40, 0.0, 1.0, 14);
    x.insert(x.end(), x.begin(), x.end());
    const Model m = expand(x, std::vector<double>(40, 1.0), 2, 0.3, 4, 30);
    const std::vector<double> y = uniform(2 * 40, 0.0, 1.0, 15);
    const std::vector<double> v = evaluate(m, y, 0.3, 10.0);
    for (double a : v) EXPECT_TRUE(std::isnan(a));
}

TEST(GaussEvaluate, WideSigmaAndHighOrderMatchTheDirectSum) {
    for (int d : {2, 3}) {
        const int Nx = 2000;
        const std::vector<double> x = uniform(d * Nx, 0.0, 1.0, 21), w = uniform(Nx, 0.5, 1.5, 22);
        const std::vector<double> y = uniform(d * 300, 0.0, 1.0, 23);
        const double sigma = 2.0;
        const Model m = expand(x, w, d, sigma, 12, static_cast<int>(std::sqrt(Nx)));
        const double err = maxRelativeError(evaluate(m, y, sigma, 10.0), direct(x, w, y, d, sigma));
        EXPECT_LT(err, 1e-9) << "d " << d;
    }
}

// With the default order and cut-off, each source n contributes at most
//   |w(n)| (2 |u| |v|)^p / p! exp(-(|u| - |v|)^2)       (u, v: source and target from the centre,
// in units of sigma; the Taylor remainder of exp(2 u.v)), or its whole term when its cluster is cut
// off. The error of every target stays within the sum of these.
TEST(GaussEvaluate, DefaultsStayWithinTheTruncationBound) {
    const int d = 2, Nx = 3000, p = 8, K = static_cast<int>(std::sqrt(Nx));
    const double sigma = 0.15, e = 10.0;
    const std::vector<double> x = uniform(d * Nx, 0.0, 1.0, 31), w = uniform(Nx, -1.0, 2.0, 32);
    const std::vector<double> y = uniform(d * 400, -0.3, 1.3, 33);
    const Model m = expand(x, w, d, sigma, p, K);
    // The clusters as gauss_expand formed them (the centres are the same).
    std::vector<int> center_index(K), cluster_of(Nx), cluster_size(K);
    std::vector<double> xc(d * K), nearest_d2(Nx);
    Kcenter(x.data(), d, Nx, K, xc.data(), center_index.data(), cluster_of.data(), cluster_size.data(),
            nearest_d2.data());
    ASSERT_EQ(xc, m.xc);
    const std::vector<double> v = evaluate(m, y, sigma, e), exact = direct(x, w, y, d, sigma);
    const double factorial = std::tgamma(p + 1.0);
    double worst_bound = 0.0, largest = 0.0;
    for (int t = 0; t < static_cast<int>(v.size()); ++t) {
        double bound = 0.0, magnitude = 0.0;
        for (int n = 0; n < Nx; ++n) {
            const int k = cluster_of[n];
            const double ru = std::sqrt(ddist(&x[n * d], &m.xc[k * d], d)) / sigma;
            const double v2 = ddist(&y[t * d], &m.xc[k * d], d) / (sigma * sigma), rv = std::sqrt(v2);
            const double term = std::abs(w[n]) * std::exp(-ddist(&y[t * d], &x[n * d], d) / (sigma * sigma));
            magnitude += term;
            bound +=
                v2 > e ? term
                       : std::abs(w[n]) * std::pow(2 * ru * rv, p) / factorial * std::exp(-(ru - rv) * (ru - rv));
        }
        EXPECT_LE(std::abs(v[t] - exact[t]), bound + 1e-12 * magnitude) << "target " << t;
        worst_bound = std::max(worst_bound, bound);
        largest = std::max(largest, magnitude);
    }
    // The bound itself is tight enough to mean something.
    EXPECT_LT(worst_bound, 1e-2 * largest);
}

TEST(GaussEvaluate, CutOff) {
    const std::vector<double> x = uniform(2 * 50, 0.0, 1.0, 41), w(50, 1.0);
    const Model m = expand(x, w, 2, 0.2, 8, 7);
    // Far from every centre (squared scaled distance above e): exactly zero.
    EXPECT_EQ(evaluate(m, {10.0, 10.0, -3.0, 0.5}, 0.2, 10.0), (std::vector<double>{0.0, 0.0}));
    // e = 0 keeps only a centre that coincides with the target: its constant coefficient.
    const std::vector<double> at_centre = {m.xc[2 * 3], m.xc[2 * 3 + 1]};
    EXPECT_EQ(evaluate(m, at_centre, 0.2, 0.0), (std::vector<double>{m.A_k[3 * m.pd]}));
    EXPECT_EQ(evaluate(m, {m.xc[0] + 1e-9, m.xc[1]}, 0.2, 0.0), (std::vector<double>{0.0}));
}

TEST(GaussEvaluate, RefusesAHeightWithoutOrder) {
    const double y[2] = {0, 0}, xc[2] = {0, 0}, A_k[1] = {1};
    double v[1] = {-7.0}, scaled_diff[2], monomials[1];
    int first_term[3];
    EXPECT_FALSE(gauss_evaluate(y, xc, A_k, 1, 1, 2, 1.0, 10.0, 1, v, scaled_diff, monomials, first_term));
    EXPECT_EQ(v[0], -7.0);
}

}  // namespace
