// The registration engine's Gauss transform (reg/gauss_transform) against the all-pairs sum and
// against gauss_expand + gauss_evaluate tuned to the same measured accuracy, on 1 thread and on every
// core (second argument 0):
//   nonrigid: the kernel products G*W of a nonrigid registration, 1e5 points of a scan's surface of
//             unit root-mean-square radius, h = 2 sqrt(2) (beta = 2), epsilon = 1e-10, 1 and 20
//             columns;
//   estep:    the E-step sums at wide and moderate kernels, 2e4 surface points against 2e4, h from 1
//             to 0.05 of the radius, epsilon 1e-6 and 1e-8 (first argument: case index);
//   field:    a displacement field at every voxel of a 256^3 grid (1 mm) from 5000 centres on a
//             surface of radius 80 mm, h = 2 sqrt(2) times the points' RMS radius, 3 columns,
//             epsilon 1e-4.
// Each reports the error bound it promises (bound), the largest error found on 256 targets against
// the long double sum, per unit of sum |W| (error), the method (1 direct, 2 cut-off, 3 expansion) and
// the order. The all-pairs time of the field is measured on 1/256 of the voxels and scaled.
//
// Run: build/bench/bench_gauss_transform --benchmark_filter=nonrigid (each part alone takes minutes)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "gauss_evaluate.hpp"
#include "gauss_expand.hpp"
#include "gauss_transform.hpp"

using Quor::Reg::GaussMethod;
using Quor::Reg::GaussTransformInfo;
using Quor::Reg::gaussTransform;

namespace {

int threadsOf(const benchmark::State& state, int arg) {
    const int t = static_cast<int>(state.range(arg));
    return t > 0 ? t : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// n points of a bumpy closed surface (a scan's), column-major, scaled to RMS radius `radius` about
// `centre`.
std::vector<double> surface(std::size_t n, double radius, double centre, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<double> x(3 * n);
    double ss = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double p[3] = {g(rng), g(rng), g(rng)};
        const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        const double bump = 1.0 + 0.15 * std::sin(3.0 * p[0] / r) * std::cos(2.0 * p[1] / r);
        const double axes[3] = {1.3, 1.0, 0.7};
        for (int d = 0; d < 3; ++d) {
            x[i + d * n] = axes[d] * bump * p[d] / r;
            ss += x[i + d * n] * x[i + d * n];
        }
    }
    const double scale = radius / std::sqrt(ss / n);
    for (double& v : x) v = v * scale + centre;
    return x;
}

std::vector<double> weights(std::size_t n, std::size_t nw, bool signedWeights, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(signedWeights ? -1.0 : 0.0, 1.0);
    std::vector<double> w(n * nw);
    for (double& v : w) v = u(rng);
    return w;
}

struct Problem {
    std::vector<double> S, W, T;
    std::size_t Ns, Nt, nw;
    double h, epsilon;
};

// The largest error on 256 evenly spread targets per unit of sum |W(:, j)|, against long double sums.
double sampledError(const Problem& P, const std::vector<double>& V) {
    double worst = 0.0;
    const std::size_t m = std::min<std::size_t>(256, P.Nt);
    for (std::size_t q = 0; q < m; ++q) {
        const std::size_t t = q * P.Nt / m;
        for (std::size_t j = 0; j < P.nw; ++j) {
            long double sum = 0.0L, mass = 0.0L;
            for (std::size_t s = 0; s < P.Ns; ++s) {
                long double d2 = 0.0L;
                for (int d = 0; d < 3; ++d) {
                    const long double diff = static_cast<long double>(P.T[t + d * P.Nt]) - P.S[s + d * P.Ns];
                    d2 += diff * diff;
                }
                sum += std::exp(-d2 / (static_cast<long double>(P.h) * P.h)) * P.W[s + j * P.Ns];
                mass += std::fabs(P.W[s + j * P.Ns]);
            }
            worst = std::max(worst, static_cast<double>(std::fabs(V[t + j * P.Nt] - sum) / mass));
        }
    }
    return worst;
}

void runTransform(benchmark::State& state, const Problem& P, int threads, GaussMethod method) {
    std::vector<double> V(P.Nt * P.nw);
    GaussTransformInfo info;
    for (auto _ : state) {
        gaussTransform(P.S.data(), P.Ns, P.W.data(), P.nw, P.T.data(), P.Nt, 3, P.h, P.epsilon, threads, V.data(),
                       &info, method);
        benchmark::DoNotOptimize(V.data());
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    state.counters["method"] = static_cast<double>(info.method);
    state.counters["order"] = info.order;
    state.counters["clusters"] = static_cast<double>(info.expanded);
    state.counters["bound"] = info.bound;
    state.counters["error"] = sampledError(P, V);
}

// gauss_expand + gauss_evaluate on points as columns, one weight column per call.
struct Baseline {
    int K = 1, p = 2;
    double e = 10.0;

    void run(const Problem& P, const std::vector<double>& xt, const std::vector<double>& yt, std::size_t Ny,
             std::vector<double>& V) const {
        const int d = 3, Nx = static_cast<int>(P.Ns);
        const int pd = nchoosek(p + d - 1, d);
        std::vector<double> xc(d * K), A(static_cast<std::size_t>(pd) * K), nearest(Nx), C(pd), sd(d), mono(pd);
        std::vector<int> ci(K), co(Nx), cs(K), ft(d + 1), le(pd);
        std::vector<double> v(Ny);
        for (std::size_t j = 0; j < P.nw; ++j) {
            gauss_expand(xt.data(), &P.W[j * P.Ns], P.h, p, K, xc.data(), A.data(), d, Nx, ci.data(), co.data(),
                         cs.data(), nearest.data(), C.data(), ft.data(), le.data(), sd.data(), mono.data(), pd);
            gauss_evaluate(yt.data(), xc.data(), A.data(), static_cast<int>(Ny), K, d, P.h, e, pd, v.data(),
                           sd.data(), mono.data(), ft.data());
            std::copy(v.begin(), v.end(), V.begin() + j * P.Nt);
        }
    }
};

std::vector<double> transposed(const std::vector<double>& x, std::size_t n) {
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < n; ++i)
        for (int d = 0; d < 3; ++d) y[d + 3 * i] = x[i + d * n];
    return y;
}

// The fastest (K, p) of a few clusterings whose error on the sampled targets meets epsilon, chosen by
// timing the model and the evaluation at the sampled targets (outside the benchmark's timing).
// K = 0 when none of them does with an order up to 24.
Baseline tuneBaseline(const Problem& P, const std::vector<double>& xt) {
    const std::size_t m = std::min<std::size_t>(256, P.Nt);
    Problem sub = P;
    sub.Nt = m;
    sub.T.assign(3 * m, 0.0);
    for (std::size_t q = 0; q < m; ++q)
        for (int d = 0; d < 3; ++d) sub.T[q + d * m] = P.T[q * P.Nt / m + d * P.Nt];
    const std::vector<double> yst = transposed(sub.T, m);
    Baseline best;
    best.K = 0;
    double bestTime = INFINITY;
    const int root = static_cast<int>(std::sqrt(static_cast<double>(P.Ns)));
    for (int K : {1, 4, 16, 64, root}) {
        if (K > static_cast<int>(P.Ns)) continue;
        for (int p = 2; p <= 24; ++p) {
            Baseline b;
            b.K = K;
            b.p = p;
            b.e = std::pow(std::sqrt(-std::log(P.epsilon)) + 2.0, 2.0);
            std::vector<double> V(m * P.nw);
            const auto t0 = std::chrono::steady_clock::now();
            b.run(sub, xt, yst, m, V);
            const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (sampledError(sub, V) > P.epsilon) continue;
            // the model once per column, the evaluation for every target
            const double est = dt * static_cast<double>(P.Nt) / m;
            if (est < bestTime) bestTime = est, best = b;
            break;
        }
    }
    return best;
}

void runBaseline(benchmark::State& state, const Problem& P) {
    const std::vector<double> xt = transposed(P.S, P.Ns), yt = transposed(P.T, P.Nt);
    const Baseline b = tuneBaseline(P, xt);
    if (b.K == 0) {
        state.SkipWithError("no clustering of 1 to sqrt(N) clusters reaches epsilon with an order up to 24");
        for (auto _ : state) {
        }
        return;
    }
    std::vector<double> V(P.Nt * P.nw);
    for (auto _ : state) {
        b.run(P, xt, yt, P.Nt, V);
        benchmark::DoNotOptimize(V.data());
        benchmark::ClobberMemory();
    }
    state.counters["K"] = b.K;
    state.counters["order"] = b.p;
    state.counters["error"] = sampledError(P, V);
}

// --- nonrigid kernel products ---

const Problem& nonrigid(std::size_t nw) {
    static Problem p1, p20;
    Problem& P = nw == 1 ? p1 : p20;
    if (P.S.empty()) {
        P.Ns = P.Nt = 100000;
        P.nw = nw;
        P.S = surface(P.Ns, 1.0, 0.0, 1);
        P.T = P.S;
        P.W = weights(P.Ns, nw, true, 2);
        P.h = 2.0 * std::sqrt(2.0);
        P.epsilon = 1e-10;
    }
    return P;
}

void BM_nonrigid(benchmark::State& state) {
    runTransform(state, nonrigid(state.range(0)), threadsOf(state, 1), GaussMethod::automatic);
}
void BM_nonrigid_allpairs(benchmark::State& state) {
    runTransform(state, nonrigid(state.range(0)), threadsOf(state, 1), GaussMethod::direct);
}
void BM_nonrigid_gauss_expand(benchmark::State& state) { runBaseline(state, nonrigid(state.range(0))); }

// --- E-step sums ---

constexpr double kEstepWidth[] = {1.0, 0.5, 0.2, 0.1, 0.05, 1.0, 0.5, 0.2, 0.1, 0.05};
constexpr double kEstepEpsilon[] = {1e-6, 1e-6, 1e-6, 1e-6, 1e-6, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8};

const Problem& estep(int c) {
    static Problem P[10];
    if (P[c].S.empty()) {
        P[c].Ns = P[c].Nt = 20000;
        P[c].nw = 1;
        P[c].S = surface(P[c].Ns, 1.0, 0.0, 3);
        P[c].T = surface(P[c].Nt, 1.0, 0.02, 4);
        P[c].W = weights(P[c].Ns, 1, false, 5);
        P[c].h = kEstepWidth[c];
        P[c].epsilon = kEstepEpsilon[c];
    }
    return P[c];
}

void BM_estep(benchmark::State& state) {
    runTransform(state, estep(static_cast<int>(state.range(0))), threadsOf(state, 1), GaussMethod::automatic);
}
void BM_estep_allpairs(benchmark::State& state) {
    runTransform(state, estep(static_cast<int>(state.range(0))), threadsOf(state, 1), GaussMethod::direct);
}
void BM_estep_gauss_expand(benchmark::State& state) {
    runBaseline(state, estep(static_cast<int>(state.range(0))));
}

// --- displacement field ---

const Problem& field() {
    static Problem P;
    if (P.S.empty()) {
        const std::size_t n = 256;
        P.Ns = 5000;
        P.Nt = n * n * n;
        P.nw = 3;
        P.S = surface(P.Ns, 80.0, 127.5, 6);
        P.W = weights(P.Ns, 3, true, 7);
        for (double& w : P.W) w *= 5.0;
        P.T.resize(3 * P.Nt);
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t i = 0; i < n; ++i) {
                    const std::size_t v = i + n * (j + n * k);
                    P.T[v] = static_cast<double>(i);
                    P.T[v + P.Nt] = static_cast<double>(j);
                    P.T[v + 2 * P.Nt] = static_cast<double>(k);
                }
        P.h = 2.0 * std::sqrt(2.0) * 80.0;
        P.epsilon = 1e-4;
    }
    return P;
}

// Every 256th voxel: the all-pairs time of the whole grid is 256 times this.
const Problem& fieldPart() {
    static Problem P;
    if (P.S.empty()) {
        const Problem& F = field();
        P = F;
        P.Nt = F.Nt / 256;
        P.T.resize(3 * P.Nt);
        for (std::size_t q = 0; q < P.Nt; ++q)
            for (int d = 0; d < 3; ++d) P.T[q + d * P.Nt] = F.T[q * 256 + d * F.Nt];
    }
    return P;
}

void BM_field(benchmark::State& state) {
    runTransform(state, field(), threadsOf(state, 0), GaussMethod::automatic);
}
void BM_field_allpairs_part(benchmark::State& state) {
    runTransform(state, fieldPart(), threadsOf(state, 0), GaussMethod::direct);
}
void BM_field_gauss_expand(benchmark::State& state) { runBaseline(state, field()); }

}  // namespace

BENCHMARK(BM_nonrigid)->ArgsProduct({{1, 20}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_nonrigid_allpairs)
    ->ArgsProduct({{1, 20}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_nonrigid_gauss_expand)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_estep)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 9, 1), {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_estep_allpairs)->ArgsProduct({{0, 5}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_estep_gauss_expand)->DenseRange(0, 9, 1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_field)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_field_allpairs_part)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_field_gauss_expand)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
