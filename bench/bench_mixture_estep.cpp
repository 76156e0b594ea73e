// The expectation-step kernels at M = N = 5000, D = 3, each beside what it is measured against:
// - mixture_estep beside its floor, the bare loop of pairwise squared distances with one exp per pair
//   that any evaluation of these sums has to pay;
// - mixture_estep_cut beside mixture_estep on the same input, chosen so that the cut-off drops most
//   pairs (the share it drops is reported as the counter "dropped");
// - mixture_bestmatch beside mixture_estep on the input of the first pair.
// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true on a noisy machine
// and compare medians of one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "cpd_bestmatch.hpp"
#include "cpd_comp.hpp"
#include "cpd_estep_cut.hpp"
#include "distance_exp_floor.hpp"

namespace {

constexpr int kN = 5000, kM = 5000, kD = 3;
constexpr double kSigma2 = 0.05, kW = 0.1;
// Narrow kernels on the same cloud: the cut-off keeps only pairs closer than about 0.26.
constexpr double kCutSigma2 = 0.005, kCutoff = 1e-3;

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

void pairsPerSecond(benchmark::State& state) {
    state.counters["pairs/s"] =
        benchmark::Counter(static_cast<double>(kN) * kM, benchmark::Counter::kIsIterationInvariantRate);
}

// Runs `sums(P1, Pt1, PX, L)` on zeroed outputs once per iteration.
template <class Sums>
void posteriorSums(benchmark::State& state, Sums sums) {
    std::vector<double> P1(kM), Pt1(kN), PX(kM * kD);
    for (auto _ : state) {
        std::fill(P1.begin(), P1.end(), 0.0);
        std::fill(PX.begin(), PX.end(), 0.0);
        double L = 0.0;
        sums(P1.data(), Pt1.data(), PX.data(), &L);
        benchmark::DoNotOptimize(L);
        benchmark::ClobberMemory();
    }
    pairsPerSecond(state);
}

void estep(benchmark::State& state, double sigma2) {
    const Data& d = data();
    posteriorSums(state, [&](double* P1, double* Pt1, double* PX, double* L) {
        cpd_comp(d.X.data(), d.Y.data(), &sigma2, &kW, P1, Pt1, PX, L, kN, kM, kD);
    });
}

void BM_cpd_comp(benchmark::State& state) { estep(state, kSigma2); }

void BM_floor_distance_exp(benchmark::State& state) {
    const Data& d = data();
    for (auto _ : state) benchmark::DoNotOptimize(distanceExpFloor(d.X, kN, d.Y, kM, -1.0 / (2.0 * kSigma2)));
    pairsPerSecond(state);
}

void BM_cpd_comp_narrow(benchmark::State& state) { estep(state, kCutSigma2); }

void BM_cpd_comp_cut_narrow(benchmark::State& state) {
    const Data& d = data();
    posteriorSums(state, [&](double* P1, double* Pt1, double* PX, double* L) {
        cpd_comp(d.X.data(), d.Y.data(), &kCutSigma2, &kW, P1, Pt1, PX, L, kN, kM, kD, &kCutoff);
    });
    // The share of pairs whose kernel value lies below the cut-off.
    long dropped = 0;
    for (int n = 0; n < kN; ++n)
        for (int m = 0; m < kM; ++m) {
            double s = 0.0;
            for (int k = 0; k < kD; ++k) s += std::pow(d.X[n + k * kN] - d.Y[m + k * kM], 2);
            dropped += std::exp(-s / (2.0 * kCutSigma2)) < kCutoff;
        }
    state.counters["dropped"] = static_cast<double>(dropped) / (static_cast<double>(kN) * kM);
}

void BM_cpd_bestmatch(benchmark::State& state) {
    const Data& d = data();
    std::vector<double> match(kM);
    for (auto _ : state) {
        std::fill(match.begin(), match.end(), 0.0);
        cpd_comp(d.X.data(), d.Y.data(), &kSigma2, &kW, match.data(), kN, kM, kD);
        benchmark::DoNotOptimize(match.data());
        benchmark::ClobberMemory();
    }
    pairsPerSecond(state);
}

}  // namespace

BENCHMARK(BM_cpd_comp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor_distance_exp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cpd_comp_narrow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cpd_comp_cut_narrow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cpd_bestmatch)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
