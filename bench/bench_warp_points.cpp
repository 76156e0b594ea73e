// warp_points at M = K = 5000, D = 3: the nonrigid map beside its floor, the bare loop of pairwise
// squared distances with one exp per pair (point, centre) that any evaluation of the map has to pay;
// and the rigid map for scale. Run with --benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true on a noisy machine and compare medians of one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "cpd_warp.hpp"
#include "distance_exp_floor.hpp"

namespace {

constexpr int kM = 5000, kK = 5000, kD = 3;
constexpr double kBeta = 0.3, kXscale = 1.5, kYscale = 0.8;

struct Data {
    std::vector<double> Z, W, Yorig, R, t, xd, yd;
    Data() : Z(kM * kD), W(kK * kD), Yorig(kK * kD), R(kD * kD), t(kD), xd(kD), yd(kD) {
        std::mt19937 rng(2);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (auto* v : {&Z, &W, &Yorig, &R, &t, &xd, &yd})
            for (double& x : *v) x = u(rng);
    }
};

const Data& data() {
    static const Data d;
    return d;
}

void pairsPerSecond(benchmark::State& state) {
    state.counters["pairs/s"] =
        benchmark::Counter(static_cast<double>(kM) * kK, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_warp_points_nonrigid(benchmark::State& state) {
    const Data& d = data();
    for (auto _ : state) {
        double* out = warp_points_nonrigid(d.Z.data(), kM, kD, kK, kBeta, d.W.data(), d.Yorig.data(), 1.0,
                                           d.xd.data(), d.yd.data(), kXscale, kYscale);
        benchmark::DoNotOptimize(out[0]);
        delete[] out;
    }
    pairsPerSecond(state);
}

void BM_floor_distance_exp(benchmark::State& state) {
    const Data& d = data();
    const double b = kBeta * kYscale;
    for (auto _ : state) benchmark::DoNotOptimize(distanceExpFloor(d.Z, kM, d.Yorig, kK, -1.0 / (2.0 * b * b)));
    pairsPerSecond(state);
}

void BM_warp_points_rigid(benchmark::State& state) {
    const Data& d = data();
    for (auto _ : state) {
        double* out = warp_points_rigid(d.Z.data(), kM, kD, 1.5, d.R.data(), d.t.data());
        benchmark::DoNotOptimize(out[0]);
        delete[] out;
    }
}

}  // namespace

BENCHMARK(BM_warp_points_nonrigid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor_distance_exp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_warp_points_rigid)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
