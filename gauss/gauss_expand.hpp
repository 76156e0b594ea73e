// Fast Gauss transform, model building: farthest-point clustering of the sources and one truncated
// Taylor expansion per cluster, so that gauss_evaluate can approximate
//   v(y) = sum_n w(n) exp(-|y - x(n)|^2 / sigma^2).
// Points are columns of column-major d-by-N double matrices. Every array is supplied by the caller;
// nothing is allocated here.
#ifndef QUOR_GAUSS_GAUSS_EXPAND_HPP
#define QUOR_GAUSS_GAUSS_EXPAND_HPP

// Clusters, centres and coefficients of the model: Kcenter, then Compute_C_k, then Compute_A_k.
// xc is d-by-K, A_k is pd-by-K with pd = nchoosek(p + d - 1, d). Scratch sizes: center_index and
// cluster_size K ints, cluster_of Nx ints, nearest_d2 Nx doubles, C_k pd doubles, first_term d + 1
// ints, lead_exponent pd ints, scaled_diff d doubles, monomials pd doubles. Does nothing when K < 1.
void gauss_expand(const double* x, const double* w, double sigma, int p, int K, double* xc, double* A_k, int d,
                  int Nx, int* center_index, int* cluster_of, int* cluster_size, double* nearest_d2, double* C_k,
                  int* first_term, int* lead_exponent, double* scaled_diff, double* monomials, int pd);

// Farthest-point clustering into K >= 1 clusters. The first seed is point 1 (point 0 when it is the
// only one); each further seed is the point farthest from all seeds so far, and every point belongs
// to its nearest seed (the earlier one on a tie). xc receives the mean of each cluster's points, NaN
// for a cluster that got none.
void Kcenter(const double* x, int d, int Nx, int K, double* xc, int* center_index, int* cluster_of,
             int* cluster_size, double* nearest_d2);

// C_k[j] = 2^|alpha| / alpha! for every term j; lead_exponent[j] is the exponent of its leading
// variable. first_term holds d + 1 ints.
void Compute_C_k(int d, int p, double* C_k, int* first_term, int* lead_exponent);

// A_k(alpha, k) = C_k(alpha) * sum over the points n of cluster k of
//   w(n) exp(-|x(n) - xc(k)|^2 / sigma^2) ((x(n) - xc(k)) / sigma)^alpha.
void Compute_A_k(const double* x, const double* w, const double* xc, const double* C_k, int d, int Nx,
                 double sigma, int p, int K, int pd, double* A_k, const int* cluster_of, double* scaled_diff,
                 double* monomials, int* first_term);

// The binomial coefficient, 1 when min(k, n - k) <= 0 (so an order p <= 1 has pd = 1 term), and -1
// when it does not fit an int. Intermediate products never wrap.
int nchoosek(int n, int k);

// Squared Euclidean distance of two d-vectors, summed in index order. Inline: the clustering calls
// it K times per point.
inline double ddist(const double* a, const double* b, int d) {
    double s = 0.0;
    for (int i = 0; i < d; ++i) {
        const double t = a[i] - b[i];
        s = s + t * t;
    }
    return s;
}

// Index of the largest entry of v[0 .. n), the first on a tie; 0 when n <= 0 or no entry exceeds -1
// (squared distances always do).
int idmax(const double* v, int n);

#endif
