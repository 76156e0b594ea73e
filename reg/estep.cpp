#include "estep.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "estep_kernels.hpp"
#include "parallel.hpp"

namespace Quor {
namespace Reg {

namespace {

using detail::addLanes;
using detail::EstepKernels;
using detail::kLanes;
using detail::Run;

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

// The kernels `which` when this build has them and the CPU runs them, else null.
const EstepKernels* builtKernels(Kernels which) {
    switch (which) {
        case Kernels::baseline: return detail::estepKernelsBaseline();
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
        case Kernels::avx2: return __builtin_cpu_supports("avx2") ? detail::estepKernelsAvx2() : nullptr;
        case Kernels::avx512: return __builtin_cpu_supports("avx512f") ? detail::estepKernelsAvx512() : nullptr;
#endif
        default: return nullptr;
    }
}

// The kernels of the widest vectors the CPU and the build offer, or those asked for.
const EstepKernels& pickKernels(Kernels which) {
    const EstepKernels* k = nullptr;
    if (which == Kernels::best) {
        k = builtKernels(Kernels::avx512);
        if (k == nullptr) k = builtKernels(Kernels::avx2);
    } else {
        k = builtKernels(which);
    }
    return k != nullptr ? *k : *detail::estepKernelsBaseline();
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

// The cell coordinates of linear cell `lin`.
void cellCoordinates(const Grid& g, std::ptrdiff_t lin, std::ptrdiff_t* c) {
    for (int d = g.D - 1; d >= 0; --d) {
        c[d] = lin / g.stride[d];
        lin -= c[d] * g.stride[d];
    }
}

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
        if (b.lo[d] > 0) r = std::min(r, x[d] - (g.origin[d] + static_cast<double>(b.lo[d]) * g.h) - g.margin[d]);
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
    const int D = g.D;
    std::ptrdiff_t first = 0, last = 0;  // the box's least and largest cell numbers
    for (int d = 0; d < D; ++d) {
        first += box.lo[d] * g.stride[d];
        last += box.hi[d] * g.stride[d];
    }
    if (last < ca || first > cb) return;
    std::ptrdiff_t i[4] = {0, box.lo[1], box.lo[2], box.lo[3]};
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

// Calls f(cell, coordinates) for every cell of `box`, axis 0 fastest.
template <class F>
void forEachCell(const Grid& g, const Box& box, F&& f) {
    std::ptrdiff_t i[4] = {box.lo[0], box.lo[1], box.lo[2], box.lo[3]};
    for (;;) {
        std::ptrdiff_t lin = 0;
        for (int d = 0; d < g.D; ++d) lin += i[d] * g.stride[d];
        f(lin, i);
        int d = 0;
        for (; d < g.D; ++d) {
            if (++i[d] <= box.hi[d]) break;
            i[d] = box.lo[d];
        }
        if (d >= g.D) return;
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
// the box of radius k around the row's cell (every pair for kAll), each with the posterior
// exp((d2 - q) c - s). The rows of a cell share their box, but for those summed alone.
struct RowResult {
    double q = 0.0, s = 0.0;
    double Pt1 = 0.0, logden = 0.0;
    std::ptrdiff_t pairs = 0;
    int k = 0;
    bool alone = false;
};

// log(points outside) - reach^2 / (2 sigma2) + shift <= log delta + log(denominator): the stop of
// a box, for a row at x with the reference q, t.
bool smallRemainder(const Problem& p, const Box& box, const double* x, std::ptrdiff_t count, double q, double t,
                    double den) {
    const double reach = reachOf(p.grid, box, x);
    const double outside = static_cast<double>(p.M - count);
    return std::log(outside) + ((reach * reach - q) * p.c - t) <= p.logDelta + std::log(den);
}

// The runs of the ring of radius k around `cell` (the box less the one of radius k - 1); returns
// the runs looked at.
std::ptrdiff_t ringRuns(const Grid& g, const std::ptrdiff_t* cell, int k, std::vector<Run>& runs) {
    runs.clear();
    const Box box = boxAround(g, cell, k), inner = boxAround(g, cell, k - 1);
    return forEachRun(g, box, k == 0 ? nullptr : &inner, [&](std::ptrdiff_t a, std::ptrdiff_t b) {
        if (b > a) runs.push_back(Run{a, b});
    });
}

std::ptrdiff_t pointsIn(const std::vector<Run>& runs) {
    std::ptrdiff_t n = 0;
    for (const Run& r : runs) n += r.last - r.first;
    return n;
}

// Rows x (R of them, row after row) with their references q, t, summed over a box grown ring by ring
// around `cell` until done(k, box) says so: into lane (R kLanes). Returns the radius kept (kAll:
// every pair, also when more rings would cost more than that) and sets *count to the pairs of a row.
template <class Done>
int growBox(const Problem& p, const std::ptrdiff_t* cell, int R, const double* x, const double* q, const double* t,
            double* lane, std::vector<Run>& runs, std::ptrdiff_t* count, Done&& done) {
    const Grid& g = p.grid;
    std::fill(lane, lane + R * kLanes, 0.0);
    *count = 0;
    std::ptrdiff_t looked = 0;
    auto all = [&]() {
        std::fill(lane, lane + R * kLanes, 0.0);
        const Run every{0, p.M};
        p.kern->reduce(p.D, R, x, q, t, p.c, p.Y.data(), &every, 1, lane);
        *count = p.M;
        return kAll;
    };
    if (!g.on) return all();
    for (int k = 0;; ++k) {
        looked += ringRuns(g, cell, k, runs);
        if (!runs.empty())
            p.kern->reduce(p.D, R, x, q, t, p.c, p.Y.data(), runs.data(), static_cast<int>(runs.size()), lane);
        *count += pointsIn(runs);
        const Box box = boxAround(g, cell, k);
        if (coversGrid(g, box)) return kAll;
        if (done(k, box)) return k;
        if (looked + *count > p.M) return all();  // a far row: every pair costs less than more rings
    }
}

// The least squared distance from x to a moving point, by rings until the box holds every point
// closer than the least found.
double nearestMoving(const Problem& p, const double* x, const std::ptrdiff_t* cell, std::vector<Run>& runs) {
    const Grid& g = p.grid;
    double least = kInf;
    if (!g.on) return p.kern->nearest(p.D, x, p.Y.data(), 0, p.M, least);
    std::ptrdiff_t looked = 0;
    for (int k = 0;; ++k) {
        looked += ringRuns(g, cell, k, runs);
        for (const Run& r : runs) least = p.kern->nearest(p.D, x, p.Y.data(), r.first, r.last, least);
        looked += pointsIn(runs);
        const Box box = boxAround(g, cell, k);
        if (coversGrid(g, box)) return least;
        const double reach = reachOf(g, box, x);
        if (least <= reach * reach) return least;
        if (looked > p.M) return p.kern->nearest(p.D, x, p.Y.data(), 0, p.M, kInf);
    }
}

// A row summed scaled: its largest kernel exponent a = q c (or log u, when the outlier outweighs
// it) taken out, in its own box.
RowResult scaledRow(const Problem& p, const double* x, const std::ptrdiff_t* cell, std::vector<Run>& runs) {
    RowResult r;
    r.alone = true;
    const double q = nearestMoving(p, x, cell, runs);
    const double amax = q * p.c;
    double t = 0.0, uterm = 0.0, ref = amax;
    if (p.logu > amax) {
        t = p.logu - amax;  // +Inf when every kernel exponent is -Inf
        uterm = 1.0;
        ref = p.logu;
    } else if (p.logu > -kInf) {
        uterm = std::exp(p.logu - amax);
    }
    double lane[kLanes];
    r.k = growBox(p, cell, 1, x, &q, &t, lane, runs, &r.pairs, [&](int, const Box& box) {
        return smallRemainder(p, box, x, r.pairs, q, t, addLanes(lane) + uterm);
    });
    const double Sg = addLanes(lane);
    const double S = Sg + uterm;  // at least 1: the nearest point, or the outlier, gives 1
    r.q = q;
    r.s = t + std::log(S);
    r.Pt1 = Sg / S;
    r.logden = ref + std::log(S);
    return r;
}

// The result of a row summed plainly with kernel sum G; false when den is below the floor (or
// not finite) and the row must be summed scaled.
bool plainResult(const Problem& p, double G, std::ptrdiff_t pairs, int k, RowResult& r) {
    const double den = G + p.u;
    if (!(den >= kPlainFloor && den < kInf)) return false;
    r.q = 0.0;
    r.logden = std::log(den);
    r.s = r.logden;
    r.Pt1 = G / den;
    r.pairs = pairs;
    r.k = k;
    return true;
}

// A row summed alone: plainly in its own box, or scaled when that underflows.
RowResult aloneRow(const Problem& p, const double* x, const std::ptrdiff_t* cell, std::vector<Run>& runs) {
    RowResult r;
    r.alone = true;
    if (p.plainU) {
        const double zero = 0.0;
        double lane[kLanes];
        std::ptrdiff_t count = 0;
        bool underflow = false;
        const int k = growBox(p, cell, 1, x, &zero, &zero, lane, runs, &count, [&](int, const Box& box) {
            const double den = addLanes(lane) + p.u;
            underflow = count > 0 && den < kPlainFloor;  // points found, all far below the normal range
            return underflow || smallRemainder(p, box, x, count, 0.0, 0.0, den);
        });
        if (!underflow && plainResult(p, addLanes(lane), count, k, r)) return r;
    }
    return scaledRow(p, x, cell, runs);
}

// The first pass over the R rows of one cell (x: row after row): they share a box, grown until it
// serves every one of them, up to kNearRings rings; a row it cannot serve so (one that
// underflows, or needs more) is summed alone.
void cellRows(const Problem& p, const std::ptrdiff_t* cell, int R, const double* x, RowResult* out,
              std::vector<Run>& runs, std::vector<double>& lane) {
    lane.assign(static_cast<std::size_t>(R) * kLanes, 0.0);
    std::vector<char> alone(static_cast<std::size_t>(R), !p.plainU);
    std::vector<double> zero(static_cast<std::size_t>(R), 0.0);
    std::ptrdiff_t count = 0;
    int k = kAll;
    if (p.plainU) {
        k = growBox(p, cell, R, x, zero.data(), zero.data(), lane.data(), runs, &count,
                    [&](int ring, const Box& box) {
                        bool served = true;
                        for (int r = 0; r < R; ++r) {
                            if (alone[r]) continue;
                            const double den = addLanes(&lane[r * kLanes]) + p.u;
                            if (count > 0 && den < kPlainFloor) alone[r] = 1;
                            else if (!smallRemainder(p, box, x + r * p.D, count, 0.0, 0.0, den)) served = false;
                        }
                        if (served || ring < kNearRings) return served;
                        for (int r = 0; r < R; ++r)
                            if (!alone[r] && !smallRemainder(p, box, x + r * p.D, count, 0.0, 0.0,
                                                             addLanes(&lane[r * kLanes]) + p.u))
                                alone[r] = 1;
                        return true;
                    });
    }
    for (int r = 0; r < R; ++r)
        if (alone[r] || !plainResult(p, addLanes(&lane[r * kLanes]), count, k, out[r]))
            out[r] = aloneRow(p, x + r * p.D, cell, runs);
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
void sortByCell(const Grid& g, const double* A, std::ptrdiff_t rows, int threads, std::vector<double>& sorted,
                std::vector<std::ptrdiff_t>& order, std::vector<std::ptrdiff_t>& lin,
                std::vector<std::ptrdiff_t>* start) {
    const int D = g.D;
    const std::vector<const double*> col = columns(A, rows, D);
    std::vector<std::ptrdiff_t> cellLin(static_cast<std::size_t>(rows));
    parallelFor(static_cast<std::size_t>(rows), 16384, threads, [&](std::size_t, std::size_t a, std::size_t b) {
        std::ptrdiff_t c[4];
        for (std::size_t i = a; i < b; ++i) cellLin[i] = g.cellOf(col.data(), static_cast<std::ptrdiff_t>(i), c);
    });
    std::vector<std::ptrdiff_t> first(static_cast<std::size_t>(g.cells) + 1, 0);
    for (std::ptrdiff_t i = 0; i < rows; ++i) ++first[cellLin[i] + 1];
    for (std::ptrdiff_t k = 0; k < g.cells; ++k) first[k + 1] += first[k];
    order.assign(static_cast<std::size_t>(rows), 0);
    lin.assign(static_cast<std::size_t>(rows), 0);
    std::vector<std::ptrdiff_t> next(first.begin(), first.end() - 1);
    for (std::ptrdiff_t i = 0; i < rows; ++i) {
        const std::ptrdiff_t at = next[cellLin[i]]++;
        order[at] = i;
        lin[at] = cellLin[i];
    }
    sorted.resize(static_cast<std::size_t>(rows) * D);
    parallelFor(static_cast<std::size_t>(rows), 16384, threads, [&](std::size_t, std::size_t a, std::size_t b) {
        for (int d = 0; d < D; ++d)
            for (std::size_t i = a; i < b; ++i) sorted[i + d * rows] = A[order[i] + d * rows];
    });
    if (start != nullptr) start->swap(first);
}

// The first pass. With a grid: chunks of cells of X (sorted by cell), each cell's rows together.
// Without: chunks of rows, each chunk's rows together (they keep every pair).
void firstPass(const Problem& p, const std::vector<std::ptrdiff_t>& Xstart, int threads,
               std::vector<RowResult>& rows) {
    const int D = p.D;
    const Grid& g = p.grid;
    std::vector<std::ptrdiff_t> cells;  // the cells holding rows, or the starts of the chunks of rows
    std::size_t grain = 16;
    if (g.on) {
        for (std::ptrdiff_t b = 0; b < g.cells; ++b)
            if (Xstart[b] < Xstart[b + 1]) cells.push_back(b);
    } else {
        const std::ptrdiff_t size = std::max<std::ptrdiff_t>(4, std::min<std::ptrdiff_t>(4096, (1 << 17) / p.M));
        for (std::ptrdiff_t i = 0; i < p.N; i += size) cells.push_back(i);
        grain = 1;
    }
    parallelFor(cells.size(), grain, threads, [&](std::size_t, std::size_t a, std::size_t b) {
        std::vector<Run> runs;
        std::vector<double> lane, x;
        std::ptrdiff_t cell[4] = {0, 0, 0, 0};
        for (std::size_t j = a; j < b; ++j) {
            std::ptrdiff_t first, last;
            if (g.on) {
                first = Xstart[cells[j]];
                last = Xstart[cells[j] + 1];
                cellCoordinates(g, cells[j], cell);
            } else {
                first = cells[j];
                last = j + 1 < cells.size() ? cells[j + 1] : p.N;
            }
            const int R = static_cast<int>(last - first);
            x.assign(static_cast<std::size_t>(R) * (D > 0 ? D : 1), 0.0);
            for (int r = 0; r < R; ++r)
                for (int d = 0; d < D; ++d) x[r * D + d] = p.X[d][first + r];
            cellRows(p, cell, R, x.data(), &rows[first], runs, lane);
        }
    });
}

// The rows of X as the second pass takes them: in each cell the rows that share its box first (in
// sorted order), then those summed alone; each with its point (row after row), q and s.
struct Sources {
    std::vector<double> x, q, s;
    std::vector<std::ptrdiff_t> first;   // per cell: its first row
    std::vector<std::ptrdiff_t> shared;  // per cell: how many rows share its box
    std::vector<int> k;                  // per cell: the radius of that box
    std::vector<std::ptrdiff_t> alone;   // the rows summed alone
    std::vector<int> aloneK;
    std::vector<std::ptrdiff_t> aloneCell;
    int nearRings = 0;  // the largest shared radius below kAll
};

Sources secondPassSources(const Problem& p, const std::vector<RowResult>& rows,
                          const std::vector<std::ptrdiff_t>& Xstart, const std::vector<std::ptrdiff_t>& Xlin,
                          int threads) {
    const int D = p.D;
    Sources src;
    src.x.resize(static_cast<std::size_t>(p.N) * (D > 0 ? D : 1));
    src.q.resize(static_cast<std::size_t>(p.N));
    src.s.resize(static_cast<std::size_t>(p.N));
    const std::ptrdiff_t cells = p.grid.on ? p.grid.cells : 1;
    src.shared.assign(static_cast<std::size_t>(cells), 0);
    src.first.assign(static_cast<std::size_t>(cells), 0);
    src.k.assign(static_cast<std::size_t>(cells), kAll);
    const auto firstRow = [&](std::ptrdiff_t b) { return p.grid.on ? Xstart[b] : b * p.N; };
    // Each cell's rows keep their places: those that share its box first, then the others.
    parallelFor(static_cast<std::size_t>(cells), 256, threads, [&](std::size_t, std::size_t ca, std::size_t cb) {
        for (std::ptrdiff_t b = static_cast<std::ptrdiff_t>(ca); b < static_cast<std::ptrdiff_t>(cb); ++b) {
            const std::ptrdiff_t first = firstRow(b), last = firstRow(b + 1);
            std::ptrdiff_t at = first;
            src.first[b] = first;
            auto put = [&](std::ptrdiff_t i) {
                for (int d = 0; d < D; ++d) src.x[at * D + d] = p.X[d][i];
                src.q[at] = rows[i].q;
                src.s[at] = rows[i].s;
                ++at;
            };
            for (std::ptrdiff_t i = first; i < last; ++i)
                if (!rows[i].alone) {
                    src.k[b] = rows[i].k;
                    ++src.shared[b];
                    put(i);
                }
            for (std::ptrdiff_t i = first; i < last; ++i)
                if (rows[i].alone) put(i);
        }
    });
    for (std::ptrdiff_t b = 0; b < cells; ++b) {
        std::ptrdiff_t at = firstRow(b) + src.shared[b];
        for (std::ptrdiff_t i = firstRow(b); i < firstRow(b + 1); ++i) {
            if (!rows[i].alone) continue;
            if (rows[i].pairs > 0) {
                src.alone.push_back(at);
                src.aloneK.push_back(rows[i].k);
                src.aloneCell.push_back(p.grid.on ? Xlin[i] : 0);
            }
            ++at;
        }
        if (src.shared[b] > 0 && src.k[b] != kAll) src.nearRings = std::max(src.nearRings, src.k[b]);
    }
    return src;
}

// The cells (sorted by cell, the moving points of a chunk) from ca to cb lie in this box.
Box boundingBox(const Grid& g, std::ptrdiff_t ca, std::ptrdiff_t cb) {
    std::ptrdiff_t a[4], b[4];
    cellCoordinates(g, ca, a);
    cellCoordinates(g, cb, b);
    Box box;
    int top = g.D - 1;
    while (top > 0 && a[top] == b[top]) --top;
    for (int d = 0; d < g.D; ++d) {
        box.lo[d] = d > top ? a[d] : d == top ? a[d] : 0;
        box.hi[d] = d > top ? a[d] : d == top ? b[d] : g.n[d] - 1;
    }
    return box;
}

// The second pass. A chunk of moving points owns their sums and takes the rows in one fixed order:
// the cells of X near the chunk whose shared box reaches it, with all their rows at once; the
// cells whose rows keep every pair; the rows summed alone.
void secondPass(const Problem& p, const Sources& src, const std::vector<std::ptrdiff_t>& Ylin, int threads,
                double* P1, double* const* PX) {
    const int D = p.D;
    const Grid& g = p.grid;
    const std::ptrdiff_t cells = g.on ? g.cells : 1;
    std::vector<std::ptrdiff_t> every;  // the cells whose rows keep every pair
    for (std::ptrdiff_t b = 0; b < cells; ++b)
        if (src.shared[b] > 0 && src.k[b] == kAll) every.push_back(b);
    // With a grid, chunks of at least 512 moving points and at most about 256 chunks: each chunk
    // looks at the cells of X around its own.
    const std::size_t grain = static_cast<std::size_t>(
        g.on ? std::max<std::ptrdiff_t>(512, p.M / 256)
             : std::max<std::ptrdiff_t>(64, std::min<std::ptrdiff_t>(4096, (1 << 17) / p.N)));
    parallelFor(static_cast<std::size_t>(p.M), grain, threads, [&](std::size_t, std::size_t ta, std::size_t tb) {
        const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(ta), last = static_cast<std::ptrdiff_t>(tb);
        const Run chunk{first, last};
        std::vector<Run> runs;
        auto scatter = [&](std::ptrdiff_t row, std::ptrdiff_t count, const std::vector<Run>& r) {
            if (!r.empty() && count > 0)
                p.kern->scatter(D, static_cast<int>(count), &src.x[row * D], &src.q[row], &src.s[row], p.c,
                                p.Y.data(), r.data(), static_cast<int>(r.size()), P1, PX);
        };
        auto within = [&](const Box& box, std::ptrdiff_t ca, std::ptrdiff_t cb) {
            runs.clear();
            forEachRunWithin(g, box, ca, cb, [&](std::ptrdiff_t a, std::ptrdiff_t b) {
                a = std::max(a, first);
                b = std::min(b, last);
                if (b > a) runs.push_back(Run{a, b});
            });
        };
        std::ptrdiff_t ca = 0, cb = 0;
        if (g.on) {
            ca = Ylin[first];
            cb = Ylin[last - 1];
            const int K = src.nearRings;
            const Box near = boundingBox(g, ca, cb);
            Box reach = near;
            for (int d = 0; d < g.D; ++d) {
                reach.lo[d] = std::max<std::ptrdiff_t>(0, near.lo[d] - K);
                reach.hi[d] = std::min<std::ptrdiff_t>(g.n[d] - 1, near.hi[d] + K);
            }
            forEachCell(g, reach, [&](std::ptrdiff_t b, const std::ptrdiff_t* bc) {
                const int k = src.k[b];
                if (src.shared[b] == 0 || k == kAll) return;
                for (int d = 0; d < g.D; ++d)
                    if (bc[d] + k < near.lo[d] || bc[d] - k > near.hi[d]) return;
                within(boxAround(g, bc, k), ca, cb);
                scatter(src.first[b], src.shared[b], runs);
            });
        }
        runs.assign(1, chunk);
        for (std::ptrdiff_t b : every) scatter(src.first[b], src.shared[b], runs);
        for (std::size_t j = 0; j < src.alone.size(); ++j) {
            if (src.aloneK[j] == kAll || !g.on) {
                runs.assign(1, chunk);
            } else {
                std::ptrdiff_t c[4];
                cellCoordinates(g, src.aloneCell[j], c);
                within(boxAround(g, c, src.aloneK[j]), ca, cb);
            }
            scatter(src.alone[j], 1, runs);
        }
    });
}

}  // namespace

bool kernelsAvailable(Kernels which) { return which == Kernels::best || builtKernels(which) != nullptr; }

const char* kernelsName(Kernels which) {
    const EstepKernels* k = &pickKernels(which);
    return k == detail::estepKernelsAvx512() ? "avx512" : k == detail::estepKernelsAvx2() ? "avx2" : "baseline";
}

EstepSums estepSums(const double* X, std::ptrdiff_t N, const double* Y, std::ptrdiff_t M, int D, double sigma2,
                    double w, double delta, int threads, double* P1, double* Pt1, double* PX, double* logden,
                    Kernels which) {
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
        if (u >= std::numeric_limits<double>::min() && u < kInf) out.logu = std::log(u);
        else
            out.logu = std::log(static_cast<double>(M)) + std::log(w) +
                       0.5 * D * std::log(2.0 * 3.14159265358979 * sigma2) - std::log(static_cast<double>(N)) -
                       std::log1p(-w);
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
    std::vector<std::ptrdiff_t> Yorder, Xorder, Ylin, Xlin, Xstart;
    if (p.grid.on) {
        sortByCell(p.grid, Ys, M, threads, Ysorted, Yorder, Ylin, &p.grid.start);
        sortByCell(p.grid, Xs, N, threads, Xsorted, Xorder, Xlin, &Xstart);
        p.Y = columns(Ysorted.data(), M, D);
        p.X = columns(Xsorted.data(), N, D);
    } else {
        p.Y = columns(Ys, M, D);
        p.X = columns(Xs, N, D);
    }
    std::vector<RowResult> rows(static_cast<std::size_t>(N));
    firstPass(p, Xstart, threads, rows);
    for (std::ptrdiff_t i = 0; i < N; ++i) {
        const std::ptrdiff_t n = Xorder.empty() ? i : Xorder[i];
        Pt1[n] = rows[i].Pt1;
        logden[n] = rows[i].logden;
        out.pairs += static_cast<std::uint64_t>(rows[i].pairs);
    }
    double L = 0.0;
    for (std::ptrdiff_t n = 0; n < N; ++n) L = L - logden[n];
    out.L = (std::log(sigma2) * (static_cast<double>(N) * D)) * 0.5 + L;

    const Sources src = secondPassSources(p, rows, Xstart, Xlin, threads);
    std::vector<double*> PXs(static_cast<std::size_t>(D > 0 ? D : 1), PX);
    if (p.grid.on) {
        // Summed in the order of the sorted moving points, then put back in theirs.
        std::vector<double> sums(static_cast<std::size_t>(M) * (D + 1), 0.0);
        for (int d = 0; d < D; ++d) PXs[d] = sums.data() + (d + 1) * M;
        secondPass(p, src, Ylin, threads, sums.data(), PXs.data());
        parallelFor(static_cast<std::size_t>(M), 16384, threads, [&](std::size_t, std::size_t a, std::size_t b) {
            for (std::size_t i = a; i < b; ++i) {
                const std::ptrdiff_t m = Yorder[i];
                P1[m] = sums[i];
                for (int d = 0; d < D; ++d) PX[m + d * M] = PXs[d][i];
            }
        });
    } else {
        for (int d = 0; d < D; ++d) PXs[d] = PX + d * M;
        secondPass(p, src, Ylin, threads, P1, PXs.data());
    }
    if (e != 0)
        for (std::size_t i = 0; i < MD; ++i) PX[i] = std::ldexp(PX[i], e);
    return out;
}

}  // namespace Reg
}  // namespace Quor
