#include "gauss_evaluate.hpp"

#include <cmath>
#include <cstddef>

#include "fgt_terms.hpp"

namespace {

// Targets are evaluated in blocks, cluster by cluster, so that the sums of the targets near one
// cluster advance side by side in vector registers instead of each waiting on its own chain of
// additions; each term is added as soon as it is made, since terms are made in ascending order.
// Every target still sees the same operations in the same order (clusters ascending, terms
// ascending), so the result is bit for bit that of one target at a time. The block lives on the
// stack (about 56 KiB): its width shrinks as the terms grow, and models too large for a useful block
// take the one-target-at-a-time path through the caller's scratch.
constexpr int kBlockWidth = 64;     // targets per block, at most
constexpr int kBlockValues = 4096;  // term values per block (32 KiB)
constexpr int kBlockDims = 16;
constexpr int kMinBlockWidth = 8;
constexpr int kLanes = 4;  // block widths are whole multiples of the widest vector

void evaluate_one_by_one(const double* y, const double* xc, const double* A_k, int Ny, int K, int d, double r,
                         double e, int p, int pd, double* v, double* scaled_diff, double* monomials,
                         int* first_term) {
    const std::size_t D = static_cast<std::size_t>(d), PD = static_cast<std::size_t>(pd);
    for (int m = 0; m < Ny; ++m) {
        const double* ym = y + m * D;
        double sum = 0.0;
        for (int k = 0; k < K; ++k) {
            const double* c = xc + k * D;
            double s = 0.0;
            for (int i = 0; i < d; ++i) {
                scaled_diff[i] = (ym[i] - c[i]) * r;
                s = s + scaled_diff[i] * scaled_diff[i];
            }
            // Compared as is: a NaN distance (a centre of an empty cluster) is not cut off.
            if (s > e) continue;
            monomials[0] = std::exp(-s);
            for_each_term(d, p, first_term,
                          [&](int t, int src, int j) { monomials[t] = monomials[src] * scaled_diff[j]; });
            const double* a = A_k + k * PD;
            for (int j = 0; j < pd; ++j) sum = sum + a[j] * monomials[j];
        }
        v[m] = sum;
    }
}

void evaluate_in_blocks(const double* y, const double* xc, const double* A_k, int Ny, int K, int d, double r,
                        double e, int p, int pd, int width, double* v, int* first_term) {
    const std::size_t D = static_cast<std::size_t>(d), PD = static_cast<std::size_t>(pd);
    double target[kBlockDims][kBlockWidth];  // the block's targets, one row per coordinate
    double all_diff[kBlockDims][kBlockWidth];
    double all_s[kBlockWidth];
    double sum[kBlockWidth];
    int near[kBlockWidth];                 // the targets of the block within the cut-off
    double diff[kBlockDims][kBlockWidth];  // their scaled differences
    double s[kBlockWidth];
    double acc[kBlockWidth];
    double mono[kBlockValues];  // their term values, `width` per term
    for (int m0 = 0; m0 < Ny; m0 += width) {
        const int count = Ny - m0 < width ? Ny - m0 : width;
        for (int t = 0; t < count; ++t) {
            for (int i = 0; i < d; ++i) target[i][t] = y[(m0 + t) * D + i];
            sum[t] = 0.0;
        }
        for (int k = 0; k < K; ++k) {
            const double* c = xc + k * D;
            for (int t = 0; t < count; ++t) all_s[t] = 0.0;
            for (int i = 0; i < d; ++i) {
                const double ci = c[i];
                for (int t = 0; t < count; ++t) {
                    const double u = (target[i][t] - ci) * r;
                    all_diff[i][t] = u;
                    all_s[t] = all_s[t] + u * u;
                }
            }
            // Compared as is: a NaN distance (a centre of an empty cluster) is not cut off.
            int n = 0;
            for (int t = 0; t < count; ++t) {
                near[n] = t;
                n += all_s[t] > e ? 0 : 1;
            }
            if (n == 0) continue;
            // Whole vectors only: lanes past n carry zeros and are dropped. A partial tail would be
            // stored in pieces and then loaded whole by the next term, which stalls the loads.
            const int lanes = (n + kLanes - 1) / kLanes * kLanes;
            for (int q = 0; q < lanes; ++q) {
                const bool used = q < n;
                s[q] = used ? all_s[near[q]] : 0.0;
                acc[q] = used ? sum[near[q]] : 0.0;
                for (int i = 0; i < d; ++i) diff[i][q] = used ? all_diff[i][near[q]] : 0.0;
            }
            const double* a = A_k + k * PD;
            for (int q = 0; q < lanes; ++q) {
                mono[q] = std::exp(-s[q]);
                acc[q] = acc[q] + a[0] * mono[q];
            }
            for_each_term(d, p, first_term, [&](int t, int src, int j) {
                double* to = mono + t * width;
                const double* from = mono + src * width;
                const double at = a[t];
                for (int q = 0; q < lanes; ++q) {
                    to[q] = from[q] * diff[j][q];
                    acc[q] = acc[q] + at * to[q];
                }
            });
            for (int q = 0; q < n; ++q) sum[near[q]] = acc[q];
        }
        for (int t = 0; t < count; ++t) v[m0 + t] = sum[t];
    }
}

}  // namespace

bool gauss_evaluate(const double* y, const double* xc, const double* A_k, int Ny, int K, int d, double sigma,
                    double e, int pd, double* v, double* scaled_diff, double* monomials, int* first_term) {
    const double r = 1.0 / sigma;
    const int p = invnchoosek(d, pd);
    if (p == 0) return false;
    int width = kBlockValues / pd < kBlockWidth ? kBlockValues / pd : kBlockWidth;
    width -= width % kLanes;
    if (width >= kMinBlockWidth && d <= kBlockDims)
        evaluate_in_blocks(y, xc, A_k, Ny, K, d, r, e, p, pd, width, v, first_term);
    else evaluate_one_by_one(y, xc, A_k, Ny, K, d, r, e, p, pd, v, scaled_diff, monomials, first_term);
    return true;
}

int invnchoosek(int d, int pd) {
    // Without variables every order has the single constant term; with one, pd = p.
    if (d <= 0) return pd == 1 ? 2 : 0;
    if (d == 1) return pd >= 2 ? pd : 0;
    // b = nchoosek(p + d - 1, d) = (p + d - 1)! / ((p - 1)! d!), stepped by the exact
    // b(p + 1) = b(p) (p + d) / p. It grows at least as p^2 / 2, so p stays below 2^17, and
    // b < pd <= INT_MAX before each step keeps the product below 2^63.
    const unsigned long long target = static_cast<unsigned long long>(pd < 0 ? 0 : pd);
    unsigned long long b = static_cast<unsigned long long>(d) + 1;
    int p = 2;
    while (b < target) {
        b = b * (static_cast<unsigned long long>(p) + d) / static_cast<unsigned long long>(p);
        ++p;
    }
    return b == target ? p : 0;
}
