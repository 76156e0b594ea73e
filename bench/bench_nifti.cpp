// NIfTI-1 reading and writing of the two 256 x 256 x 256 float32 volumes of bench_volumes.hpp (64 MiB
// of voxels each) beside the floors any reader or writer of the same files pays: zlib's gz interface
// inflating / deflating the same bytes at its default level, and plain fread / fwrite of them.
//
//   bench_nifti [--nifti_dir=DIR] [--writers] [benchmark flags]
//
// The volume files are DIR/<kind>.nii and DIR/<kind>.nii.gz, kind being smooth or zeros75 (DIR
// defaults to a fresh temporary folder); they are written first when missing, so bench_nifti.py can
// time the Octave plug-ins and nibabel on the very same files. zlib's own compressed file of each
// stays as DIR/zlib_<kind>.nii.gz, for its size.
//
// --writers times reads only, of the same voxels as other writers compress them: DIR/<writer>_<kind>.nii.gz
// for each writer whose file is there (bench_nifti_writers.py makes them with gzip, pigz and nibabel;
// "toolbox" is DIR/<kind>.nii.gz), zlib's gzread against the library's read.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_volumes.hpp"
#include "ionii.hpp"

namespace {

namespace Nifti = Quor::IO::Nifti;

const unsigned kSize[3] = {benchvolumes::kSide, benchvolumes::kSide, benchvolumes::kSide};
const float kSpacing[3] = {1.0f, 1.0f, 1.2f};

std::string gDir;

std::string file(const std::string& name) { return gDir + "/" + name; }

// One kind of volume: its voxels and the bytes of its .nii file (what the .nii.gz holds inflated).
struct Volume {
    std::vector<float> voxels;
    std::vector<unsigned char> fileBytes;
};

const Volume& volume(const std::string& kind) {
    static std::map<std::string, Volume> volumes;
    auto found = volumes.find(kind);
    if (found != volumes.end()) return found->second;
    Volume& v = volumes[kind];
    v.voxels = benchvolumes::make(kind);
    const std::string plain = file(kind + ".nii"), packed = file(kind + ".nii.gz");
    namespace fs = std::filesystem;
    if (!fs::exists(plain)) Nifti::write<float>(plain.c_str(), v.voxels.data(), kSize, kSpacing);
    if (!fs::exists(packed)) Nifti::write<float>(packed.c_str(), v.voxels.data(), kSize, kSpacing);
    std::FILE* f = std::fopen(plain.c_str(), "rb");
    v.fileBytes.resize(352 + v.voxels.size() * sizeof(float));
    if (std::fread(v.fileBytes.data(), 1, v.fileBytes.size(), f) != v.fileBytes.size()) std::abort();
    std::fclose(f);
    return v;
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchvolumes::kVoxels * sizeof(float)));
}

// ---- reading -------------------------------------------------------------------------------------

void BM_nifti_read(benchmark::State& state, std::string name) {
    const std::string path = file(name);
    for (auto _ : state) {
        float* data = nullptr;
        unsigned size[3];
        float spacing[3];
        Nifti::read<float>(path.c_str(), data, size, spacing);
        benchmark::DoNotOptimize(data);
        delete[] data;
    }
    setBytes(state);
}

// The whole file inflated into a fresh buffer, as a reader that keeps the voxels of it does.
void BM_zlib_gzread(benchmark::State& state, std::string kind, std::string name) {
    const std::string path = file(name);
    const std::size_t bytes = volume(kind).fileBytes.size();
    for (auto _ : state) {
        unsigned char* out = new unsigned char[bytes];
        gzFile f = gzopen(path.c_str(), "rb");
        if (gzread(f, out, static_cast<unsigned>(bytes)) != static_cast<int>(bytes)) std::abort();
        gzclose(f);
        benchmark::DoNotOptimize(out);
        delete[] out;
    }
    setBytes(state);
}

// The voxel bytes from byte 352 into a new buffer: what any reader of the file has to move. (Reading
// the whole file from byte 0 into one buffer is markedly slower here, an effect of the alignment of
// the kernel's copy, not of work a reader needs.)
void BM_stdio_fread(benchmark::State& state, std::string kind) {
    const std::string path = file(kind + ".nii");
    const std::size_t n = volume(kind).voxels.size();
    for (auto _ : state) {
        float* out = new float[n];
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::fseek(f, 352, SEEK_SET);
        if (std::fread(out, sizeof(float), n, f) != n) std::abort();
        std::fclose(f);
        benchmark::DoNotOptimize(out);
        delete[] out;
    }
    setBytes(state);
}

// ---- writing -------------------------------------------------------------------------------------

void BM_nifti_write(benchmark::State& state, std::string kind, std::string extension) {
    const std::string path = file("out_nifti_" + kind + extension);
    const float* voxels = volume(kind).voxels.data();
    for (auto _ : state) Nifti::write<float>(path.c_str(), voxels, kSize, kSpacing);
    setBytes(state);
}

void BM_zlib_gzwrite(benchmark::State& state, std::string kind) {
    const std::string path = file("zlib_" + kind + ".nii.gz");
    const std::vector<unsigned char>& bytes = volume(kind).fileBytes;
    for (auto _ : state) {
        gzFile f = gzopen(path.c_str(), "wb");
        gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
        if (gzclose(f) != Z_OK) std::abort();
    }
    setBytes(state);
}

// The whole file in one open, write and close. On ext4 this is slower in wall time than the library's
// two opens (header, then append): closing a file that was truncated and rewritten starts its
// writeback at once (auto_da_alloc), and in the library that close comes after the header only.
void BM_stdio_fwrite(benchmark::State& state, std::string kind) {
    const std::string path = file("out_stdio_" + kind + ".nii");
    const std::vector<unsigned char>& bytes = volume(kind).fileBytes;
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        if (std::fclose(f) != 0) std::abort();
    }
    setBytes(state);
}

// Takes `flag` out of the arguments; returns what follows it (empty when absent) and whether it was there.
bool takeFlag(int& argc, char** argv, const std::string& flag, std::string& value) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag.c_str(), flag.size()) != 0) continue;
        value = argv[i] + flag.size();
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        return true;
    }
    return false;
}

using Units = benchmark::internal::Benchmark* (*)(benchmark::internal::Benchmark*);

void registerOwnCases(Units ms) {
    for (const std::string kind : benchvolumes::kKinds) {
        volume(kind);  // the files, before anything is timed
        ms(benchmark::RegisterBenchmark(("read/gz/" + kind + "/nifti").c_str(), BM_nifti_read, kind + ".nii.gz"));
        ms(benchmark::RegisterBenchmark(("read/gz/" + kind + "/zlib_gzread").c_str(), BM_zlib_gzread, kind,
                                        kind + ".nii.gz"));
        ms(benchmark::RegisterBenchmark(("write/gz/" + kind + "/nifti").c_str(), BM_nifti_write, kind, ".nii.gz"));
        ms(benchmark::RegisterBenchmark(("write/gz/" + kind + "/zlib_gzwrite").c_str(), BM_zlib_gzwrite, kind));
        ms(benchmark::RegisterBenchmark(("read/nii/" + kind + "/nifti").c_str(), BM_nifti_read, kind + ".nii"));
        ms(benchmark::RegisterBenchmark(("read/nii/" + kind + "/stdio_fread").c_str(), BM_stdio_fread, kind));
        ms(benchmark::RegisterBenchmark(("write/nii/" + kind + "/nifti").c_str(), BM_nifti_write, kind, ".nii"));
        ms(benchmark::RegisterBenchmark(("write/nii/" + kind + "/stdio_fwrite").c_str(), BM_stdio_fwrite, kind));
    }
}

// The reads of the files other writers made of the same voxels, where they are.
void registerWriterReads(Units ms) {
    for (const std::string kind : benchvolumes::kKinds) {
        volume(kind);
        for (const std::string writer : {"toolbox", "gzip", "pigz", "nibabel"}) {
            const std::string name = writer == "toolbox" ? kind + ".nii.gz" : writer + "_" + kind + ".nii.gz";
            if (!std::filesystem::exists(file(name))) continue;
            const std::string stem = "read/" + writer + "/" + kind + "/";
            ms(benchmark::RegisterBenchmark((stem + "zlib_gzread").c_str(), BM_zlib_gzread, kind, name));
            ms(benchmark::RegisterBenchmark((stem + "nifti").c_str(), BM_nifti_read, name));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string unused;
    const bool temporary = !takeFlag(argc, argv, "--nifti_dir=", gDir);
    const bool writers = takeFlag(argc, argv, "--writers", unused);
    if (temporary) {
        char pattern[] = "/tmp/bench_nifti.XXXXXX";
        if (mkdtemp(pattern) == nullptr) return 1;
        gDir = pattern;
    }
    auto ms = [](benchmark::internal::Benchmark* b) { return b->Unit(benchmark::kMillisecond)->UseRealTime(); };
    if (writers) registerWriterReads(ms);
    else registerOwnCases(ms);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (temporary) std::filesystem::remove_all(gDir);
    return 0;
}
