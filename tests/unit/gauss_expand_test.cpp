/*
 * Pins the building blocks of the Gaussian expansion one by one, then the expansion that combines
 * them. termExponents replays the shared term walk into a list of exponent vectors, and the
 * coefficient tests use that list to know which monomial sits at which index. The kcenter and
 * expand helpers size the buffers the library routines write to and return the results by value.
 * Outputs are prefilled with -7 or -1 where an entry left unwritten, or a write past the end, has
 * to show up.
 */
#include "gauss_expand.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "fgt_terms.hpp"

namespace {

using Exponents = std::vector<std::vector<int>>;

// The exponent vectors of every term, in the order the shared walk produces them.
Exponents termExponents(int d, int p) {
    // The walk does not report the constant term, so the list starts with it and the first
    // callback must arrive with t = 1.
    Exponents alpha(1, std::vector<int>(d, 0));
    std::vector<int> first_term(d + 1, -1);
    const int count = for_each_term(d, p, first_term.data(), [&](int t, int src, int j) {
        EXPECT_EQ(t, static_cast<int>(alpha.size()));
        // A term is built from an earlier one, so its source must already be in the list when it
        // is copied.
        EXPECT_LT(src, t);
        alpha.push_back(alpha[src]);
        // Raising one exponent of the source gives the new term: {1, 0} with j = 1 becomes {1, 1}.
        ++alpha.back()[j];
    });
    // The returned count includes the constant term, although no callback was made for it.
    EXPECT_EQ(count, static_cast<int>(alpha.size()));
    return alpha;
}

int degree(const std::vector<int>& a) {
    int g = 0;
    for (int e : a) g += e;
    return g;
}

TEST(TermOrder, TwoVariablesFourthOrder) {
    // Order 4 means degrees 0 to 3, which for two variables gives nchoosek(5, 2) = 10 terms.
    const Exponents expected = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}, {3, 0}, {2, 1}, {1, 2}, {0, 3}};
    EXPECT_EQ(termExponents(2, 4), expected);
}

// Every monomial of degree below p exactly once, by degree, and within a degree in decreasing
// lexicographic order of the exponents.
TEST(TermOrder, GradedDecreasingLexicographic) {
    // The last two cases are the edge: order 0 still yields the constant term, as order 1 does,
    // and nchoosek(2, 3) = 1 agrees with that.
    const int cases[][2] = {{1, 6}, {2, 8}, {3, 5}, {4, 4}, {6, 3}, {3, 1}, {3, 0}};
    for (const auto& c : cases) {
        const int d = c[0], p = c[1];
        const Exponents alpha = termExponents(d, p);
        ASSERT_EQ(static_cast<int>(alpha.size()), nchoosek(p + d - 1, d)) << d << " " << p;
        for (std::size_t t = 0; t < alpha.size(); ++t) EXPECT_LT(degree(alpha[t]), p < 1 ? 1 : p);
        for (std::size_t t = 1; t < alpha.size(); ++t) {
            const int g0 = degree(alpha[t - 1]), g1 = degree(alpha[t]);
            // Vector comparison is lexicographic and strict here, so no term can repeat. Together
            // with the count checked above, this shows that no monomial is missing.
            EXPECT_TRUE(g1 == g0 + 1 || (g1 == g0 && alpha[t - 1] > alpha[t]))
                << "d " << d << " p " << p << " term " << t;
        }
    }
}

TEST(ComputeCk, TwoToTheDegreeOverFactorials) {
    const int d = 3, p = 7;
    const Exponents alpha = termExponents(d, p);
    const int pd = static_cast<int>(alpha.size());
    // One entry more than there are terms serves as a guard; it must still hold its fill value at
    // the end.
    std::vector<double> C_k(pd + 1, -7.0);
    std::vector<int> first_term(d + 1, -1), lead_exponent(pd + 1, -1);
    Compute_C_k(d, p, C_k.data(), first_term.data(), lead_exponent.data());
    for (int t = 0; t < pd; ++t) {
        double expected = std::pow(2.0, degree(alpha[t]));
        int lead = 0;
        for (int i = 0; i < d; ++i) {
            expected /= std::tgamma(alpha[t][i] + 1.0);
            // The lead exponent is the first nonzero one, or 0 for the constant term. For {0, 2,
            // 1} it is 2, and the coefficient is 2^3 / (2! 1!) = 4.
            if (lead == 0) lead = alpha[t][i];
        }
        // The tolerance is relative and just under two machine epsilons, so it leaves room for
        // only a few roundings.
        EXPECT_NEAR(C_k[t], expected, 4e-16 * expected) << "term " << t;
        EXPECT_EQ(lead_exponent[t], lead) << "term " << t;
    }
    // The walk array needs d + 1 entries, because the slot after the last variable receives the
    // largest int.
    EXPECT_EQ(first_term[d], 0x7FFFFFFF);
    EXPECT_EQ(C_k[pd], -7.0);
    EXPECT_EQ(lead_exponent[pd], -1);
}

TEST(ComputeCk, OrderOneIsTheConstantAlone) {
    std::vector<double> C_k(2, -7.0);
    std::vector<int> first_term(3, -1), lead_exponent(2, -1);
    Compute_C_k(2, 1, C_k.data(), first_term.data(), lead_exponent.data());
    EXPECT_EQ(C_k, (std::vector<double>{1.0, -7.0}));
    EXPECT_EQ(lead_exponent, (std::vector<int>{0, -1}));
    EXPECT_EQ(first_term, (std::vector<int>{0, 0, 0x7FFFFFFF}));
}

TEST(Nchoosek, ExactWithoutWrapping) {
    // A k above n, or a negative n, gives 1 rather than 0, and -1 marks a result too large for
    // int. The limit falls between 65536 and 65537 for k = 2: 2147450880 fits, 2147516416 does
    // not.
    const int cases[][3] = {
        {9, 2, 36},
        {10, 3, 120},
        {16, 9, 11440},
        {7, 7, 1},
        {5, 0, 1},
        {3, 5, 1},
        {-2, 3, 1},
        {1, 1, 1},
        {65536, 2, 2147450880},
        {33, 16, 1166803110},  // the last step's int product would wrap
        {34, 17, -1},          // 2333606220 does not fit
        {65537, 2, -1},
        {INT_MAX, 1, INT_MAX},
        {INT_MAX, 2, -1},
        {INT_MAX, INT_MAX, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(nchoosek(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST(Ddist, SquaredDistance) {
    const double a[] = {1, 2, 3}, b[] = {4, 6, 3};
    EXPECT_EQ(ddist(a, b, 3), 25.0);
    EXPECT_EQ(ddist(a, b, 1), 9.0);
    EXPECT_EQ(ddist(a, b, 0), 0.0);
}

TEST(Idmax, FirstLargest) {
    const double v[] = {3, 7, 7, 1}, negative[] = {-5, -2};
    EXPECT_EQ(idmax(v, 4), 1);
    // The index counts from the pointer passed in, so the 7 at v[2] is reported as 0.
    EXPECT_EQ(idmax(v + 2, 2), 0);
    EXPECT_EQ(idmax(v, 0), 0);
    // The result is 0 here even though the larger value, -2, is at index 1; an empty array gives 0
    // as well.
    EXPECT_EQ(idmax(negative, 2), 0);
}

struct Clusters {
    std::vector<double> xc, nearest_d2;
    std::vector<int> center_index, cluster_of, cluster_size;
};

Clusters kcenter(const std::vector<double>& x, int d, int Nx, int K) {
    Clusters c;
    c.xc.assign(static_cast<std::size_t>(d) * K, -7.0);
    c.nearest_d2.assign(Nx, -7.0);
    c.center_index.assign(K, -1);
    c.cluster_of.assign(Nx, -1);
    c.cluster_size.assign(K, -1);
    Kcenter(x.data(), d, Nx, K, c.xc.data(), c.center_index.data(), c.cluster_of.data(), c.cluster_size.data(),
            c.nearest_d2.data());
    return c;
}

TEST(Kcenter, PointsAtZeroOneAndTen) {
    // The first seed is the point at index 1. Squared distances from it are 1, 0 and 81, so index
    // 2 becomes the second seed.
    const Clusters c = kcenter({0, 1, 10}, 1, 3, 2);
    EXPECT_EQ(c.center_index, (std::vector<int>{1, 2}));
    EXPECT_EQ(c.cluster_of, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(c.cluster_size, (std::vector<int>{2, 1}));
    EXPECT_EQ(c.xc, (std::vector<double>{0.5, 10}));
    // These distances are measured to the seeds, not to the final means: the point at 0 is 1 from
    // its seed but 0.25 from the centre at 0.5.
    EXPECT_EQ(c.nearest_d2, (std::vector<double>{1, 0, 0}));
}

TEST(Kcenter, TiesGoToTheEarlierSeed) {
    // Seeds: the point at 4, then the one at 0; the point at 2 is as far from both.
    const Clusters c = kcenter({0, 4, 2}, 1, 3, 2);
    EXPECT_EQ(c.center_index, (std::vector<int>{1, 0}));
    EXPECT_EQ(c.cluster_of, (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(c.xc, (std::vector<double>{3, 0}));
}

TEST(Kcenter, SeedsInTwoDimensions) {
    // Columns (0,0), (1,0), (0,3), (5,5), (1,1): seeds (1,0), then (5,5), then (0,3).
    const Clusters c = kcenter({0, 0, 1, 0, 0, 3, 5, 5, 1, 1}, 2, 5, 3);
    // From (1,0) the squared distances are 1, 0, 10, 41 and 1, which picks (5,5). The point (0,3)
    // is 29 from that seed and keeps its 10, now the largest.
    EXPECT_EQ(c.center_index, (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(c.cluster_of, (std::vector<int>{0, 0, 2, 1, 0}));
    EXPECT_EQ(c.cluster_size, (std::vector<int>{3, 1, 1}));
    EXPECT_EQ(c.xc, (std::vector<double>{2.0 / 3, 1.0 / 3, 5, 5, 0, 3}));
}

TEST(Kcenter, LonePointReadsNothingBeyondIt) {
    // A NaN just past the point would reach nearest_d2 if it were read as the first seed.
    const std::vector<double> x = {3, -2, NAN, NAN};
    // With a single point the first seed has to be index 0, since index 1 would lie outside the
    // data.
    const Clusters c = kcenter(x, 2, 1, 1);
    EXPECT_EQ(c.center_index, (std::vector<int>{0}));
    EXPECT_EQ(c.nearest_d2, (std::vector<double>{0}));
    EXPECT_EQ(c.cluster_of, (std::vector<int>{0}));
    EXPECT_EQ(c.xc, (std::vector<double>{3, -2}));
}

// Both arrays are stored cluster by cluster: cluster k has its centre at xc[k * d] and its pd
// coefficients from A_k[k * pd].
struct Model {
    int pd = 0;
    std::vector<double> xc, A_k;
    std::vector<int> cluster_of, cluster_size;
};

Model expand(const std::vector<double>& x, const std::vector<double>& w, double sigma, int p, int K, int d,
             int Nx) {
    Model m;
    m.pd = nchoosek(p + d - 1, d);
    m.xc.assign(static_cast<std::size_t>(d) * K, -7.0);
    m.A_k.assign(static_cast<std::size_t>(m.pd) * K, -7.0);
    m.cluster_of.assign(Nx, -1);
    m.cluster_size.assign(K, -1);
    std::vector<int> center_index(K), first_term(d + 1), lead_exponent(m.pd);
    std::vector<double> nearest_d2(Nx), C_k(m.pd), scaled_diff(d), monomials(m.pd);
    gauss_expand(x.data(), w.data(), sigma, p, K, m.xc.data(), m.A_k.data(), d, Nx, center_index.data(),
                 m.cluster_of.data(), m.cluster_size.data(), nearest_d2.data(), C_k.data(), first_term.data(),
                 lead_exponent.data(), scaled_diff.data(), monomials.data(), m.pd);
    return m;
}

TEST(GaussExpand, EmptyClustersHaveNaNCentresAndZeroCoefficients) {
    // Two distinct points for three clusters: the third seed repeats a point and gets none.
    const Model m = expand({0, 0, 1}, {1, 1, 1}, 1.0, 3, 3, 1, 3);
    EXPECT_EQ(m.cluster_size, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(m.xc[0], 0.0);
    EXPECT_EQ(m.xc[1], 1.0);
    // NaN compares unequal to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(m.xc[2]));
    ASSERT_EQ(m.pd, 3);
    // Cluster 2 starts at 2 * 3 = 6. Its entries must be written as zeros, not left at the fill
    // value.
    EXPECT_EQ(std::vector<double>(m.A_k.begin() + 6, m.A_k.end()), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(m.A_k[0], 2.0);  // two unit weights at the centre: exp(0) each, higher terms zero
    EXPECT_EQ(m.A_k[1], 0.0);
}

// A_k(alpha, k) = 2^|alpha| / alpha! * sum over cluster k of w exp(-|u|^2) u^alpha, u = (x - xc) / sigma,
// evaluated term by term with pow.
TEST(GaussExpand, CoefficientsFollowTheirDefinition) {
    const int d = 3, Nx = 60, K = 4;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(d * Nx), w(Nx);
    for (double& v : x) v = u(rng);
    for (double& v : w) v = u(rng);
    // These orders give 1, 4 and 35 terms in three variables.
    for (int p : {1, 2, 5}) {
        const double sigma = 0.7;
        const Model m = expand(x, w, sigma, p, K, d, Nx);
        const Exponents alpha = termExponents(d, p);
        ASSERT_EQ(static_cast<int>(alpha.size()), m.pd);
        std::vector<double> expected(static_cast<std::size_t>(m.pd) * K, 0.0);
        for (int n = 0; n < Nx; ++n) {
            // Assignments and centres are taken from the result under test, so only the
            // coefficients are judged here; the Kcenter tests cover the clustering.
            const int k = m.cluster_of[n];
            double s = 0.0, diff[d];
            for (int i = 0; i < d; ++i) {
                diff[i] = (x[n * d + i] - m.xc[k * d + i]) / sigma;
                s += diff[i] * diff[i];
            }
            for (int t = 0; t < m.pd; ++t) {
                double term = w[n] * std::exp(-s) * std::pow(2.0, degree(alpha[t]));
                // A zero exponent contributes a factor of 1, as pow(x, 0) and tgamma(1) are both
                // 1.
                for (int i = 0; i < d; ++i)
                    term *= std::pow(diff[i], alpha[t][i]) / std::tgamma(alpha[t][i] + 1.0);
                expected[k * m.pd + t] += term;
            }
        }
        // Weights and coordinates have both signs, so a sum may cancel to almost nothing. The
        // tolerance therefore follows the largest coefficient, not the entry being compared.
        double scale = 0.0;
        for (double v : expected) scale = std::max(scale, std::abs(v));
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(m.A_k[i], expected[i], 1e-13 * scale) << "p " << p << " entry " << i;
    }
}

TEST(GaussExpand, OneClusterIsCentredOnThePlainMean) {
    // The unequal weights tell the two means apart: a weighted mean would have 4 / 12 as its first
    // coordinate, the plain one has 4 / 3.
    const std::vector<double> x = {0, 0, 4, 0, 0, 8}, w = {10, 1, 1};
    const Model m = expand(x, w, 2.0, 4, 1, 2, 3);
    EXPECT_EQ(m.xc, (std::vector<double>{4.0 / 3, 8.0 / 3}));
}

}  // namespace
