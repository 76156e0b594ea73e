// The threaded Gauss transform (gauss_transform.hpp).
//
// Everything runs in units of h: x / h for every coordinate, so that the kernel is exp(-|u - v|^2).
//
// The error bound of an expansion. With c a cluster's centre, u = t - c and v = s - c,
//   exp(-|u - v|^2) = exp(-|u|^2) exp(-|v|^2) exp(2 u.v),
// and the Taylor series of exp(2 u.v) cut after total degree p - 1 keeps, by the multinomial theorem,
// sum over n < p of (2 u.v)^n / n!. The rest is at most, with a = |v| and b = |u|,
//   exp(-a^2 - b^2) sum over n >= p of (2ab)^n / n!
//   <= exp(-a^2) sum over n >= p of (2a)^n / n! * max over b of b^n exp(-b^2)
//    = exp(-a^2) sum over n >= p of (2a)^n (n/2)^(n/2) exp(-n/2) / n!        (1)
// for every target, near or far (Raykar and Duraiswami's bound exp(-(a-b)^2) (2ab)^p / p!, summed
// term by term before taking the largest over b: several times sharper, within 5 % of the largest
// error of one source). With the sources of a cluster within a of its centre and the targets that
// evaluate it within ry, each term's largest value over that box gives
//   sum over n >= p of 2^n m(n, a) m(n, ry) / n!,  m(n, x) = max over 0 <= x' <= x of x'^n exp(-x'^2),
// which is (1) for ry infinite, and far smaller when the targets lie close to the centre (a wide
// kernel over the data: an order of 7 where (1) asks for 16).                                  (2)
// A target farther than a + sqrt(log(1/epsilon)) from the
// centre skips the cluster: each source of it adds at most exp(-(|u| - a)^2) <= epsilon there. Each
// source-target pair is either expanded or skipped, so the error of a column is at most
// max(bound, epsilon) times the sum of |W| over its sources.
//
// The cost model: the times below, in nanoseconds on one core of the machine it was written on (AMD
// EPYC with AVX-512, the avx512f clones), measured with bench/bench_gauss_transform's single-method
// runs; only their ratios matter.
#include "gauss_transform.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "parallel.hpp"
#include "vexp.hpp"

// Clones of the hot loops for the vector units of the machine they run on; the same arithmetic in
// each, lane by lane, so the bits do not depend on which one runs.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(__SANITIZE_ADDRESS__)
#define QUOR_GT_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define QUOR_GT_CLONES
#endif

namespace Quor {
namespace Reg {

namespace {

constexpr int kLanes = 8;       // partial sums per target of the pair sums
constexpr int kPairChunk = 64;  // sources per step of the pair sums (a multiple of kLanes)
constexpr int kBlock = 32;      // targets per block of the expansion's evaluation
constexpr int kMaxOrder = 64;
constexpr double kMaxTerms = 20000;  // no expansion with more terms than this
constexpr std::size_t kMaxClusters = 4096;
constexpr int kMaxExpansionDimension = 8;

// Cost model (nanoseconds per unit).
constexpr double kPairTime = 2.1, kPairColumnTime = 0.2;   // one pair, and each column of it
constexpr double kTermTime = 0.3, kTermColumnTime = 0.12;  // one term formed, and each column of it
constexpr double kDistanceTime = 0.3;                      // one coordinate of a distance
constexpr double kSortTime = 6.0;                          // one point binned and copied

double pairTime(std::size_t nw) { return kPairTime + kPairColumnTime * static_cast<double>(nw); }
double termTime(std::size_t nw) { return kTermTime + kTermColumnTime * static_cast<double>(nw); }

// ---------------------------------------------------------------------------------------------------
// Pair sums

// acc[j * kLanes + l] += W_j(s) exp(-|t - x(s)|^2) over the sources s of [first, last) with
// (s - first) % kLanes == l. x and w are column-major with leading dimensions ldx and ldw.
QUOR_GT_CLONES
void pairSums(const double* __restrict x, std::size_t ldx, const double* __restrict w, std::size_t ldw,
              std::size_t first, std::size_t last, int D, std::size_t nw, const double* __restrict t,
              double* __restrict acc) {
    // int indices and whole-chunk loops: the forms GCC vectorises
    alignas(64) double e[kPairChunk];
    for (std::size_t s0 = first; s0 < last; s0 += kPairChunk) {
        const int n = static_cast<int>(std::min<std::size_t>(kPairChunk, last - s0));
        for (int i = 0; i < kPairChunk; ++i) e[i] = 0.0;
        for (int d = 0; d < D; ++d) {
            const double td = t[d];
            const double* __restrict xd = x + static_cast<std::size_t>(d) * ldx + s0;
            for (int i = 0; i < n; ++i) {
                const double diff = td - xd[i];
                e[i] += diff * diff;
            }
        }
        for (int i = 0; i < kPairChunk; ++i) e[i] = vexp(-e[i]);
        const int full = n - n % kLanes;
        for (std::size_t j = 0; j < nw; ++j) {
            const double* __restrict wj = w + j * ldw + s0;
            double a[kLanes];
            for (int l = 0; l < kLanes; ++l) a[l] = acc[j * kLanes + l];
            for (int i = 0; i < full; i += kLanes)
                for (int l = 0; l < kLanes; ++l) a[l] += wj[i + l] * e[i + l];
            for (int i = full; i < n; ++i) a[i - full] += wj[i] * e[i];
            for (int l = 0; l < kLanes; ++l) acc[j * kLanes + l] = a[l];
        }
    }
}

// The lanes of one column in a fixed order.
double laneSum(const double* a) { return ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7])); }

// ---------------------------------------------------------------------------------------------------
// Expansion terms

// Terms of total degree below p, graded: degree g follows degree g - 1, and within it, for each
// variable j in turn, every term of degree g - 1 whose leading (lowest) variable is j or higher,
// times u_j. Each (degree, variable) step is one group: terms [dst, dst + len) are terms
// [src, src + len) times u_var.
struct Group {
    int dst, src, len, var;
};

struct Terms {
    std::vector<Group> groups;
    std::vector<int> groupsEnd;  // groupsEnd[p]: the groups that make the terms of degree < p
    std::vector<double> count;   // count[p]: the number of terms of degree < p
    std::vector<double> factor;  // 2^|alpha| / alpha! of each term
    int maxOrder = 1;            // orders up to this one have their groups

    Terms(int D, int pmax) {
        groupsEnd.assign(2, 0);
        count = {0.0, 1.0};
        for (int p = 2; p <= kMaxOrder; ++p) {
            // nchoosek(p - 1 + D, D), in double: only compared with kMaxTerms
            double c = 1.0;
            for (int i = 1; i <= D; ++i) c = c * (p - 1 + i) / i;
            count.push_back(c);
        }
        while (maxOrder < pmax && count[maxOrder + 1] <= kMaxTerms) ++maxOrder;
        factor.assign(1, 1.0);
        std::vector<int> lead(1, 0);
        std::vector<int> first(static_cast<std::size_t>(D) + 1, 0);
        first[D] = std::numeric_limits<int>::max();
        int end = 1, tail = 1;
        for (int g = 1; g < maxOrder; ++g) {
            for (int j = 0; j < D; ++j) {
                const int h = first[j];
                first[j] = tail;
                if (h < end) groups.push_back({tail, h, end - h, j});
                for (int m = h; m < end; ++m) {
                    const int e = m < first[j + 1] ? lead[m] + 1 : 1;
                    lead.push_back(e);
                    factor.push_back(2.0 * factor[m] / e);
                    ++tail;
                }
            }
            end = tail;
            groupsEnd.push_back(static_cast<int>(groups.size()));
        }
    }
    int terms(int p) const { return static_cast<int>(count[p]); }
};

// log of the largest value of x'^n exp(-x'^2) over 0 <= x' <= x: at x, or at the peak sqrt(n/2).
double logPeak(int n, double x) {
    if (n == 0) return 0.0;
    const double hn = 0.5 * n;
    return x * x <= hn ? n * std::log(x) - x * x : hn * std::log(hn) - hn;
}

// bounds[p] for p = 0 .. pmax: the bound (2) of order p for sources within a of the centre and
// targets within ry of it (ry infinite: every target).
void truncationBounds(double a, double ry, int pmax, double* bounds) {
    if (a == 0.0 || ry == 0.0) {
        bounds[0] = 1.0;
        for (int p = 1; p <= pmax; ++p) bounds[p] = 0.0;
        return;
    }
    // Beyond this radius no order up to kMaxOrder comes near any epsilon below 1.
    if (!(a <= 30.0) || !(ry >= 0.0)) {
        for (int p = 0; p <= pmax; ++p) bounds[p] = std::numeric_limits<double>::infinity();
        return;
    }
    const double ln2 = std::log(2.0);
    auto logTerm = [&](int n) { return n * ln2 + logPeak(n, a) + logPeak(n, ry) - std::lgamma(n + 1.0); };
    // Past both peaks (n > 2 a^2, 2 ry^2) the terms fall, each ratio below the last: past the last
    // term summed, the rest is at most a geometric series of the last ratio.
    const double peak = 2.0 * std::max(a * a, std::isfinite(ry) ? ry * ry : 0.0);
    std::vector<double> term;
    double sum = 0.0;
    for (int n = 0;; ++n) {
        const double v = std::exp(logTerm(n));
        term.push_back(v);
        sum += v;
        if (n > pmax && n > peak + 1.0 && v <= 1e-18 * sum) break;
        if (n > 4000) break;
    }
    const std::size_t last = term.size() - 1;
    const double ratio = std::exp(logTerm(static_cast<int>(last) + 1) - logTerm(static_cast<int>(last)));
    double tail = ratio < 1.0 ? term[last] * ratio / (1.0 - ratio) : std::numeric_limits<double>::infinity();
    for (std::size_t n = last + 1; n-- > 0;) {
        tail += term[n];
        if (n <= static_cast<std::size_t>(pmax)) bounds[n] = tail;
    }
}

// The smallest order p (1 .. pmax) whose bound at radii a and ry is at most epsilon, 0 when none is.
int orderFor(double a, double ry, double epsilon, int pmax, double* bound) {
    double b[kMaxOrder + 1];
    truncationBounds(a, ry, pmax, b);
    for (int p = 1; p <= pmax; ++p)
        if (b[p] <= epsilon) {
            *bound = b[p];
            return p;
        }
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// Binning points into a grid

// A dense grid over up to three of the D axes (those where the sources spread most), cells of side
// `cell`, x fastest. Coordinates outside are clamped to one cell beyond `margin` cells past the edge.
struct Grid {
    int axes = 0;
    int axis[3] = {0, 0, 0};
    double lo[3] = {0.0, 0.0, 0.0};
    long n[3] = {1, 1, 1};
    double cell = 1.0;

    // Cell coordinates of point i of the column-major x (leading dimension ld).
    void coords(const double* x, std::size_t ld, std::size_t i, long margin, long* q) const {
        for (int a = 0; a < 3; ++a) {
            if (a >= axes) {
                q[a] = 0;
                continue;
            }
            const double f = std::floor((x[axis[a] * ld + i] - lo[a]) / cell);
            const double top = static_cast<double>(n[a] + margin);
            q[a] = static_cast<long>(std::max(-static_cast<double>(margin) - 1.0, std::min(f, top)));
        }
    }
};

// A grid for the extents of the column-major x (n points, D coordinates), of cells not smaller than
// `cell` and at most about `cap` of them.
Grid makeGrid(const double* x, std::size_t np, int D, double cell, double cap) {
    Grid g;
    std::vector<double> lo(D, std::numeric_limits<double>::infinity()),
        hi(D, -std::numeric_limits<double>::infinity());
    for (int d = 0; d < D; ++d)
        for (std::size_t i = 0; i < np; ++i) {
            lo[d] = std::min(lo[d], x[d * np + i]);
            hi[d] = std::max(hi[d], x[d * np + i]);
        }
    std::vector<int> order(D);
    for (int d = 0; d < D; ++d) order[d] = d;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return hi[a] - lo[a] > hi[b] - lo[b]; });
    g.axes = std::min(D, 3);
    double ext[3] = {0.0, 0.0, 0.0};
    for (int a = 0; a < g.axes; ++a) {
        g.axis[a] = order[a];
        g.lo[a] = lo[order[a]];
        ext[a] = hi[order[a]] - lo[order[a]];
    }
    const double widest = std::max({ext[0], ext[1], ext[2]});
    g.cell = cell > 0.0 ? cell : 1.0;
    for (;;) {
        double total = 1.0;
        for (int a = 0; a < g.axes; ++a) total *= std::floor(ext[a] / g.cell) + 1.0;
        if (total <= cap) break;
        // Never wider than the widest extent, so that a cell stays finite.
        g.cell = std::min(std::max(widest, g.cell), g.cell * std::max(1.01, std::pow(total / cap, 1.0 / g.axes)));
    }
    for (int a = 0; a < g.axes; ++a) g.n[a] = static_cast<long>(std::floor(ext[a] / g.cell)) + 1;
    return g;
}

// Counting sort of n keys in [0, cells): order receives the indices by key (stable), start the first
// position of each key (cells + 1 entries).
void countingSort(const std::vector<std::size_t>& key, std::size_t cells, std::vector<std::size_t>& order,
                  std::vector<std::size_t>& start) {
    start.assign(cells + 1, 0);
    for (std::size_t k : key) ++start[k + 1];
    for (std::size_t c = 0; c < cells; ++c) start[c + 1] += start[c];
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    order.resize(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) order[next[key[i]]++] = i;
}

// Copies the rows `order` of the column-major x (n rows, cols columns) into y, column-major.
void gatherRows(const double* x, std::size_t n, std::size_t cols, const std::vector<std::size_t>& order,
                std::vector<double>& y) {
    y.resize(order.size() * cols);
    for (std::size_t c = 0; c < cols; ++c)
        for (std::size_t i = 0; i < order.size(); ++i) y[c * order.size() + i] = x[c * n + order[i]];
}

// ---------------------------------------------------------------------------------------------------
// The problem, in units of h

struct Problem {
    const double* s;  // Ns-by-D, scaled
    const double* w;
    const double* t;  // Nt-by-D, scaled
    std::size_t Ns, nw, Nt;
    int D;
    double rc;  // cut-off distance: exp(-rc^2) <= epsilon
    double epsilon;
    int threads;
    double* V;
};

// Evenly spread targets for the cost estimates.
std::vector<std::size_t> sampleTargets(std::size_t Nt) {
    const std::size_t m = std::min<std::size_t>(Nt, 128);
    std::vector<std::size_t> idx(m);
    for (std::size_t i = 0; i < m; ++i) idx[i] = i * Nt / m + (Nt / m) / 2;
    return idx;
}

// ---------------------------------------------------------------------------------------------------
// Every pair

void directSums(const Problem& P, GaussTransformInfo& info) {
    constexpr std::size_t kTargets = 16, kTile = 2048;
    parallelFor(P.Nt, kTargets, P.threads, [&](std::size_t, std::size_t first, std::size_t last) {
        std::vector<double> acc((last - first) * P.nw * kLanes, 0.0);
        std::vector<double> t(P.D);
        for (std::size_t s0 = 0; s0 < P.Ns; s0 += kTile) {
            const std::size_t s1 = std::min(P.Ns, s0 + kTile);
            for (std::size_t i = first; i < last; ++i) {
                for (int d = 0; d < P.D; ++d) t[d] = P.t[d * P.Nt + i];
                pairSums(P.s, P.Ns, P.w, P.Ns, s0, s1, P.D, P.nw, t.data(), &acc[(i - first) * P.nw * kLanes]);
            }
        }
        for (std::size_t i = first; i < last; ++i)
            for (std::size_t j = 0; j < P.nw; ++j)
                P.V[j * P.Nt + i] = laneSum(&acc[((i - first) * P.nw + j) * kLanes]);
    });
    info.method = GaussMethod::direct;
    info.pairs = static_cast<double>(P.Ns) * static_cast<double>(P.Nt);
    info.bound = 0.0;
}

// ---------------------------------------------------------------------------------------------------
// The pairs within the cut-off

struct CutoffPlan {
    Grid grid;
    long reach = 1;                  // cells to look at on each side
    std::vector<std::size_t> start;  // sources by cell
    std::vector<double> xs, ws;      // the sources and weights in cell order
    double cost = std::numeric_limits<double>::infinity();

    std::size_t cellIndex(const long* q) const {
        return static_cast<std::size_t>((q[2] * grid.n[1] + q[1]) * grid.n[0] + q[0]);
    }

    // Calls range(first, last) for every run of sorted sources in the cells within reach of the
    // target cell q (each cell whose box may hold a source within rc of a point of cell q).
    template <class Range>
    void candidates(const long* q, double rc, Range&& range) const {
        const double r2 = rc * rc;
        auto gap = [&](long dq) {
            const double g = static_cast<double>(std::max(0L, std::labs(dq) - 1)) * grid.cell;
            return g * g;
        };
        for (long z = std::max(0L, q[2] - reach); z <= std::min(grid.n[2] - 1, q[2] + reach); ++z) {
            const double gz = gap(z - q[2]);
            if (gz > r2) continue;
            for (long y = std::max(0L, q[1] - reach); y <= std::min(grid.n[1] - 1, q[1] + reach); ++y) {
                const double gyz = gz + gap(y - q[1]);
                if (gyz > r2) continue;
                const long rx = std::min(reach, static_cast<long>(std::sqrt(r2 - gyz) / grid.cell) + 1);
                const long x0 = std::max(0L, q[0] - rx), x1 = std::min(grid.n[0] - 1, q[0] + rx);
                if (x0 > x1) continue;
                const long a[3] = {x0, y, z}, b[3] = {x1, y, z};
                const std::size_t first = start[cellIndex(a)], last = start[cellIndex(b) + 1];
                if (first < last) range(first, last);
            }
        }
    }
};

CutoffPlan planCutoff(const Problem& P, const std::vector<std::size_t>& sample) {
    CutoffPlan plan;
    const double cap = std::max(4096.0, 2.0 * static_cast<double>(P.Ns));
    plan.grid = makeGrid(P.s, P.Ns, P.D, 0.5 * P.rc, cap);
    plan.reach = std::max(1L, static_cast<long>(std::ceil(P.rc / plan.grid.cell)));
    std::vector<std::size_t> key(P.Ns), order;
    for (std::size_t i = 0; i < P.Ns; ++i) {
        long q[3];
        plan.grid.coords(P.s, P.Ns, i, 0, q);
        key[i] = plan.cellIndex(q);
    }
    countingSort(key, static_cast<std::size_t>(plan.grid.n[0] * plan.grid.n[1] * plan.grid.n[2]), order,
                 plan.start);
    gatherRows(P.s, P.Ns, P.D, order, plan.xs);
    gatherRows(P.w, P.Ns, P.nw, order, plan.ws);
    double pairs = 0.0;
    for (std::size_t i : sample) {
        long q[3];
        plan.grid.coords(P.t, P.Nt, i, plan.reach, q);
        plan.candidates(q, P.rc, [&](std::size_t a, std::size_t b) { pairs += static_cast<double>(b - a); });
    }
    pairs = pairs / static_cast<double>(sample.size()) * static_cast<double>(P.Nt);
    plan.cost = pairs * pairTime(P.nw) + static_cast<double>(P.Ns + P.Nt) * kSortTime;
    return plan;
}

void cutoffSums(const Problem& P, const CutoffPlan& plan, GaussTransformInfo& info) {
    const Grid& g = plan.grid;
    const long m = plan.reach;
    // Targets binned into the grid widened by reach + 1 cells on each side.
    const long e[3] = {g.n[0] + 2 * m + 2, g.axes > 1 ? g.n[1] + 2 * m + 2 : 1,
                       g.axes > 2 ? g.n[2] + 2 * m + 2 : 1};
    std::vector<std::size_t> key(P.Nt), order, start;
    for (std::size_t i = 0; i < P.Nt; ++i) {
        long q[3];
        g.coords(P.t, P.Nt, i, m, q);
        for (int a = 0; a < g.axes; ++a) q[a] += m + 1;
        key[i] = static_cast<std::size_t>((q[2] * e[1] + q[1]) * e[0] + q[0]);
    }
    countingSort(key, static_cast<std::size_t>(e[0] * e[1] * e[2]), order, start);
    key.clear();
    key.shrink_to_fit();
    std::vector<std::size_t> cells;
    for (std::size_t c = 0; c + 1 < start.size(); ++c)
        if (start[c] < start[c + 1]) cells.push_back(c);
    std::atomic<std::uint64_t> pairs(0);
    parallelFor(cells.size(), 1, P.threads, [&](std::size_t, std::size_t ci, std::size_t) {
        const std::size_t c = cells[ci];
        long q[3] = {static_cast<long>(c % e[0]), static_cast<long>(c / e[0] % e[1]),
                     static_cast<long>(c / e[0] / e[1])};
        for (int a = 0; a < g.axes; ++a) q[a] -= m + 1;
        // The candidates of the cell, gathered into one run.
        std::size_t count = 0;
        plan.candidates(q, P.rc, [&](std::size_t a, std::size_t b) { count += b - a; });
        std::vector<double> x(count * P.D), w(count * P.nw);
        std::size_t at = 0;
        plan.candidates(q, P.rc, [&](std::size_t a, std::size_t b) {
            for (int d = 0; d < P.D; ++d)
                std::copy(&plan.xs[d * P.Ns + a], &plan.xs[d * P.Ns + b], &x[d * count + at]);
            for (std::size_t j = 0; j < P.nw; ++j)
                std::copy(&plan.ws[j * P.Ns + a], &plan.ws[j * P.Ns + b], &w[j * count + at]);
            at += b - a;
        });
        std::vector<double> acc(P.nw * kLanes), t(P.D);
        for (std::size_t k = start[c]; k < start[c + 1]; ++k) {
            const std::size_t i = order[k];
            for (int d = 0; d < P.D; ++d) t[d] = P.t[d * P.Nt + i];
            std::fill(acc.begin(), acc.end(), 0.0);
            pairSums(x.data(), count, w.data(), count, 0, count, P.D, P.nw, t.data(), acc.data());
            for (std::size_t j = 0; j < P.nw; ++j) P.V[j * P.Nt + i] = laneSum(&acc[j * kLanes]);
        }
        pairs.fetch_add(static_cast<std::uint64_t>(count) * (start[c + 1] - start[c]), std::memory_order_relaxed);
    });
    info.method = GaussMethod::cutoff;
    info.pairs = static_cast<double>(pairs.load());
    info.bound = std::exp(-P.rc * P.rc);
}

// ---------------------------------------------------------------------------------------------------
// Expansions

struct ExpansionPlan {
    std::vector<std::size_t> seeds;  // the first `clusters` seeds of the farthest-point clustering
    std::size_t clusters = 0;
    double cost = std::numeric_limits<double>::infinity();
};

double squaredDistance(const double* x, std::size_t ldx, std::size_t i, const double* y, std::size_t ldy,
                       std::size_t j, int D) {
    double s = 0.0;
    for (int d = 0; d < D; ++d) {
        const double diff = x[d * ldx + i] - y[d * ldy + j];
        s += diff * diff;
    }
    return s;
}

// Farthest-point clustering of the sources, seed by seed from source 0, with the expansion's cost
// estimated at 1, 2, 4, ... clusters (their covering radius, the order it needs, the clusters within
// reach of sampled targets); it stops once the clustering alone costs more than the best so far.
ExpansionPlan planExpansion(const Problem& P, const Terms& terms, const std::vector<std::size_t>& sample,
                            double best) {
    ExpansionPlan plan;
    const std::size_t kmax = std::min(P.Ns, kMaxClusters);
    std::vector<double> nearest(P.Ns);
    std::vector<std::size_t> seeds(1, 0);
    std::size_t far = 0;
    double far2 = -1.0;
    for (std::size_t i = 0; i < P.Ns; ++i) {
        nearest[i] = squaredDistance(P.s, P.Ns, i, P.s, P.Ns, 0, P.D);
        if (nearest[i] > far2) far2 = nearest[i], far = i;
    }
    const double nsd = static_cast<double>(P.Ns), ntd = static_cast<double>(P.Nt);
    for (std::size_t k = 1;; ++k) {
        const double clustering = static_cast<double>(k) * nsd * P.D * kDistanceTime;
        if ((k & (k - 1)) == 0 || k == kmax) {
            double bound;
            const double r = std::sqrt(far2);
            // the clusters within reach of the sampled targets, and how far those lie (a centre, the
            // seed or its cluster's mean, is within r of the seed)
            const double reach2 = (r + P.rc) * (r + P.rc);
            double inRange = 0.0, ry = 0.0;
            for (std::size_t i : sample)
                for (std::size_t c = 0; c < k; ++c) {
                    const double d2 = squaredDistance(P.t, P.Nt, i, P.s, P.Ns, seeds[c], P.D);
                    if (d2 > reach2) continue;
                    inRange += 1.0;
                    ry = std::max(ry, std::sqrt(d2) + r);
                }
            inRange /= static_cast<double>(sample.size());
            const int p = orderFor(r, std::min(ry, r + P.rc), P.epsilon, terms.maxOrder, &bound);
            if (p > 0) {
                const double T = terms.count[p];
                const double cost = T * termTime(P.nw) * (nsd + ntd * inRange) +
                                    ntd / kBlock * static_cast<double>(k) * P.D * kDistanceTime +
                                    2.0 * clustering + nsd * kSortTime;
                if (cost < plan.cost) {
                    plan.cost = cost;
                    plan.clusters = k;
                }
                // Past the cheapest number of clusters the cost only grows.
                if (cost > 2.0 * plan.cost && k >= 4 * plan.clusters) break;
            }
        }
        // The clustering runs on one thread: it may take a small part of a threaded run (of 16
        // threads: the plan must not depend on how many run, or neither would the bits).
        if (far2 <= 0.0 || k >= kmax || clustering * 4.0 * 16.0 > std::min(best, plan.cost)) break;
        const std::size_t c = far;
        seeds.push_back(c);
        far2 = -1.0;
        for (std::size_t i = 0; i < P.Ns; ++i) {
            const double d2 = squaredDistance(P.s, P.Ns, i, P.s, P.Ns, c, P.D);
            if (d2 < nearest[i]) nearest[i] = d2;
            if (nearest[i] > far2) far2 = nearest[i], far = i;
        }
    }
    seeds.resize(std::max<std::size_t>(plan.clusters, 1));
    plan.seeds = std::move(seeds);
    return plan;
}

// One cluster of the expansion.
struct Cluster {
    std::size_t first = 0, last = 0;  // its sources in the sorted order
    std::vector<double> centre;
    double radius = 0.0;     // of its sources about the centre
    double reach2 = 0.0;     // (radius + rc)^2: targets beyond skip it
    int order = 0;           // 0: summed pair by pair
    std::size_t offset = 0;  // of its coefficients
};

// coef[j * T + t] += W_j(s) exp(-|v|^2) v^alpha(t) for the sources s of [first, last), v = x(s) - c.
// Four sources at a time, their products added in pairs before they meet the sum: a quarter of the
// loads and stores of the coefficients. mono holds 4 T doubles, we 4 nw.
QUOR_GT_CLONES
void sourceTerms(const double* __restrict x, std::size_t ldx, const double* __restrict w, std::size_t ldw,
                 std::size_t first, std::size_t last, int D, std::size_t nw, const double* __restrict c,
                 const Group* __restrict groups, int ngroups, int T, double* __restrict mono,
                 double* __restrict we, double* __restrict coef) {
    double v[kMaxExpansionDimension];
    for (std::size_t s0 = first; s0 < last; s0 += 4) {
        for (int q = 0; q < 4; ++q) {
            double* m = mono + static_cast<std::size_t>(q) * T;
            const std::size_t s = s0 + q;
            if (s >= last) {
                // no source: a zero weight, and terms that stay finite
                for (int t = 0; t < T; ++t) m[t] = 0.0;
                for (std::size_t j = 0; j < nw; ++j) we[j * 4 + q] = 0.0;
                continue;
            }
            double s2 = 0.0;
            for (int d = 0; d < D; ++d) {
                v[d] = x[d * ldx + s] - c[d];
                s2 += v[d] * v[d];
            }
            const double e0 = vexp(-s2);
            for (std::size_t j = 0; j < nw; ++j) we[j * 4 + q] = w[j * ldw + s] * e0;
            m[0] = 1.0;
            for (int g = 0; g < ngroups; ++g) {
                const Group& G = groups[g];
                const double vj = v[G.var];
                for (int k = 0; k < G.len; ++k) m[G.dst + k] = m[G.src + k] * vj;
            }
        }
        const double* m0 = mono;
        const double* m1 = mono + T;
        const double* m2 = mono + 2 * T;
        const double* m3 = mono + 3 * T;
        for (std::size_t j = 0; j < nw; ++j) {
            const double w0 = we[j * 4], w1 = we[j * 4 + 1], w2 = we[j * 4 + 2], w3 = we[j * 4 + 3];
            double* cj = coef + j * T;
            for (int t = 0; t < T; ++t) cj[t] += (w0 * m0[t] + w1 * m1[t]) + (w2 * m2[t] + w3 * m3[t]);
        }
    }
}

// acc[j * kBlock + i] = sum over terms of A[t * nw + j] exp(-|u_i|^2) u_i^alpha(t), for the kBlock
// targets of the block, u_i = t_i - c (u[d * kBlock + i]); targets with |u_i|^2 > reach2 get 0. The
// terms are formed first (mono: T kBlock doubles), then each column's sum runs over them four at a
// time, its partial sums kept in registers.
QUOR_GT_CLONES
void targetTerms(const double* __restrict u, int D, double reach2, const Group* __restrict groups, int ngroups,
                 int T, const double* __restrict A, std::size_t nw, double* __restrict uc, double* __restrict mono,
                 double* __restrict acc) {
    double s2[kBlock];
    for (int i = 0; i < kBlock; ++i) s2[i] = 0.0;
    for (int d = 0; d < D; ++d)
        for (int i = 0; i < kBlock; ++i) s2[i] += u[d * kBlock + i] * u[d * kBlock + i];
    for (int d = 0; d < D; ++d)
        for (int i = 0; i < kBlock; ++i) uc[d * kBlock + i] = s2[i] > reach2 ? 0.0 : u[d * kBlock + i];
    for (int i = 0; i < kBlock; ++i) mono[i] = s2[i] > reach2 ? 0.0 : vexp(-s2[i]);
    for (int g = 0; g < ngroups; ++g) {
        const Group& G = groups[g];
        const double* uj = uc + G.var * kBlock;
        for (int q = 0; q < G.len; ++q) {
            double* m = mono + (G.dst + q) * kBlock;
            const double* ms = mono + (G.src + q) * kBlock;
            for (int i = 0; i < kBlock; ++i) m[i] = ms[i] * uj[i];
        }
    }
    const int T4 = T - T % 4;
    for (std::size_t j = 0; j < nw; ++j) {
        double a[kBlock];
        for (int i = 0; i < kBlock; ++i) a[i] = 0.0;
        for (int t = 0; t < T4; t += 4) {
            const double a0 = A[t * nw + j], a1 = A[(t + 1) * nw + j], a2 = A[(t + 2) * nw + j],
                         a3 = A[(t + 3) * nw + j];
            const double* m = mono + t * kBlock;
            for (int i = 0; i < kBlock; ++i)
                a[i] += (a0 * m[i] + a1 * m[kBlock + i]) + (a2 * m[2 * kBlock + i] + a3 * m[3 * kBlock + i]);
        }
        for (int t = T4; t < T; ++t) {
            const double at = A[t * nw + j];
            const double* m = mono + t * kBlock;
            for (int i = 0; i < kBlock; ++i) a[i] += at * m[i];
        }
        for (int i = 0; i < kBlock; ++i) acc[j * kBlock + i] += a[i];
    }
}

void expansionSums(const Problem& P, const Terms& terms, const ExpansionPlan& plan, GaussTransformInfo& info) {
    const std::size_t K = plan.seeds.size();
    const int D = P.D;
    // Each source to its nearest seed (the earlier one on a tie).
    std::vector<std::size_t> key(P.Ns), order, start;
    parallelFor(P.Ns, 4096, P.threads, [&](std::size_t, std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            std::size_t b = 0;
            double bd = squaredDistance(P.s, P.Ns, i, P.s, P.Ns, plan.seeds[0], D);
            for (std::size_t c = 1; c < K; ++c) {
                const double d2 = squaredDistance(P.s, P.Ns, i, P.s, P.Ns, plan.seeds[c], D);
                if (d2 < bd) bd = d2, b = c;
            }
            key[i] = b;
        }
    });
    countingSort(key, K, order, start);
    std::vector<double> xs, ws;
    gatherRows(P.s, P.Ns, D, order, xs);
    gatherRows(P.w, P.Ns, P.nw, order, ws);
    key.clear();
    key.shrink_to_fit();
    order.clear();
    order.shrink_to_fit();

    // Centres: the seed or the mean of the cluster, whichever has the smaller radius.
    std::vector<Cluster> cl(K);
    std::vector<double> mean(D), seed(D);
    double bound = 0.0;
    int maxOrder = 0;
    const double cut = std::exp(-P.rc * P.rc);
    for (std::size_t k = 0; k < K; ++k) {
        Cluster& c = cl[k];
        c.first = start[k];
        c.last = start[k + 1];
        const double n = static_cast<double>(c.last - c.first);
        for (int d = 0; d < D; ++d) {
            double sum = 0.0;
            for (std::size_t s = c.first; s < c.last; ++s) sum += xs[d * P.Ns + s];
            mean[d] = sum / n;
            seed[d] = P.s[d * P.Ns + plan.seeds[k]];
        }
        double rm = 0.0, rs = 0.0;
        for (std::size_t s = c.first; s < c.last; ++s) {
            double dm = 0.0, ds = 0.0;
            for (int d = 0; d < D; ++d) {
                const double x = xs[d * P.Ns + s];
                dm += (x - mean[d]) * (x - mean[d]);
                ds += (x - seed[d]) * (x - seed[d]);
            }
            rm = std::max(rm, dm);
            rs = std::max(rs, ds);
        }
        c.centre = rm <= rs ? mean : seed;
        c.radius = std::sqrt(std::min(rm, rs));
        c.reach2 = (c.radius + P.rc) * (c.radius + P.rc);
    }

    // Targets in blocks of kBlock, in their own order when neighbours in it lie close together
    // (voxels of a grid, points of a scan), else binned by a grid first.
    const std::size_t nblocks = (P.Nt + kBlock - 1) / kBlock;
    std::vector<std::size_t> torder;
    if (K > 1) {
        double spread = 0.0;
        for (std::size_t b = 0; b < nblocks; b += std::max<std::size_t>(1, nblocks / 64)) {
            const std::size_t t0 = b * kBlock, t1 = std::min(P.Nt, t0 + kBlock);
            double diag = 0.0;
            for (int d = 0; d < D; ++d) {
                double lo = P.t[d * P.Nt + t0], hi = lo;
                for (std::size_t i = t0; i < t1; ++i)
                    lo = std::min(lo, P.t[d * P.Nt + i]), hi = std::max(hi, P.t[d * P.Nt + i]);
                diag += (hi - lo) * (hi - lo);
            }
            spread = std::max(spread, std::sqrt(diag));
        }
        if (!(spread <= 0.5 * P.rc + 1.0)) {
            const Grid g =
                makeGrid(P.t, P.Nt, D, 0.25 * (P.rc + 1.0), std::max(4096.0, static_cast<double>(P.Nt) / 8.0));
            std::vector<std::size_t> tkey(P.Nt), tstart;
            for (std::size_t i = 0; i < P.Nt; ++i) {
                long q[3];
                g.coords(P.t, P.Nt, i, 0, q);
                tkey[i] = static_cast<std::size_t>((q[2] * g.n[1] + q[1]) * g.n[0] + q[0]);
            }
            countingSort(tkey, static_cast<std::size_t>(g.n[0] * g.n[1] * g.n[2]), torder, tstart);
        }
    }
    auto target = [&](std::size_t k) { return torder.empty() ? k : torder[k]; };

    // Which clusters each block reaches: the squared distance of the centre to the block's box.
    auto blockBox = [&](std::size_t b, double* lo, double* hi) {
        const std::size_t t0 = b * kBlock, t1 = std::min(P.Nt, t0 + kBlock);
        for (int d = 0; d < D; ++d) {
            lo[d] = std::numeric_limits<double>::infinity();
            hi[d] = -lo[d];
            for (std::size_t k = t0; k < t1; ++k) {
                const double x = P.t[d * P.Nt + target(k)];
                lo[d] = std::min(lo[d], x);
                hi[d] = std::max(hi[d], x);
            }
        }
    };
    auto reaches = [&](const Cluster& c, const double* lo, const double* hi) {
        double s = 0.0;
        for (int d = 0; d < D; ++d) {
            const double g = std::max({lo[d] - c.centre[d], c.centre[d] - hi[d], 0.0});
            s += g * g;
        }
        return s <= c.reach2;
    };
    // The targets each cluster reaches, and the farthest of them (the farthest corner of their
    // blocks' boxes, at most the reach), for the order. Both are exact whatever the order of the
    // chunks: sums of integers and a maximum (of the bits of non-negative doubles).
    std::vector<std::atomic<std::uint64_t>> reached(K), farthest(K);
    for (std::size_t k = 0; k < K; ++k) reached[k].store(0), farthest[k].store(0);
    parallelFor(nblocks, 64, P.threads, [&](std::size_t, std::size_t b0, std::size_t b1) {
        std::vector<double> lo(D), hi(D), far2(K, 0.0);
        std::vector<std::uint64_t> count(K, 0);
        for (std::size_t b = b0; b < b1; ++b) {
            blockBox(b, lo.data(), hi.data());
            const std::uint64_t nb = std::min(P.Nt, (b + 1) * kBlock) - b * kBlock;
            for (std::size_t k = 0; k < K; ++k) {
                const Cluster& c = cl[k];
                if (!reaches(c, lo.data(), hi.data())) continue;
                count[k] += nb;
                double f = 0.0;
                for (int d = 0; d < D; ++d) {
                    const double g = std::max(hi[d] - c.centre[d], c.centre[d] - lo[d]);
                    f += g * g;
                }
                far2[k] = std::max(far2[k], std::min(f, c.reach2));
            }
        }
        for (std::size_t k = 0; k < K; ++k) {
            if (count[k]) reached[k].fetch_add(count[k], std::memory_order_relaxed);
            const std::uint64_t bits = detail::doubleToBits(far2[k]);
            std::uint64_t seen = farthest[k].load(std::memory_order_relaxed);
            while (bits > seen && !farthest[k].compare_exchange_weak(seen, bits, std::memory_order_relaxed)) {
            }
        }
    });

    // Expand the clusters where that is cheaper than their pairs.
    std::size_t coefSize = 0, expanded = 0;
    double termCount = 0.0;
    for (std::size_t k = 0; k < K; ++k) {
        Cluster& c = cl[k];
        const double n = static_cast<double>(c.last - c.first), tr = static_cast<double>(reached[k].load());
        double b = 0.0;
        const double ry = std::sqrt(detail::bitsToDouble(farthest[k].load()));
        c.order = tr > 0.0 ? orderFor(c.radius, ry, P.epsilon, terms.maxOrder, &b) : 0;
        if (c.order > 0) {
            const double T = terms.count[c.order];
            if ((n + tr) * T * termTime(P.nw) >= n * tr * pairTime(P.nw)) c.order = 0;
        }
        if (c.order > 0) {
            c.offset = coefSize;
            coefSize += static_cast<std::size_t>(terms.terms(c.order)) * P.nw;
            maxOrder = std::max(maxOrder, c.order);
            termCount += (n + tr) * terms.count[c.order];
            bound = std::max(bound, b);
            ++expanded;
        }
    }
    bound = std::max(expanded ? bound : 0.0, cut);

    // Coefficients, in fixed runs of sources per cluster, each run summed apart and the runs added in
    // order.
    struct Run {
        std::size_t cluster, first, last, offset;
    };
    std::vector<Run> runs;
    std::size_t partSize = 0;
    for (std::size_t k = 0; k < K; ++k) {
        const Cluster& c = cl[k];
        if (c.order == 0) continue;
        const std::size_t T = static_cast<std::size_t>(terms.terms(c.order));
        const std::size_t len = std::max<std::size_t>(1024, T);
        for (std::size_t s = c.first; s < c.last; s += len) {
            runs.push_back({k, s, std::min(c.last, s + len), partSize});
            partSize += T * P.nw;
        }
    }
    std::vector<double> part(partSize, 0.0);
    parallelFor(runs.size(), 1, P.threads, [&](std::size_t r, std::size_t, std::size_t) {
        const Run& run = runs[r];
        const Cluster& c = cl[run.cluster];
        const int T = terms.terms(c.order);
        std::vector<double> mono(4 * static_cast<std::size_t>(T)), we(4 * P.nw);
        sourceTerms(xs.data(), P.Ns, ws.data(), P.Ns, run.first, run.last, D, P.nw, c.centre.data(),
                    terms.groups.data(), terms.groupsEnd[c.order], T, mono.data(), we.data(), &part[run.offset]);
    });
    std::vector<double> coef(coefSize);
    for (std::size_t r = 0; r < runs.size();) {
        const Cluster& c = cl[runs[r].cluster];
        const std::size_t T = static_cast<std::size_t>(terms.terms(c.order));
        std::size_t e = r + 1;
        while (e < runs.size() && runs[e].cluster == runs[r].cluster) ++e;
        for (std::size_t j = 0; j < P.nw; ++j)
            for (std::size_t t = 0; t < T; ++t) {
                double sum = part[runs[r].offset + j * T + t];
                for (std::size_t q = r + 1; q < e; ++q) sum += part[runs[q].offset + j * T + t];
                coef[c.offset + t * P.nw + j] = terms.factor[t] * sum;
            }
        r = e;
    }
    part.clear();
    part.shrink_to_fit();

    // Evaluation, block by block.
    const int Tmax = maxOrder > 0 ? terms.terms(maxOrder) : 1;
    std::atomic<std::uint64_t> pairs(0);
    parallelFor(nblocks, 16, P.threads, [&](std::size_t, std::size_t b0, std::size_t b1) {
        std::vector<double> mono(static_cast<std::size_t>(Tmax) * kBlock), u(D * kBlock), uc(D * kBlock),
            tb(D * kBlock), acc(P.nw * kBlock), lanes(P.nw * kLanes), lo(D), hi(D);
        std::uint64_t npairs = 0;
        for (std::size_t b = b0; b < b1; ++b) {
            const std::size_t t0 = b * kBlock, nb = std::min(P.Nt, t0 + kBlock) - t0;
            for (int d = 0; d < D; ++d)
                for (int i = 0; i < kBlock; ++i)
                    tb[d * kBlock + i] =
                        static_cast<std::size_t>(i) < nb ? P.t[d * P.Nt + target(t0 + i)] : tb[d * kBlock];
            blockBox(b, lo.data(), hi.data());
            std::fill(acc.begin(), acc.end(), 0.0);
            for (std::size_t k = 0; k < K; ++k) {
                const Cluster& c = cl[k];
                if (!reaches(c, lo.data(), hi.data())) continue;
                if (c.order > 0) {
                    for (int d = 0; d < D; ++d)
                        for (int i = 0; i < kBlock; ++i) u[d * kBlock + i] = tb[d * kBlock + i] - c.centre[d];
                    targetTerms(u.data(), D, c.reach2, terms.groups.data(), terms.groupsEnd[c.order],
                                terms.terms(c.order), &coef[c.offset], P.nw, uc.data(), mono.data(), acc.data());
                    continue;
                }
                for (std::size_t i = 0; i < nb; ++i) {
                    double t[kMaxExpansionDimension], s2 = 0.0;
                    for (int d = 0; d < D; ++d) {
                        t[d] = tb[d * kBlock + i];
                        s2 += (t[d] - c.centre[d]) * (t[d] - c.centre[d]);
                    }
                    if (s2 > c.reach2) continue;
                    std::fill(lanes.begin(), lanes.end(), 0.0);
                    pairSums(xs.data(), P.Ns, ws.data(), P.Ns, c.first, c.last, D, P.nw, t, lanes.data());
                    for (std::size_t j = 0; j < P.nw; ++j) acc[j * kBlock + i] += laneSum(&lanes[j * kLanes]);
                    npairs += c.last - c.first;
                }
            }
            for (std::size_t i = 0; i < nb; ++i)
                for (std::size_t j = 0; j < P.nw; ++j) P.V[j * P.Nt + target(t0 + i)] = acc[j * kBlock + i];
        }
        pairs.fetch_add(npairs, std::memory_order_relaxed);
    });
    info.method = GaussMethod::expansion;
    info.order = maxOrder;
    info.clusters = K;
    info.expanded = expanded;
    info.bound = bound;
    info.pairs = static_cast<double>(pairs.load());
    info.terms = termCount;
}

bool allFinite(const double* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i])) return false;
    return true;
}

}  // namespace

double gaussTruncationBound(int p, double a, double ry) {
    if (p < 0) p = 0;
    std::vector<double> b(static_cast<std::size_t>(p) + 1);
    truncationBounds(a, ry, p, b.data());
    return b[p];
}

void gaussTransform(const double* S, std::size_t Ns, const double* W, std::size_t nw, const double* T,
                    std::size_t Nt, int D, double h, double epsilon, int threads, double* V,
                    GaussTransformInfo* info, GaussMethod method) {
    if (D < 1) throw std::invalid_argument("gaussTransform: D must be at least 1");
    if (!(h > 0.0)) throw std::invalid_argument("gaussTransform: h must be positive");
    if (!(epsilon >= 0.0)) throw std::invalid_argument("gaussTransform: epsilon must be 0 or more");
    GaussTransformInfo local;
    GaussTransformInfo& out = info ? *info : local;
    out = GaussTransformInfo();
    if (Nt == 0 || nw == 0) return;
    if (Ns == 0) {
        std::fill(V, V + Nt * nw, 0.0);
        return;
    }
    const std::size_t dd = static_cast<std::size_t>(D);
    const bool finite = allFinite(S, Ns * dd) && allFinite(T, Nt * dd) && allFinite(W, Ns * nw);
    std::vector<double> s(Ns * dd), t(Nt * dd);
    for (std::size_t i = 0; i < Ns * dd; ++i) s[i] = S[i] / h;
    for (std::size_t i = 0; i < Nt * dd; ++i) t[i] = T[i] / h;
    if (finite && !(allFinite(s.data(), s.size()) && allFinite(t.data(), t.size())))
        throw std::invalid_argument("gaussTransform: the coordinates divided by h overflow");

    Problem P{s.data(), W, t.data(), Ns, nw, Nt, D, 0.0, epsilon, threads, V};
    P.rc = epsilon >= 1.0  ? 0.0
           : epsilon > 0.0 ? std::sqrt(-std::log(epsilon))
                           : std::numeric_limits<double>::infinity();
    while (std::exp(-P.rc * P.rc) > epsilon) P.rc = std::nextafter(P.rc, std::numeric_limits<double>::infinity());
    const double nsd = static_cast<double>(Ns), ntd = static_cast<double>(Nt);
    const double direct = nsd * ntd * pairTime(nw);
    if (!finite || epsilon == 0.0 || method == GaussMethod::direct ||
        (method == GaussMethod::automatic && nsd * ntd <= 65536.0)) {
        directSums(P, out);
        return;
    }
    const std::vector<std::size_t> sample = sampleTargets(Nt);
    CutoffPlan cut;
    if (method != GaussMethod::expansion) cut = planCutoff(P, sample);
    ExpansionPlan exp;
    if (method != GaussMethod::cutoff && D <= kMaxExpansionDimension) {
        const Terms terms(D, kMaxOrder);
        exp = planExpansion(P, terms, sample, std::min(direct, cut.cost));
        const double best = std::min({direct, cut.cost, exp.cost});
        if (method == GaussMethod::expansion ? exp.clusters > 0 : (exp.clusters > 0 && exp.cost == best)) {
            expansionSums(P, terms, exp, out);
            out.radius = P.rc * h;
            return;
        }
    }
    if (method == GaussMethod::cutoff || (method == GaussMethod::automatic && cut.cost < direct)) {
        cutoffSums(P, cut, out);
        out.radius = P.rc * h;
        return;
    }
    directSums(P, out);
}

}  // namespace Reg
}  // namespace Quor
