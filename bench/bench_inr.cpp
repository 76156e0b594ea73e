// INR reading and writing of a 256 x 256 x 256 float volume beside zlib alone inflating and deflating
// the same 64 MiB of voxels (gz interface, default level, fresh buffers on every run). A load returns
// doubles, twice the bytes zlib alone writes; BM_ZlibInflateWiden is zlib doing that whole job.
//
// The Inr cases run what loadBlockVolume and saveBlockVolume do below the host: reading the header,
// the voxels and widening them into a zero-filled double array; or narrowing a double array to float
// and writing header and voxels. bench_inr.sh adds the plug-ins themselves, timed in Octave.
//
// Run: build/bench/bench_inr --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
// The files go to $TMPDIR (default /tmp).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ioinr.hpp"

using Quor::IO::Inr;

namespace {

constexpr unsigned kSide = 256;
constexpr std::size_t kVoxels = std::size_t(kSide) * kSide * kSide;
const unsigned kSize[3] = {kSide, kSide, kSide};
const float kSpacing[3] = {1.0f, 1.0f, 1.5f};

std::string path(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + name;
}

// A smooth, CT-like field in integer steps with some noise: compresses, but not trivially.
struct Volume {
    std::vector<double> values;  // what the host hands saveBlockVolume
    std::vector<float> voxels;   // the same values as they are stored
    Volume() : values(kVoxels), voxels(kVoxels) {
        std::mt19937 rng(11);
        std::normal_distribution<double> noise(0.0, 12.0);
        for (unsigned z = 0; z < kSide; ++z)
            for (unsigned y = 0; y < kSide; ++y)
                for (unsigned x = 0; x < kSide; ++x) {
                    const double r = std::hypot(std::hypot(x - 128.0, y - 128.0), (z - 128.0) * 1.2);
                    const double body =
                        r < 100 ? 1000.0 + 40.0 * std::sin(x / 9.0) * std::cos(y / 13.0) : 0.0;
                    const std::size_t i = x + kSide * (y + std::size_t(kSide) * z);
                    values[i] = std::round(body + noise(rng));
                    voxels[i] = static_cast<float>(values[i]);
                }
        Inr::write<float>(path("bench_inr_volume.inr.gz").c_str(), voxels.data(), 3, 1, kSize, kSpacing);
        gzFile file = gzopen(path("bench_inr_voxels.gz").c_str(), "wb");
        if (file == nullptr ||
            gzfwrite(voxels.data(), 1, kVoxels * sizeof(float), file) != kVoxels * sizeof(float) ||
            gzclose(file) != Z_OK)
            throw std::runtime_error("cannot write the zlib reference file");
    }
};

const Volume& volume() {
    static const Volume v;
    return v;
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(kVoxels * sizeof(float)));
}

// zlib alone: the voxels of the reference file into a fresh float array.
std::unique_ptr<float[]> inflateVoxels(benchmark::State& state, const std::string& name) {
    std::unique_ptr<float[]> data(new float[kVoxels]);
    gzFile file = gzopen(name.c_str(), "rb");
    const std::size_t got = gzfread(data.get(), 1, kVoxels * sizeof(float), file);
    gzclose(file);
    if (got != kVoxels * sizeof(float)) state.SkipWithError("short read");
    return data;
}

void BM_ZlibInflate(benchmark::State& state) {
    volume();
    const std::string name = path("bench_inr_voxels.gz");
    for (auto _ : state) benchmark::DoNotOptimize(inflateVoxels(state, name).get());
    setBytes(state);
}

// zlib alone doing the whole job of a load: inflate, then widen into a zero-filled double array.
void BM_ZlibInflateWiden(benchmark::State& state) {
    volume();
    const std::string name = path("bench_inr_voxels.gz");
    for (auto _ : state) {
        const std::unique_ptr<float[]> data = inflateVoxels(state, name);
        std::unique_ptr<double, void (*)(void*)> out(static_cast<double*>(std::calloc(kVoxels, sizeof(double))),
                                                     std::free);
        for (std::size_t i = 0; i < kVoxels; ++i) out.get()[i] = static_cast<double>(data[i]);
        benchmark::DoNotOptimize(out.get());
    }
    setBytes(state);
}

void BM_InrLoad(benchmark::State& state) {
    volume();
    const std::string name = path("bench_inr_volume.inr.gz");
    for (auto _ : state) {
        unsigned ndims = 0, ncomponents = 0, size[3] = {0, 0, 0};
        float spacing[3] = {0, 0, 0};
        Inr::PixelType type = Inr::UNKNOWN;
        Inr::readHeader(name.c_str(), ndims, ncomponents, type, size, spacing);
        const std::size_t n = Inr::count(name.c_str(), ndims, 1, size, sizeof(float));
        std::unique_ptr<double, void (*)(void*)> out(static_cast<double*>(std::calloc(n, sizeof(double))),
                                                     std::free);
        Inr::readPlanar<float>(name.c_str(), out.get(), n, ncomponents);
        benchmark::DoNotOptimize(out.get());
    }
    setBytes(state);
}

void BM_ZlibDeflate(benchmark::State& state) {
    const Volume& v = volume();
    const std::string name = path("bench_inr_zlib_out.gz");
    for (auto _ : state) {
        gzFile file = gzopen(name.c_str(), "wb");
        gzfwrite(v.voxels.data(), 1, kVoxels * sizeof(float), file);
        if (gzclose(file) != Z_OK) state.SkipWithError("close failed");
    }
    setBytes(state);
}

void BM_InrSave(benchmark::State& state) {
    const Volume& v = volume();
    const std::string name = path("bench_inr_save_out.inr.gz");
    for (auto _ : state) {
        Inr::writePlanar<float>(name.c_str(), v.values.data(), 1, kSize, kSpacing);
    }
    setBytes(state);
}

}  // namespace

BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibInflateWiden)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InrLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibDeflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InrSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
