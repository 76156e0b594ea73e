// The E-step sums of register_points' engine (reg/estep.hpp) beside what they replace:
// - every pair at N = M = 1e4, D = 3 on 1, 2, 4, 8 and every thread of the machine, beside the
//   mixture_estep kernel (cpd_comp) on the same sets;
// - delta = 1e-6 on a noisy 3-D surface (a torus) of 1e5 points against another, at a sigma2 of
//   four times the noise's variance, on 1 and every thread, beside every pair on every thread.
//   Counters: the pairs kept per fixed point, and the moving points within 3 sigma of one.
// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true on a noisy machine
// and compare medians of one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "cpd_comp.hpp"
#include "estep.hpp"

namespace {

constexpr int kD = 3;
constexpr double kW = 0.1;

struct Sets {
    std::vector<double> X, Y;
    std::ptrdiff_t N, M;
};

// Uniform in the unit cube, at the scale of register_points' normalised sets.
const Sets& cube() {
    static const Sets s = [] {
        Sets c;
        c.N = c.M = 10000;
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        c.X.resize(c.N * kD);
        c.Y.resize(c.M * kD);
        for (double& x : c.X) x = u(rng);
        for (double& y : c.Y) y = u(rng);
        return c;
    }();
    return s;
}
constexpr double kCubeSigma2 = 0.05;

constexpr double kNoise = 0.002, kSurfaceSigma2 = 4 * kNoise * kNoise, kDelta = 1e-6;

std::vector<double> torus(std::mt19937& rng, std::ptrdiff_t n) {
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    std::normal_distribution<double> jitter(0.0, kNoise);
    std::vector<double> P(kD * n);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double a = angle(rng), b = angle(rng), r = 0.35 + 0.15 * std::cos(b);
        P[i] = r * std::cos(a) + jitter(rng);
        P[i + n] = r * std::sin(a) + jitter(rng);
        P[i + 2 * n] = 0.15 * std::sin(b) + jitter(rng);
    }
    return P;
}

const Sets& surface() {
    static const Sets s = [] {
        Sets t;
        t.N = t.M = 100000;
        std::mt19937 rng(2);
        t.X = torus(rng, t.N);
        t.Y = torus(rng, t.M);
        return t;
    }();
    return s;
}

// The moving points within 3 sigma of a fixed point, on average over a sample of 200.
double neighbours(const Sets& s, double sigma2) {
    double count = 0;
    for (int k = 0; k < 200; ++k) {
        const std::ptrdiff_t n = (k * 7919) % s.N;
        for (std::ptrdiff_t m = 0; m < s.M; ++m) {
            double d2 = 0;
            for (int d = 0; d < kD; ++d) {
                const double e = s.X[n + d * s.N] - s.Y[m + d * s.M];
                d2 += e * e;
            }
            count += d2 <= 9 * sigma2;
        }
    }
    return count / 200;
}

void sums(benchmark::State& state, const Sets& s, double sigma2, double delta, int threads) {
    std::vector<double> P1(s.M), Pt1(s.N), PX(s.M * kD), logden(s.N);
    Quor::Reg::EstepSums r;
    for (auto _ : state) {
        r = Quor::Reg::estepSums(s.X.data(), s.N, s.Y.data(), s.M, kD, sigma2, kW, delta, threads, P1.data(),
                                 Pt1.data(), PX.data(), logden.data());
        benchmark::DoNotOptimize(r.L);
        benchmark::ClobberMemory();
    }
    state.counters["pairs/N"] = static_cast<double>(r.pairs) / static_cast<double>(s.N);
    state.SetLabel(Quor::Reg::kernelsName());
}

void BM_mixture_estep_cube(benchmark::State& state) {
    const Sets& s = cube();
    std::vector<double> P1(s.M), Pt1(s.N), PX(s.M * kD);
    for (auto _ : state) {
        std::fill(P1.begin(), P1.end(), 0.0);
        std::fill(PX.begin(), PX.end(), 0.0);
        double L = 0.0;
        cpd_comp(s.X.data(), s.Y.data(), &kCubeSigma2, &kW, P1.data(), Pt1.data(), PX.data(), &L,
                 static_cast<int>(s.N), static_cast<int>(s.M), kD);
        benchmark::DoNotOptimize(L);
        benchmark::ClobberMemory();
    }
}

void BM_engine_cube(benchmark::State& state) {
    sums(state, cube(), kCubeSigma2, 0.0, static_cast<int>(state.range(0)));
}

void BM_engine_surface_delta(benchmark::State& state) {
    sums(state, surface(), kSurfaceSigma2, kDelta, static_cast<int>(state.range(0)));
    static const double within = neighbours(surface(), kSurfaceSigma2);
    state.counters["within 3 sigma"] = within;
}

void BM_engine_surface_every_pair(benchmark::State& state) {
    sums(state, surface(), kSurfaceSigma2, 0.0, static_cast<int>(state.range(0)));
}

const int kAllThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(BM_mixture_estep_cube)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_engine_cube)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(kAllThreads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_engine_surface_delta)->Arg(1)->Arg(kAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_engine_surface_every_pair)
    ->Arg(kAllThreads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
