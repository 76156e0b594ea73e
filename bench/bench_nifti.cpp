// NIfTI-1 reading and writing of a 256 x 256 x 256 float32 volume (64 MiB of voxels) beside the
// floors any reader or writer of the same files pays: zlib inflating / deflating the same bytes
// (through its gz file interface, and in memory), and plain fread / fwrite of the same bytes.
//
//   bench_nifti [--nifti_dir=DIR] [benchmark flags]
//
// The volume files are DIR/volume.nii and DIR/volume.nii.gz (DIR defaults to a fresh temporary
// folder); they are written first when missing, so bench_nifti.sh can time the Octave plug-ins and
// nibabel on the very same files.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ionii.hpp"

namespace {

namespace Nifti = Quor::IO::Nifti;

constexpr unsigned kSide = 256;
const unsigned kSize[3] = {kSide, kSide, kSide};
const float kSpacing[3] = {1.0f, 1.0f, 1.2f};

std::string gDir;

std::string file(const char* name) { return gDir + "/" + name; }

// A head-like volume: a zero background around a bright ellipsoid with smooth texture and noise,
// quantized to quarter steps the way resampled scanner data often is.
std::vector<float> makeVolume() {
    std::vector<float> v(std::size_t(kSide) * kSide * kSide);
    std::uint32_t state = 1;
    std::size_t i = 0;
    for (unsigned z = 0; z < kSide; ++z)
        for (unsigned y = 0; y < kSide; ++y)
            for (unsigned x = 0; x < kSide; ++x, ++i) {
                const double dx = (x - 128.0) / 90.0, dy = (y - 128.0) / 110.0, dz = (z - 128.0) / 100.0;
                const double r2 = dx * dx + dy * dy + dz * dz;
                state = state * 1664525u + 1013904223u;
                const double noise = (state >> 28) / 4.0;
                const double tissue = 600.0 + 200.0 * std::sin(x / 7.0) * std::cos(y / 9.0) + noise;
                v[i] = r2 < 1.0 ? static_cast<float>(std::round(4.0 * tissue) / 4.0) : 0.0f;
            }
    return v;
}

const std::vector<float>& volume() {
    static const std::vector<float> v = makeVolume();
    return v;
}

// The bytes of the .nii file: what the compressed variant holds once inflated.
const std::vector<unsigned char>& fileBytes() {
    static const std::vector<unsigned char> bytes = [] {
        std::FILE* f = std::fopen(file("volume.nii").c_str(), "rb");
        std::vector<unsigned char> b(352 + volume().size() * sizeof(float));
        if (std::fread(b.data(), 1, b.size(), f) != b.size()) std::abort();
        std::fclose(f);
        return b;
    }();
    return bytes;
}

const std::vector<unsigned char>& compressedBytes() {
    static const std::vector<unsigned char> bytes = [] {
        std::FILE* f = std::fopen(file("volume.nii.gz").c_str(), "rb");
        std::vector<unsigned char> b;
        unsigned char chunk[1 << 16];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + got);
        std::fclose(f);
        return b;
    }();
    return bytes;
}

void prepareFiles() {
    namespace fs = std::filesystem;
    if (!fs::exists(file("volume.nii")))
        Nifti::write<float>(file("volume.nii").c_str(), volume().data(), kSize, kSpacing);
    if (!fs::exists(file("volume.nii.gz")))
        Nifti::write<float>(file("volume.nii.gz").c_str(), volume().data(), kSize, kSpacing);
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(volume().size() * sizeof(float)));
}

// ---- reading -------------------------------------------------------------------------------------

void BM_nifti_read(benchmark::State& state, const char* name) {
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

void BM_zlib_gzread(benchmark::State& state) {
    const std::string path = file("volume.nii.gz");
    const std::size_t bytes = fileBytes().size();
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

void BM_zlib_inflate_memory(benchmark::State& state) {
    const std::vector<unsigned char>& in = compressedBytes();
    const std::size_t bytes = fileBytes().size();
    for (auto _ : state) {
        unsigned char* out = new unsigned char[bytes];
        z_stream s{};
        inflateInit2(&s, 16 + MAX_WBITS);
        s.next_in = const_cast<unsigned char*>(in.data());
        s.avail_in = static_cast<uInt>(in.size());
        s.next_out = out;
        s.avail_out = static_cast<uInt>(bytes);
        // Two gzip members: inflate each to its end.
        while (s.avail_in > 0 && s.avail_out > 0) {
            const int r = inflate(&s, Z_NO_FLUSH);
            if (r == Z_STREAM_END) inflateReset(&s);
            else if (r != Z_OK) std::abort();
        }
        inflateEnd(&s);
        benchmark::DoNotOptimize(out);
        delete[] out;
    }
    setBytes(state);
}

// The voxel bytes from byte 352 into a new buffer: what any reader of the file has to move. (Reading
// the whole file from byte 0 into one buffer is markedly slower here, an effect of the alignment of
// the kernel's copy, not of work a reader needs.)
void BM_stdio_fread(benchmark::State& state) {
    const std::string path = file("volume.nii");
    const std::size_t n = volume().size();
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

void BM_nifti_write(benchmark::State& state, const char* name) {
    const std::string path = file(name);
    for (auto _ : state) Nifti::write<float>(path.c_str(), volume().data(), kSize, kSpacing);
    setBytes(state);
}

void BM_zlib_gzwrite(benchmark::State& state) {
    const std::string path = file("out_zlib.nii.gz");
    const std::vector<unsigned char>& bytes = fileBytes();
    for (auto _ : state) {
        gzFile f = gzopen(path.c_str(), "wb");
        gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
        if (gzclose(f) != Z_OK) std::abort();
    }
    setBytes(state);
}

void BM_zlib_deflate_memory(benchmark::State& state) {
    const std::vector<unsigned char>& bytes = fileBytes();
    std::vector<unsigned char> out(deflateBound(nullptr, static_cast<uLong>(bytes.size())) + 64);
    for (auto _ : state) {
        z_stream s{};
        deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        s.next_in = const_cast<unsigned char*>(bytes.data());
        s.avail_in = static_cast<uInt>(bytes.size());
        s.next_out = out.data();
        s.avail_out = static_cast<uInt>(out.size());
        if (deflate(&s, Z_FINISH) != Z_STREAM_END) std::abort();
        deflateEnd(&s);
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state);
}

// The whole file in one open, write and close. On ext4 this is slower in wall time than the library's
// two opens (header, then append): closing a file that was truncated and rewritten starts its
// writeback at once (auto_da_alloc), and in the library that close comes after the header only.
void BM_stdio_fwrite(benchmark::State& state) {
    const std::string path = file("out_stdio.nii");
    const std::vector<unsigned char>& bytes = fileBytes();
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        if (std::fclose(f) != 0) std::abort();
    }
    setBytes(state);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string flag = "--nifti_dir=";
    bool temporary = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag.c_str(), flag.size()) == 0) {
            gDir = argv[i] + flag.size();
            temporary = false;
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    if (temporary) {
        char pattern[] = "/tmp/bench_nifti.XXXXXX";
        if (mkdtemp(pattern) == nullptr) return 1;
        gDir = pattern;
    }
    prepareFiles();

    auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); };
    ms(benchmark::RegisterBenchmark("read/gz/nifti", BM_nifti_read, "volume.nii.gz"));
    ms(benchmark::RegisterBenchmark("read/gz/zlib_gzread", BM_zlib_gzread));
    ms(benchmark::RegisterBenchmark("read/gz/zlib_inflate_memory", BM_zlib_inflate_memory));
    ms(benchmark::RegisterBenchmark("write/gz/nifti", BM_nifti_write, "out_nifti.nii.gz"));
    ms(benchmark::RegisterBenchmark("write/gz/zlib_gzwrite", BM_zlib_gzwrite));
    ms(benchmark::RegisterBenchmark("write/gz/zlib_deflate_memory", BM_zlib_deflate_memory));
    ms(benchmark::RegisterBenchmark("read/nii/nifti", BM_nifti_read, "volume.nii"));
    ms(benchmark::RegisterBenchmark("read/nii/stdio_fread", BM_stdio_fread));
    ms(benchmark::RegisterBenchmark("write/nii/nifti", BM_nifti_write, "out_nifti.nii"));
    ms(benchmark::RegisterBenchmark("write/nii/stdio_fwrite", BM_stdio_fwrite));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (temporary) std::filesystem::remove_all(gDir);
    return 0;
}
