#include "gauss_expand.hpp"

#include <climits>
#include <cmath>
#include <cstddef>

#include "fgt_terms.hpp"

namespace {

// Offsets into the column-major matrices, computed in size_t so that no int product can wrap.
inline std::size_t at(int column, int height) {
    return static_cast<std::size_t>(column) * static_cast<std::size_t>(height);
}

}  // namespace

void gauss_expand(const double* x, const double* w, double sigma, int p, int K, double* xc, double* A_k, int d,
                  int Nx, int* center_index, int* cluster_of, int* cluster_size, double* nearest_d2, double* C_k,
                  int* first_term, int* lead_exponent, double* scaled_diff, double* monomials, int pd) {
    if (K < 1) return;
    Kcenter(x, d, Nx, K, xc, center_index, cluster_of, cluster_size, nearest_d2);
    Compute_C_k(d, p, C_k, first_term, lead_exponent);
    Compute_A_k(x, w, xc, C_k, d, Nx, sigma, p, K, pd, A_k, cluster_of, scaled_diff, monomials, first_term);
}

void Kcenter(const double* x, int d, int Nx, int K, double* xc, int* center_index, int* cluster_of,
             int* cluster_size, double* nearest_d2) {
    if (Nx > 0 && K > 0) {
        // The first seed is the second point; a lone point has no second one and seeds its cluster.
        const int first = Nx > 1 ? 1 : 0;
        center_index[0] = first;
        // Each next seed is idmax(nearest_d2, Nx), found while nearest_d2 is written rather than in
        // a pass of its own: the same scan order and the same strict comparison from -1.
        int farthest = 0;
        double top = -1.0;
        const double* seed = x + at(first, d);
        for (int j = 0; j < Nx; ++j) {
            const double t = j == first ? 0.0 : ddist(x + at(j, d), seed, d);
            nearest_d2[j] = t;
            cluster_of[j] = 0;
            if (t > top) {
                farthest = j;
                top = t;
            }
        }
        for (int i = 1; i < K; ++i) {
            const int c = farthest;
            center_index[i] = c;
            seed = x + at(c, d);
            farthest = 0;
            top = -1.0;
            for (int j = 0; j < Nx; ++j) {
                const double t = j == c ? 0.0 : ddist(x + at(j, d), seed, d);
                double nearest = nearest_d2[j];
                if (nearest > t) {
                    nearest = t;
                    nearest_d2[j] = t;
                    cluster_of[j] = i;
                }
                if (nearest > top) {
                    farthest = j;
                    top = nearest;
                }
            }
        }
    }

    for (int k = 0; k < K; ++k) cluster_size[k] = 0;
    for (std::size_t i = 0; i < at(K, d); ++i) xc[i] = 0.0;
    for (int j = 0; j < Nx; ++j) {
        const int k = cluster_of[j];
        ++cluster_size[k];
        double* c = xc + at(k, d);
        const double* xj = x + at(j, d);
        for (int i = 0; i < d; ++i) c[i] += xj[i];
    }
    for (int k = 0; k < K; ++k) {
        // An empty cluster gets 0 * (1 / 0): NaN coordinates.
        const double f = 1.0 / cluster_size[k];
        double* c = xc + at(k, d);
        for (int i = 0; i < d; ++i) c[i] *= f;
    }
}

void Compute_C_k(int d, int p, double* C_k, int* first_term, int* lead_exponent) {
    for (int j = 0; j < d; ++j) first_term[j] = 0;
    first_term[d] = 0x7FFFFFFF;  // variable d never leads: every term reaching u(d-1) keeps its lead
    lead_exponent[0] = 0;
    C_k[0] = 1.0;
    if (p <= 1) return;
    // Before variable j is processed, first_term[j + 1] still marks where the previous degree's
    // terms led by u(j + 1) begin, so the terms before it are led by u(j) (or are the constant).
    for_each_term(d, p, first_term, [&](int t, int m, int j) {
        lead_exponent[t] = m < first_term[j + 1] ? lead_exponent[m] + 1 : 1;
        C_k[t] = 2 * C_k[m] / lead_exponent[t];
    });
}

void Compute_A_k(const double* x, const double* w, const double* xc, const double* C_k, int d, int Nx,
                 double sigma, int p, int K, int pd, double* A_k, const int* cluster_of, double* scaled_diff,
                 double* monomials, int* first_term) {
    for (std::size_t i = 0; i < at(K, pd); ++i) A_k[i] = 0.0;
    const double r = 1.0 / sigma;
    for (int n = 0; n < Nx; ++n) {
        const int k = cluster_of[n];
        const double* xn = x + at(n, d);
        const double* c = xc + at(k, d);
        double s = 0.0;
        for (int i = 0; i < d; ++i) {
            scaled_diff[i] = (xn[i] - c[i]) * r;
            s = s + scaled_diff[i] * scaled_diff[i];
        }
        monomials[0] = std::exp(-s);
        for_each_term(d, p, first_term,
                      [&](int t, int m, int j) { monomials[t] = monomials[m] * scaled_diff[j]; });
        double* a = A_k + at(k, pd);
        const double wn = w[n];
        for (int j = 0; j < pd; ++j) a[j] += wn * monomials[j];
    }
    // The constant factors once per cluster rather than once per point.
    for (int k = 0; k < K; ++k) {
        double* a = A_k + at(k, pd);
        for (int j = 0; j < pd; ++j) a[j] *= C_k[j];
    }
}

int nchoosek(int n, int k) {
    long long lo = k, hi = static_cast<long long>(n) - k;
    if (hi < lo) {
        const long long t = lo;
        lo = hi;
        hi = t;
    }
    if (lo <= 0) return 1;
    // r runs through C(hi + i, i), which never decreases: once it passes INT_MAX so does the result.
    // r <= INT_MAX and hi < 2^32 keep every product below 2^63.
    unsigned long long r = 1;
    for (long long i = 1; i <= lo; ++i) {
        ++hi;
        r = r * static_cast<unsigned long long>(hi) / static_cast<unsigned long long>(i);
        if (r > static_cast<unsigned long long>(INT_MAX)) return -1;
    }
    return static_cast<int>(r);
}

int idmax(const double* v, int n) {
    int best = 0;
    double top = -1.0;
    for (int i = 0; i < n; ++i) {
        if (v[i] > top) {
            best = i;
            top = v[i];
        }
    }
    return best;
}
