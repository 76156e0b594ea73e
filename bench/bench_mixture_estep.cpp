// The expectation step at M = N = 5000, D = 3, beside its floor: the bare loop of pairwise squared
// distances with one exp per pair, which any evaluation of these sums has to pay.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "cpd_comp.hpp"

namespace {

constexpr int kN = 5000, kM = 5000, kD = 3;

struct Data {
    std::vector<double> X, Y;
    Data() : X(kN * kD), Y(kM * kD) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (double& x : X) x = u(rng);
        for (double& y : Y) y = u(rng);
    }
};

const Data& data() {
    static const Data d;
    return d;
}

void BM_cpd_comp(benchmark::State& state) {
    const Data& d = data();
    std::vector<double> P1(kM), Pt1(kN), PX(kM * kD);
    const double sigma2 = 0.05, w = 0.1;
    for (auto _ : state) {
        std::fill(P1.begin(), P1.end(), 0.0);
        std::fill(PX.begin(), PX.end(), 0.0);
        double L = 0.0;
        cpd_comp(d.X.data(), d.Y.data(), &sigma2, &w, P1.data(), Pt1.data(), PX.data(), &L, kN, kM, kD);
        benchmark::DoNotOptimize(L);
        benchmark::ClobberMemory();
    }
    state.counters["pairs/s"] =
        benchmark::Counter(static_cast<double>(kN) * kM, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_floor_distance_exp(benchmark::State& state) {
    const Data& d = data();
    const double c = -1.0 / (2.0 * 0.05);
    std::vector<double> s(kM);
    for (auto _ : state) {
        double acc = 0.0;
        for (int n = 0; n < kN; ++n) {
            const double x0 = d.X[n], x1 = d.X[n + kN], x2 = d.X[n + 2 * kN];
            for (int m = 0; m < kM; ++m) {
                const double e0 = x0 - d.Y[m], e1 = x1 - d.Y[m + kM], e2 = x2 - d.Y[m + 2 * kM];
                s[m] = e0 * e0 + e1 * e1 + e2 * e2;
            }
            for (int m = 0; m < kM; ++m) acc += std::exp(s[m] * c);
        }
        benchmark::DoNotOptimize(acc);
    }
    state.counters["pairs/s"] =
        benchmark::Counter(static_cast<double>(kN) * kM, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_cpd_comp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor_distance_exp)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
