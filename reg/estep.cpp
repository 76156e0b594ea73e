#include "estep.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "estep_kernels.hpp"
#include "parallel.hpp"

namespace Quor {
namespace Reg {

namespace {

using detail::addLanes;
using detail::EstepKernels;
using detail::kLanes;

const double kInf = std::numeric_limits<double>::infinity();

// A row summed plainly (no reference taken out) is kept when its denominator is at least this: the
// kernel values it lost below the normal range (each under 2^-1022, at most 2^31 of them) are then
// below 2^-91 of it. Rows below are summed again, scaled.
const double kPlainFloor = 0x1p-900;

// The box radius of a row that kept every pair.
constexpr int kAll = std::numeric_limits<int>::max();

// Rows whose box reaches farther than this many rings are few (rows far from the moving points):
// the second pass takes them one by one instead of searching every chunk's neighbourhood for them.
constexpr int kNearRings = 3;

const EstepKernels& pickKernels(Kernels which) {
    if (which == Kernels::best) {
        const EstepKernels* avx2 = detail::estepKernelsAvx2();
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
        if (avx2 != nullptr && __builtin_cpu_supports("avx2")) return *avx2;
#else
        (void)avx2;
#endif
    }
    return *detail::estepKernelsBaseline();
}

// Column pointers of a column-major matrix with `rows` rows.
std::vector<const double*> columns(const double* A, std::ptrdiff_t rows, int D) {
    std::vector<const double*> p(static_cast<std::size_t>(D > 0 ? D : 1), A);
    for (int d = 0; d < D; ++d) p[d] = A + d * rows;
    return p;
}

// The uniform grid over the moving points, cells numbered with axis 0 fastest; a point outside the
// box of the moving points (a fixed point) belongs to the nearest cell.
struct Grid {
    bool on = false;
    int D = 0;
    double h = 0.0;
    double origin[4] = {0, 0, 0, 0};
    double margin[4] = {0, 0, 0, 0};  // rounding allowance of a face position
    std::ptrdiff_t n[4] = {1, 1, 1, 1};
    std::ptrdiff_t stride[4] = {1, 1, 1, 1};
    std::ptrdiff_t cells = 1;
    std::vector<std::ptrdiff_t> start;  // cells + 1: first sorted moving point of each cell

    std::ptrdiff_t axisCell(int d, double v) const {
        const double t = (v - origin[d]) / h;
        if (!(t >= 1.0)) return 0;  // below, in the first cell, or NaN
        if (t >= static_cast<double>(n[d] - 1)) return n[d] - 1;
        return static_cast<std::ptrdiff_t>(t);
    }
    std::ptrdiff_t cellOf(const double* const* col, std::ptrdiff_t i, std::ptrdiff_t* c) const {
        std::ptrdiff_t lin = 0;
        for (int d = 0; d < D; ++d) {
            c[d] = axisCell(d, col[d][i]);
            lin += c[d] * stride[d];
        }
        return lin;
    }
};

// A box of cells, [lo[d], hi[d]] on every axis.
struct Box {
    std::ptrdiff_t lo[4], hi[4];
};

Box boxAround(const Grid& g, const std::ptrdiff_t* c, int k) {
    Box b;
    for (int d = 0; d < g.D; ++d) {
        if (k == kAll) {
            b.lo[d] = 0;
            b.hi[d] = g.n[d] - 1;
        } else {
            b.lo[d] = std::max<std::ptrdiff_t>(0, c[d] - k);
            b.hi[d] = std::min<std::ptrdiff_t>(g.n[d] - 1, c[d] + k);
        }
    }
    return b;
}

bool coversGrid(const Grid& g, const Box& b) {
    for (int d = 0; d < g.D; ++d)
        if (b.lo[d] > 0 || b.hi[d] < g.n[d] - 1) return false;
    return true;
}

// The distance from x to the nearest face of the box that has cells beyond it, less the rounding
// allowance: every point outside the box is at least this far from x. +Inf when the box is the
// whole grid.
double reachOf(const Grid& g, const Box& b, const double* x) {
    double r = kInf;
    for (int d = 0; d < g.D; ++d) {
        if (b.lo[d] > 0)
            r = std::min(r, x[d] - (g.origin[d] + static_cast<double>(b.lo[d]) * g.h) - g.margin[d]);
        if (b.hi[d] < g.n[d] - 1)
            r = std::min(r, (g.origin[d] + static_cast<double>(b.hi[d] + 1) * g.h) - x[d] - g.margin[d]);
    }
    return std::max(r, 0.0);
}

// Calls f(first, last) for the runs of sorted moving points in the cells of `box` that are not in
// `inner` (null: none), along axis 0; returns the number of runs looked at.
template <class F>
std::ptrdiff_t forEachRun(const Grid& g, const Box& box, const Box* inner, F&& f) {
    std::ptrdiff_t i[4] = {0, box.lo[1], box.lo[2], box.lo[3]};
    std::ptrdiff_t runs = 0;
    const int D = g.D;
    for (;;) {
        std::ptrdiff_t base = 0;
        bool within = inner != nullptr;
        for (int d = 1; d < D; ++d) {
            base += i[d] * g.stride[d];
            within = within && i[d] >= inner->lo[d] && i[d] <= inner->hi[d];
        }
        const std::ptrdiff_t* s = g.start.data() + base;
        if (within) {
            if (box.lo[0] < inner->lo[0]) f(s[box.lo[0]], s[inner->lo[0]]);
            if (inner->hi[0] < box.hi[0]) f(s[inner->hi[0] + 1], s[box.hi[0] + 1]);
        } else {
            f(s[box.lo[0]], s[box.hi[0] + 1]);
        }
        ++runs;
        int d = 1;
        for (; d < D; ++d) {
            if (++i[d] <= box.hi[d]) break;
            i[d] = box.lo[d];
        }
        if (d >= D) return runs;
    }
}

// Calls f(first, last) for the runs of sorted moving points in the cells of `box` whose linear
// numbers lie in [ca, cb], in increasing order.
template <class F>
void forEachRunWithin(const Grid& g, const Box& box, std::ptrdiff_t ca, std::ptrdiff_t cb, F&& f) {
    std::ptrdiff_t i[4] = {0, box.lo[1], box.lo[2], box.lo[3]};
    const int D = g.D;
    for (;;) {
        std::ptrdiff_t base = 0;
        for (int d = 1; d < D; ++d) base += i[d] * g.stride[d];
        const std::ptrdiff_t a = std::max(base + box.lo[0], ca), b = std::min(base + box.hi[0], cb);
        if (base + box.lo[0] > cb) return;  // the runs come in increasing order
        if (a <= b) f(g.start[a], g.start[b + 1]);
        int d = 1;
        for (; d < D; ++d) {
            if (++i[d] <= box.hi[d]) break;
            i[d] = box.lo[d];
        }
        if (d >= D) return;
    }
}

struct Problem {
    const EstepKernels* kern;
    int D;
    std::ptrdiff_t N, M;
    double c;         // -1 / (2 sigma2), in the coordinates of the sums
    double u, logu;   // the outlier term and its log
    bool plainU;      // u is finite: rows can be summed plainly
    double logDelta;  // log delta (-Inf: every pair)
    Grid grid;
    std::vector<const double*> Y;  // the moving points, sorted by cell when there is a grid
    std::vector<const double*> X;  // the fixed points, sorted by cell when there is a grid
};

// What the first pass finds for a row, and what the second needs of it: the pairs kept are those of
// the box of radius k around the row's cell, each with posterior exp((d2 - q) c - s).
struct RowResult {
    double q, s;
    double Pt1, logden;
    std::ptrdiff_t pairs;
    int k;
};

// Accumulates the kernel sums of one row over runs of moving points.
struct RowSum {
    const Problem& p;
    const double* x;
    double q, t;
    double lane[kLanes];
    std::ptrdiff_t count = 0;
    RowSum(const Problem& p_, const double* x_, double q_, double t_) : p(p_), x(x_), q(q_), t(t_) {
        for (double& l : lane) l = 0.0;
    }
    void reset() {
        for (double& l : lane) l = 0.0;
        count = 0;
    }
    void operator()(std::ptrdiff_t first, std::ptrdiff_t last) {
        if (last <= first) return;
        p.kern->reduce(p.D, x, p.Y.data(), first, last, q, p.c, t, lane);
        count += last - first;
    }
    double sum() const { return addLanes(lane); }
};

// The row's box grown ring by ring until the mass outside it is at most delta of the denominator
// found (`done(sum, box)` says so), or until looking further would cost more than all pairs (then
// every pair). Returns the radius kept.
template <class Done>
int growBox(const Problem& p, const std::ptrdiff_t* cell, RowSum& sum, std::ptrdiff_t* looked,
            Done&& done) {
    const Grid& g = p.grid;
    if (!g.on) {
        sum(0, p.M);
        return kAll;
    }
    Box inner{};
    for (int k = 0;; ++k) {
        const Box box = boxAround(g, cell, k);
        *looked += forEachRun(g, box, k == 0 ? nullptr : &inner, sum);
        if (coversGrid(g, box)) return kAll;
        if (done(box)) return k;
        if (*looked + sum.count > p.M) {
            // A far row: every pair costs less than more rings.
            sum.reset();
            sum(0, p.M);
            return kAll;
        }
        inner = box;
    }
}

// The least squared distance from x to a moving point, by rings until the box holds every point
// closer than the least found.
double nearestMoving(const Problem& p, const double* x, const std::ptrdiff_t* cell) {
    const Grid& g = p.grid;
    double least = kInf;
    auto look = [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        if (last > first) least = p.kern->nearest(p.D, x, p.Y.data(), first, last, least);
    };
    if (!g.on) {
        look(0, p.M);
        return least;
    }
    Box inner{};
    std::ptrdiff_t looked = 0;
    for (int k = 0;; ++k) {
        const Box box = boxAround(g, cell, k);
        std::ptrdiff_t points = 0;
        looked += forEachRun(g, box, k == 0 ? nullptr : &inner, [&](std::ptrdiff_t a, std::ptrdiff_t b) {
            look(a, b);
            points += b - a;
        });
        looked += points;
        if (coversGrid(g, box)) return least;
        const double reach = reachOf(g, box, x);
        if (least <= reach * reach) return least;
        if (looked > p.M) {
            look(0, p.M);
            return least;
        }
        inner = box;
    }
}

// log(points outside) - reach^2 / (2 sigma2) + shift <= log delta + log(denominator): the stop of
// a box.
bool smallRemainder(const Problem& p, const Grid& g, const Box& box, const double* x, std::ptrdiff_t count,
                    double q, double t, double den) {
    const double reach = reachOf(g, box, x);
    const double outside = static_cast<double>(p.M - count);
    return std::log(outside) + ((reach * reach - q) * p.c - t) <= p.logDelta + std::log(den);
}

RowResult scaledRow(const Problem& p, const double* x, const std::ptrdiff_t* cell) {
    RowResult r;
    std::ptrdiff_t looked = 0;
    // The reference: the largest kernel exponent a = q c, or log u when the outlier outweighs it.
    const double q = nearestMoving(p, x, cell);
    const double amax = q * p.c;
    double t = 0.0, uterm = 0.0, ref = amax;
    if (p.logu > amax) {
        t = p.logu - amax;  // +Inf when every kernel exponent is -Inf
        uterm = 1.0;
        ref = p.logu;
    } else if (p.logu > -kInf) {
        uterm = std::exp(p.logu - amax);
    }
    RowSum sum(p, x, q, t);
    r.k = growBox(p, cell, sum, &looked, [&](const Box& box) {
        return smallRemainder(p, p.grid, box, x, sum.count, q, t, sum.sum() + uterm);
    });
    const double Sg = sum.sum();
    const double S = Sg + uterm;  // at least 1: the nearest point, or the outlier, gives 1
    r.q = q;
    r.s = t + std::log(S);
    r.Pt1 = Sg / S;
    r.logden = ref + std::log(S);
    r.pairs = sum.count;
    return r;
}

RowResult row(const Problem& p, const double* x, const std::ptrdiff_t* cell) {
    if (p.plainU) {
        std::ptrdiff_t looked = 0;
        RowSum sum(p, x, 0.0, 0.0);
        bool underflow = false;
        const int k = growBox(p, cell, sum, &looked, [&](const Box& box) {
            const double den = sum.sum() + p.u;
            // Points found and all of them (and u) far below the normal range: a scaled row.
            underflow = sum.count > 0 && den < kPlainFloor;
            return underflow || smallRemainder(p, p.grid, box, x, sum.count, 0.0, 0.0, den);
        });
        const double G = sum.sum();
        const double den = G + p.u;
        if (!underflow && den >= kPlainFloor && den < kInf) {
            RowResult r;
            r.q = 0.0;
            r.logden = std::log(den);
            r.s = r.logden;
            r.Pt1 = G / den;
            r.pairs = sum.count;
            r.k = k;
            return r;
        }
    }
    return scaledRow(p, x, cell);
}

// Power-of-two factor that brings coordinates of magnitude `largest` near 1 when their squared
// distances could overflow; 1 otherwise. Exact: the exponents of the sums do not change.
int coordinateExponent(double largest) {
    if (!(largest > 0x1p500) || !std::isfinite(largest)) return 0;
    return std::ilogb(largest);
}

double largestMagnitude(const double* A, std::ptrdiff_t n) {
    double m = 0.0;
    for (std::ptrdiff_t i = 0; i < n; ++i) m = std::max(m, std::fabs(A[i]));
    return m;
}

// The grid for delta > 0 in 1 to 4 dimensions: cells of half the reach that a row of denominator 1
// needs, at most about 2 M + 64 of them. Left off when it would be one cell.
void planGrid(Grid& g, const double* Y, std::ptrdiff_t M, int D, double sigma2, double delta) {
    g.on = false;
    if (!(delta > 0.0) || D < 1 || D > 4 || M < 2) return;
    double lo[4], hi[4];
    for (int d = 0; d < D; ++d) {
        lo[d] = kInf;
        hi[d] = -kInf;
        for (std::ptrdiff_t m = 0; m < M; ++m) {
            lo[d] = std::min(lo[d], Y[m + d * M]);
            hi[d] = std::max(hi[d], Y[m + d * M]);
        }
        if (!(hi[d] - lo[d] < kInf)) return;
    }
    const double ratio = std::max(1.0, std::log(static_cast<double>(M) / delta));
    double h = 0.5 * std::sqrt(2.0 * sigma2 * ratio);
    const double cap = 2.0 * static_cast<double>(M) + 64.0;
    for (int tries = 0; tries < 200; ++tries) {
        if (!(h > 0.0) || !std::isfinite(h)) return;
        double cells = 1.0;
        for (int d = 0; d < D; ++d) cells *= std::floor((hi[d] - lo[d]) / h) + 1.0;
        if (cells <= cap) {
            if (cells < 2.0) return;
            break;
        }
        h *= std::max(1.0625, std::pow(cells / cap, 1.0 / D));
        if (tries == 199) return;
    }
    g.on = true;
    g.D = D;
    g.h = h;
    g.cells = 1;
    for (int d = 0; d < D; ++d) {
        g.origin[d] = lo[d];
        g.n[d] = static_cast<std::ptrdiff_t>(std::floor((hi[d] - lo[d]) / h)) + 1;
        g.stride[d] = g.cells;
        g.cells *= g.n[d];
        g.margin[d] = 1e-12 * (std::fabs(lo[d]) + std::fabs(hi[d]) + h);
    }
}

// Sorts the rows of the column-major A (rows-by-D) by cell: sorted[d][i] is coordinate d of row
// order[i]. `start`, when given, receives the first sorted row of every cell (cells + 1).
void sortByCell(const Grid& g, const double* A, std::ptrdiff_t rows, std::vector<double>& sorted,
                std::vector<std::ptrdiff_t>& order, std::vector<std::ptrdiff_t>& lin,
                std::vector<std::ptrdiff_t>* start) {
    const int D = g.D;
    const std::vector<const double*> col = columns(A, rows, D);
    std::vector<std::ptrdiff_t> cellLin(static_cast<std::size_t>(rows));
    std::vector<std::ptrdiff_t> first(static_cast<std::size_t>(g.cells) + 1, 0);
    std::ptrdiff_t c[4];
    for (std::ptrdiff_t i = 0; i < rows; ++i) {
        cellLin[i] = g.cellOf(col.data(), i, c);
        ++first[cellLin[i] + 1];
    }
    for (std::ptrdiff_t k = 0; k < g.cells; ++k) first[k + 1] += first[k];
    order.assign(static_cast<std::size_t>(rows), 0);
    lin.assign(static_cast<std::size_t>(rows), 0);
    std::vector<std::ptrdiff_t> next(first.begin(), first.end() - 1);
    for (std::ptrdiff_t i = 0; i < rows; ++i) {
        const std::ptrdiff_t at = next[cellLin[i]]++;
        order[at] = i;
        lin[at] = cellLin[i];
    }
    sorted.assign(static_cast<std::size_t>(rows) * D, 0.0);
    for (int d = 0; d < D; ++d)
        for (std::ptrdiff_t i = 0; i < rows; ++i) sorted[i + d * rows] = A[order[i] + d * rows];
    if (start != nullptr) start->swap(first);
}

// The cell coordinates of linear cell `lin`.
void cellCoordinates(const Grid& g, std::ptrdiff_t lin, std::ptrdiff_t* c) {
    for (int d = g.D - 1; d >= 0; --d) {
        c[d] = lin / g.stride[d];
        lin -= c[d] * g.stride[d];
    }
}

}  // namespace

const char* kernelsName(Kernels which) {
    return &pickKernels(which) == detail::estepKernelsAvx2() ? "avx2" : "baseline";
}

EstepSums estepSums(const double* X, std::ptrdiff_t N, const double* Y, std::ptrdiff_t M, int D,
                    double sigma2, double w, double delta, int threads, double* P1, double* Pt1,
                    double* PX, double* logden, Kernels which) {
    EstepSums out;
    const std::size_t MD = static_cast<std::size_t>(M) * static_cast<std::size_t>(D > 0 ? D : 0);
    std::fill(P1, P1 + M, 0.0);
    std::fill(PX, PX + MD, 0.0);

    // u as mixture_estep forms it; its log from the logs of its factors when it under- or overflows.
    const double k2 = -2.0 * sigma2;
    const double pw = std::pow(k2 * (-3.14159265358979), 0.5 * D);
    out.logu = -kInf;
    double u = 0.0;
    if (w != 0.0 && M > 0 && N > 0) {
        u = ((static_cast<double>(M) * w) * pw) / (static_cast<double>(N) * (1.0 - w));
        if (u >= std::numeric_limits<double>::min() && u < kInf)
            out.logu = std::log(u);
        else
            out.logu = std::log(static_cast<double>(M)) + std::log(w) +
                       0.5 * D * std::log(2.0 * 3.14159265358979 * sigma2) -
                       std::log(static_cast<double>(N)) - std::log1p(-w);
    }
    if (N == 0) {
        out.L = (std::log(sigma2) * (static_cast<double>(N) * D)) * 0.5;
        return out;
    }
    if (M == 0) {
        // Nothing explains the points: no posterior, a likelihood of 0.
        std::fill(Pt1, Pt1 + N, 0.0);
        std::fill(logden, logden + N, -kInf);
        out.L = kInf;
        return out;
    }

    // Coordinates whose squared distances could overflow are scaled by a power of 2 (sigma2 with
    // them): the same exponents, PX scaled back at the end.
    const int e = D > 0 ? coordinateExponent(std::max(largestMagnitude(X, N * D), largestMagnitude(Y, M * D))) : 0;
    std::vector<double> Xscaled, Yscaled;
    const double* Xs = X;
    const double* Ys = Y;
    double sigma2s = sigma2;
    if (e != 0) {
        Xscaled.assign(X, X + N * D);
        Yscaled.assign(Y, Y + M * D);
        for (double& v : Xscaled) v = std::ldexp(v, -e);
        for (double& v : Yscaled) v = std::ldexp(v, -e);
        Xs = Xscaled.data();
        Ys = Yscaled.data();
        sigma2s = std::ldexp(sigma2, -2 * e);
    }

    Problem p;
    p.kern = &pickKernels(which);
    p.D = D;
    p.N = N;
    p.M = M;
    p.c = -1.0 / (2.0 * sigma2s);
    if (!std::isfinite(p.c)) p.c = -std::numeric_limits<double>::max();  // sigma2 in the subnormals
    p.u = u;
    p.logu = out.logu;
    p.plainU = u < kInf;
    p.logDelta = delta > 0.0 ? std::log(delta) : -kInf;
    planGrid(p.grid, Ys, M, D, sigma2s, delta);

    // The points as columns: sorted by cell with a grid, as given without.
    std::vector<double> Ysorted, Xsorted;
    std::vector<std::ptrdiff_t> Yorder, Xorder, Ylin, Xlin;
    if (p.grid.on) {
        sortByCell(p.grid, Ys, M, Ysorted, Yorder, Ylin, &p.grid.start);
        sortByCell(p.grid, Xs, N, Xsorted, Xorder, Xlin, nullptr);
        p.Y = columns(Ysorted.data(), M, D);
        p.X = columns(Xsorted.data(), N, D);
    } else {
        p.Y = columns(Ys, M, D);
        p.X = columns(Xs, N, D);
    }
    const auto original = [&](const std::vector<std::ptrdiff_t>& order, std::ptrdiff_t i) {
        return order.empty() ? i : order[i];
    };

    // Pass 1, over the fixed points: the denominators, Pt1, log den and each row's box.
    std::vector<RowResult> rows(static_cast<std::size_t>(N));
    const std::size_t rowGrain =
        p.grid.on ? 64 : static_cast<std::size_t>(std::max<std::ptrdiff_t>(1, std::min<std::ptrdiff_t>(4096, (1 << 17) / M)));
    parallelFor(static_cast<std::size_t>(N), rowGrain, threads, [&](std::size_t, std::size_t a, std::size_t b) {
        std::vector<double> x(static_cast<std::size_t>(D > 0 ? D : 1));
        std::ptrdiff_t cell[4] = {0, 0, 0, 0};
        for (std::size_t i = a; i < b; ++i) {
            for (int d = 0; d < D; ++d) x[d] = p.X[d][i];
            if (p.grid.on) cellCoordinates(p.grid, Xlin[i], cell);
            rows[i] = row(p, x.data(), cell);
            const std::ptrdiff_t n = original(Xorder, static_cast<std::ptrdiff_t>(i));
            Pt1[n] = rows[i].Pt1;
            logden[n] = rows[i].logden;
        }
    });
    double L = 0.0;
    for (std::ptrdiff_t n = 0; n < N; ++n) L = L - logden[n];
    out.L = (std::log(sigma2) * (static_cast<double>(N) * D)) * 0.5 + L;
    for (const RowResult& r : rows) out.pairs += static_cast<std::uint64_t>(r.pairs);

    // Pass 2, over the moving points: P1 and PX from the pairs each row kept. A chunk of moving
    // points owns their sums and takes the rows in one fixed order: first those whose box can reach
    // it from nearby (sorted by cell), then the rows of wider boxes.
    std::vector<double> sums;  // P1 and PX in sorted order, with a grid
    double* P1s = P1;
    std::vector<double*> PXs(static_cast<std::size_t>(D > 0 ? D : 1), PX);
    if (p.grid.on) {
        sums.assign(static_cast<std::size_t>(M) * (D + 1), 0.0);
        P1s = sums.data();
        for (int d = 0; d < D; ++d) PXs[d] = sums.data() + (d + 1) * M;
    } else {
        for (int d = 0; d < D; ++d) PXs[d] = PX + d * M;
    }
    std::vector<std::ptrdiff_t> wide;
    int nearRings = 0;
    for (std::ptrdiff_t i = 0; i < N; ++i) {
        if (rows[i].k > kNearRings) wide.push_back(i);
        else nearRings = std::max(nearRings, rows[i].k);
    }
    const Grid& g = p.grid;
    std::ptrdiff_t span = 0;
    for (int d = 0; d < g.D; ++d) span += nearRings * g.stride[d];
    const std::ptrdiff_t targetGrain =
        p.grid.on ? 512 : std::max<std::ptrdiff_t>(64, std::min<std::ptrdiff_t>(4096, (1 << 17) / N));
    parallelFor(static_cast<std::size_t>(M), static_cast<std::size_t>(targetGrain), threads,
                [&](std::size_t, std::size_t ta, std::size_t tb) {
        const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(ta), last = static_cast<std::ptrdiff_t>(tb);
        std::vector<double> x(static_cast<std::size_t>(D > 0 ? D : 1));
        // The cells of this chunk's moving points.
        std::ptrdiff_t ca = 0, cb = 0;
        if (g.on) {
            ca = Ylin[first];
            cb = Ylin[last - 1];
        }
        auto add = [&](std::ptrdiff_t i) {
            const RowResult& r = rows[i];
            if (r.pairs == 0) return;
            for (int d = 0; d < D; ++d) x[d] = p.X[d][i];
            auto run = [&](std::ptrdiff_t a, std::ptrdiff_t b) {
                a = std::max(a, first);
                b = std::min(b, last);
                if (b > a) p.kern->scatter(D, x.data(), r.q, p.c, r.s, p.Y.data(), a, b, P1s, PXs.data());
            };
            if (!g.on || r.k == kAll) {
                run(0, M);
                return;
            }
            std::ptrdiff_t cell[4];
            cellCoordinates(g, Xlin[i], cell);
            forEachRunWithin(g, boxAround(g, cell, r.k), ca, cb, run);
        };
        if (g.on) {
            const auto lo = std::lower_bound(Xlin.begin(), Xlin.end(), ca - span);
            const auto hi = std::upper_bound(Xlin.begin(), Xlin.end(), cb + span);
            for (auto it = lo; it != hi; ++it) {
                const std::ptrdiff_t i = it - Xlin.begin();
                if (rows[i].k <= kNearRings) add(i);
            }
        }
        for (std::ptrdiff_t i : wide) add(i);
    });

    if (p.grid.on) {
        for (std::ptrdiff_t i = 0; i < M; ++i) {
            const std::ptrdiff_t m = Yorder[i];
            P1[m] = P1s[i];
            for (int d = 0; d < D; ++d) PX[m + d * M] = PXs[d][i];
        }
    }
    if (e != 0)
        for (std::size_t i = 0; i < MD; ++i) PX[i] = std::ldexp(PX[i], e);
    return out;
}

}  // namespace Reg
}  // namespace Quor
