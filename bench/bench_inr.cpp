// INR reading and writing of the two 256 x 256 x 256 float volumes of bench_volumes.hpp beside zlib
// alone inflating and deflating the same 64 MiB of voxels (gz interface, default level, fresh buffers
// on every run). A load returns doubles, twice the bytes zlib alone writes; BM_ZlibInflateWiden is
// zlib doing that whole job.
//
// The Inr cases run what loadBlockVolume and saveBlockVolume do below the host: reading the header,
// the voxels and widening them into a zero-filled double array; or narrowing a double array to float
// and writing header and voxels. bench_inr.sh adds the plug-ins themselves, timed in Octave.
//
// Run: build/bench/bench_inr --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
// The files go to $TMPDIR (default /tmp): bench_inr_<kind>.inr.gz as the library writes it (what
// every load reads), bench_inr_zlib_<kind>.gz as zlib writes the voxels alone.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_volumes.hpp"
#include "ioinr.hpp"

using Quor::IO::Inr;

namespace {

using benchvolumes::kSide;
using benchvolumes::kVoxels;
const unsigned kSize[3] = {kSide, kSide, kSide};
const float kSpacing[3] = {1.0f, 1.0f, 1.5f};

std::string path(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + name;
}

struct Volume {
    std::vector<double> values;  // what the host hands saveBlockVolume
    std::vector<float> voxels;   // the same values as they are stored
    explicit Volume(const std::string& kind) : voxels(benchvolumes::make(kind)) {
        values.assign(voxels.begin(), voxels.end());
        Inr::write<float>(path("bench_inr_" + kind + ".inr.gz").c_str(), voxels.data(), 3, 1, kSize, kSpacing);
    }
};

const Volume& volume(const std::string& kind) {
    static std::map<std::string, std::unique_ptr<Volume>> volumes;
    std::unique_ptr<Volume>& v = volumes[kind];
    if (!v) v.reset(new Volume(kind));
    return *v;
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(kVoxels * sizeof(float)));
}

// zlib alone: the voxels of the file into a fresh float array.
std::unique_ptr<float[]> inflateVoxels(benchmark::State& state, const std::string& name) {
    std::unique_ptr<float[]> data(new float[kVoxels]);
    gzFile file = gzopen(name.c_str(), "rb");
    char header[Inr::kHeaderSize];
    gzfread(header, 1, sizeof header, file);
    std::size_t got = gzfread(data.get(), 1, kVoxels * sizeof(float), file);
    if (gzread(file, header, 1) != 0) got = 0;  // on to the trailer, as a reader checks it
    gzclose(file);
    if (got != kVoxels * sizeof(float)) state.SkipWithError("short read");
    return data;
}

void BM_ZlibInflate(benchmark::State& state, std::string kind) {
    const std::string name = path("bench_inr_" + kind + ".inr.gz");
    for (auto _ : state) benchmark::DoNotOptimize(inflateVoxels(state, name).get());
    setBytes(state);
}

// zlib alone doing the whole job of a load: inflate, then widen into a zero-filled double array.
void BM_ZlibInflateWiden(benchmark::State& state, std::string kind) {
    const std::string name = path("bench_inr_" + kind + ".inr.gz");
    for (auto _ : state) {
        const std::unique_ptr<float[]> data = inflateVoxels(state, name);
        std::unique_ptr<double, void (*)(void*)> out(static_cast<double*>(std::calloc(kVoxels, sizeof(double))),
                                                     std::free);
        for (std::size_t i = 0; i < kVoxels; ++i) out.get()[i] = static_cast<double>(data[i]);
        benchmark::DoNotOptimize(out.get());
    }
    setBytes(state);
}

void BM_InrLoad(benchmark::State& state, std::string kind) {
    const std::string name = path("bench_inr_" + kind + ".inr.gz");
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

void BM_ZlibDeflate(benchmark::State& state, std::string kind) {
    const Volume& v = volume(kind);
    const std::string name = path("bench_inr_zlib_" + kind + ".gz");
    for (auto _ : state) {
        gzFile file = gzopen(name.c_str(), "wb");
        gzfwrite(v.voxels.data(), 1, kVoxels * sizeof(float), file);
        if (gzclose(file) != Z_OK) state.SkipWithError("close failed");
    }
    setBytes(state);
}

void BM_InrSave(benchmark::State& state, std::string kind) {
    const Volume& v = volume(kind);
    const std::string name = path("bench_inr_save_out.inr.gz");
    for (auto _ : state) {
        Inr::writePlanar<float>(name.c_str(), v.values.data(), 1, kSize, kSpacing);
    }
    setBytes(state);
}

}  // namespace

int main(int argc, char** argv) {
    for (const std::string kind : benchvolumes::kKinds) {
        volume(kind);  // the files, before anything is timed
        const std::pair<const char*, void (*)(benchmark::State&, std::string)> cases[] = {
            {"BM_ZlibInflate", BM_ZlibInflate},
            {"BM_ZlibInflateWiden", BM_ZlibInflateWiden},
            {"BM_InrLoad", BM_InrLoad},
            {"BM_ZlibDeflate", BM_ZlibDeflate},
            {"BM_InrSave", BM_InrSave}};
        for (const auto& c : cases)
            benchmark::RegisterBenchmark((std::string(c.first) + "/" + kind).c_str(), c.second, kind)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
