// The one source of the E-step kernels (estep_kernels.hpp), included by estep_kernels_baseline.cpp,
// estep_kernels_avx2.cpp and estep_kernels_avx512.cpp, each compiled with its own instruction set,
// which define QUOR_REG_KERNELS (the name of the function that offers them) and, when compiled
// with that instruction set, QUOR_REG_KERNELS_BUILT. Everything here has internal linkage and calls
// only functions that are inlined (vexp) or built in: an inline function shared by the builds would
// be merged by the linker into one copy of one instruction set.
#include <cstddef>

#include "estep_kernels.hpp"
#include "vexp.hpp"

namespace {

using Quor::Reg::vexpFlush;
using Quor::Reg::detail::EstepKernels;
using Quor::Reg::detail::kLanes;
using Quor::Reg::detail::Run;

// Exponents are formed and exponentiated a block at a time: loops over an array that vectorise.
constexpr std::ptrdiff_t kBlock = 256;

// Rows of X taken together: they share the loads of the points they are paired with.
constexpr int kRows = 4;

// d2 = sum over d of (x[d] - p[d][i])^2 in increasing d, starting from 0 (as mixture_estep sums it),
// D fixed at compile time.
template <int D>
struct Distance {
    double x[D];
    const double* p[D];
    Distance(const double* x_, const double* const* p_) {
        for (int d = 0; d < D; ++d) {
            x[d] = x_[d];
            p[d] = p_[d];
        }
    }
    double operator()(std::ptrdiff_t i) const {
        double s = 0.0;
        for (int d = 0; d < D; ++d) {
            const double e = x[d] - p[d][i];
            s = s + e * e;
        }
        return s;
    }
};

// Any dimension: d2 of sources [first, first + n) summed coordinate by coordinate into s[0..n).
void blockDistances(int dims, const double* x, const double* const* p, std::ptrdiff_t first, std::ptrdiff_t n,
                    double* s) {
    for (std::ptrdiff_t i = 0; i < n; ++i) s[i] = 0.0;
    for (int d = 0; d < dims; ++d) {
        const double xd = x[d];
        const double* pd = p[d] + first;
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            const double e = xd - pd[i];
            s[i] = s[i] + e * e;
        }
    }
}

// The exponents (d2 - q) c - t of x with sources [first, first + n) into a[0..n); D = 0 for any
// dimension (dims).
template <int D>
void exponents(int dims, const double* x, const double* const* p, std::ptrdiff_t first, std::ptrdiff_t n, double q,
               double c, double t, double* a) {
    if constexpr (D > 0) {
        const Distance<D> dist(x, p);
        for (std::ptrdiff_t i = 0; i < n; ++i) a[i] = (dist(first + i) - q) * c - t;
    } else {
        blockDistances(dims, x, p, first, n, a);
        for (std::ptrdiff_t i = 0; i < n; ++i) a[i] = (a[i] - q) * c - t;
    }
}

// Apart from the exponents: a loop that exponentiates alone runs faster than one that also forms
// the distances.
void exponentiate(double* a, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) a[i] = vexpFlush(a[i]);
}

// A piece of a run that lies in one block: points [first, first + n) at a[at..at + n).
struct Piece {
    std::ptrdiff_t first, n, at;
};

// Walks the runs in blocks of kBlock points (the last one shorter): fill(first, n, at) for every
// piece, then use(pieces, count, size) for every block. Short runs (the cells of a grid) share a
// block, so that the exponentials run over full vectors.
template <class Fill, class Use>
void forEachBlock(const Run* runs, int nruns, Fill&& fill, Use&& use) {
    Piece piece[kBlock];
    int pieces = 0;
    std::ptrdiff_t at = 0;
    for (int r = 0; r < nruns; ++r) {
        for (std::ptrdiff_t i = runs[r].first; i < runs[r].last;) {
            const std::ptrdiff_t n = runs[r].last - i < kBlock - at ? runs[r].last - i : kBlock - at;
            piece[pieces++] = Piece{i, n, at};
            fill(i, n, at);
            at += n;
            i += n;
            if (at == kBlock) {
                use(piece, pieces, at);
                pieces = 0;
                at = 0;
            }
        }
    }
    if (at > 0) use(piece, pieces, at);
}

// Rows r < R of x (R by D, row after row), each with its q[r] and t[r] and its lanes
// lane[r kLanes ..], against the moving points of the runs taken as one sequence: point j of it
// goes to lane j % kLanes.
template <int D, int R>
void reduceRows(int dims, const double* x, const double* q, const double* t, double c, const double* const* p,
                const Run* runs, int nruns, double* lane) {
    double e[R][kBlock], acc[R][kLanes];
    for (int r = 0; r < R; ++r)
        for (int l = 0; l < kLanes; ++l) acc[r][l] = lane[r * kLanes + l];
    forEachBlock(
        runs, nruns,
        [&](std::ptrdiff_t first, std::ptrdiff_t n, std::ptrdiff_t at) {
            for (int r = 0; r < R; ++r) exponents<D>(dims, x + r * dims, p, first, n, q[r], c, t[r], e[r] + at);
        },
        [&](const Piece*, int, std::ptrdiff_t n) {
            for (int r = 0; r < R; ++r) {
                exponentiate(e[r], n);
                std::ptrdiff_t i = 0;
                for (; i + kLanes <= n; i += kLanes)
                    for (int l = 0; l < kLanes; ++l) acc[r][l] = acc[r][l] + e[r][i + l];
                for (int l = 0; l < kLanes && i + l < n; ++l) acc[r][l] = acc[r][l] + e[r][i + l];
            }
        });
    for (int r = 0; r < R; ++r)
        for (int l = 0; l < kLanes; ++l) lane[r * kLanes + l] = acc[r][l];
}

// Rows r < R of x (R by D, row after row), each with its q[r] and t[r], added into the sums of the
// moving points of the runs one row after the other: the same operations as R calls with one row
// each.
template <int D, int R>
void scatterRows(int dims, const double* x, const double* q, const double* t, double c, const double* const* p,
                 const Run* runs, int nruns, double* P1, double* const* PX) {
    double e[R][kBlock];
    forEachBlock(
        runs, nruns,
        [&](std::ptrdiff_t first, std::ptrdiff_t n, std::ptrdiff_t at) {
            for (int r = 0; r < R; ++r) exponents<D>(dims, x + r * dims, p, first, n, q[r], c, t[r], e[r] + at);
        },
        [&](const Piece* piece, int pieces, std::ptrdiff_t n) {
            for (int r = 0; r < R; ++r) exponentiate(e[r], n);
            for (int k = 0; k < pieces; ++k) {
                const Piece& pc = piece[k];
                double* P1b = P1 + pc.first;
                for (std::ptrdiff_t i = 0; i < pc.n; ++i) {
                    double v = P1b[i];
                    for (int r = 0; r < R; ++r) v = v + e[r][pc.at + i];
                    P1b[i] = v;
                }
                for (int d = 0; d < dims; ++d) {
                    double xd[R];
                    for (int r = 0; r < R; ++r) xd[r] = x[r * dims + d];
                    double* PXb = PX[d] + pc.first;
                    for (std::ptrdiff_t i = 0; i < pc.n; ++i) {
                        double v = PXb[i];
                        for (int r = 0; r < R; ++r) v = v + e[r][pc.at + i] * xd[r];
                        PXb[i] = v;
                    }
                }
            }
        });
}

// The rows kRows at a time, and the last 1 to kRows - 1 together.
template <int D>
void reduce(int dims, int rows, const double* x, const double* q, const double* t, double c,
            const double* const* p, const Run* runs, int nruns, double* lane) {
    for (int r = 0; r < rows; r += kRows) {
        const double *xr = x + r * dims, *qr = q + r, *tr = t + r;
        double* lr = lane + r * kLanes;
        switch (rows - r < kRows ? rows - r : kRows) {
            case 1: reduceRows<D, 1>(dims, xr, qr, tr, c, p, runs, nruns, lr); break;
            case 2: reduceRows<D, 2>(dims, xr, qr, tr, c, p, runs, nruns, lr); break;
            case 3: reduceRows<D, 3>(dims, xr, qr, tr, c, p, runs, nruns, lr); break;
            default: reduceRows<D, kRows>(dims, xr, qr, tr, c, p, runs, nruns, lr);
        }
    }
}

template <int D>
void scatter(int dims, int rows, const double* x, const double* q, const double* t, double c,
             const double* const* p, const Run* runs, int nruns, double* P1, double* const* PX) {
    for (int r = 0; r < rows; r += kRows) {
        const double *xr = x + r * dims, *qr = q + r, *tr = t + r;
        switch (rows - r < kRows ? rows - r : kRows) {
            case 1: scatterRows<D, 1>(dims, xr, qr, tr, c, p, runs, nruns, P1, PX); break;
            case 2: scatterRows<D, 2>(dims, xr, qr, tr, c, p, runs, nruns, P1, PX); break;
            case 3: scatterRows<D, 3>(dims, xr, qr, tr, c, p, runs, nruns, P1, PX); break;
            default: scatterRows<D, kRows>(dims, xr, qr, tr, c, p, runs, nruns, P1, PX);
        }
    }
}

template <int D>
double nearest(int dims, const double* x, const double* const* p, std::ptrdiff_t first, std::ptrdiff_t last,
               double least) {
    double s[kBlock];
    for (std::ptrdiff_t b = first; b < last; b += kBlock) {
        const std::ptrdiff_t n = last - b < kBlock ? last - b : kBlock;
        if constexpr (D > 0) {
            const Distance<D> dist(x, p);
            for (std::ptrdiff_t i = 0; i < n; ++i) s[i] = dist(b + i);
        } else {
            blockDistances(dims, x, p, b, n, s);
        }
        for (std::ptrdiff_t i = 0; i < n; ++i) least = s[i] < least ? s[i] : least;
    }
    return least;
}

// The instance of a kernel for a dimension: 1 to 4 fixed, any other the general loops.
#define QUOR_REG_BY_DIMENSION(kernel, dims, ...)      \
    switch (dims) {                                   \
        case 1: return kernel<1>(dims, __VA_ARGS__);  \
        case 2: return kernel<2>(dims, __VA_ARGS__);  \
        case 3: return kernel<3>(dims, __VA_ARGS__);  \
        case 4: return kernel<4>(dims, __VA_ARGS__);  \
        default: return kernel<0>(dims, __VA_ARGS__); \
    }

void reduceAny(int D, int rows, const double* x, const double* q, const double* t, double c,
               const double* const* p, const Run* runs, int nruns, double* lane) {
    QUOR_REG_BY_DIMENSION(reduce, D, rows, x, q, t, c, p, runs, nruns, lane)
}

void scatterAny(int D, int rows, const double* x, const double* q, const double* t, double c,
                const double* const* p, const Run* runs, int nruns, double* P1, double* const* PX) {
    QUOR_REG_BY_DIMENSION(scatter, D, rows, x, q, t, c, p, runs, nruns, P1, PX)
}

double nearestAny(int D, const double* x, const double* const* p, std::ptrdiff_t first, std::ptrdiff_t last,
                  double least) {
    QUOR_REG_BY_DIMENSION(nearest, D, x, p, first, last, least)
}

#undef QUOR_REG_BY_DIMENSION

const EstepKernels kKernels = {reduceAny, scatterAny, nearestAny};

}  // namespace

#if !defined(QUOR_REG_KERNELS_BUILT)
#define QUOR_REG_KERNELS_BUILT false
#endif

const EstepKernels* Quor::Reg::detail::QUOR_REG_KERNELS() { return QUOR_REG_KERNELS_BUILT ? &kKernels : nullptr; }
