// NIfTI-1 reading from arbitrary file contents, plain and gzip-compressed (see fuzz_file.hpp for the
// input layout): the header reader, the voxel reader the read gateway uses, and the converting reads
// into each of the four element types. Every failure must be an `Error`; where the decompressed
// stream is the content itself, what a read returns is checked against the content's bytes.
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "fuzz_file.hpp"
#include "ionii.hpp"

namespace Nifti = Quor::IO::Nifti;

namespace {

// A header of a few hundred bytes may announce gigabytes of voxels, and the readers allocate for the
// announced volume before they find the data short. The harness reads only volumes up to this many
// voxels, so that a run stays within its memory limit.
constexpr std::uint64_t kMaxVoxels = 1u << 20;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "nifti_fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// Every message is terminated within the error object.
void checkMessage(const Error& error) {
    check(std::memchr(error.message, '\0', sizeof error.message) != nullptr, "unterminated message");
}

struct Geometry {
    unsigned ndims = 0, voxOffset = 0, size[3] = {0, 0, 0};
    float spacing[3] = {0.0f, 0.0f, 0.0f};
    Nifti::PixelType type = Nifti::UCHAR;
};

bool readHeader(const char* name, bool voxelsFollow, Geometry& g, Nifti::Omissions* omitted = nullptr) {
    try {
        Nifti::readHeader(name, g.ndims, g.voxOffset, g.type, g.size, g.spacing, voxelsFollow, omitted);
        return true;
    } catch (const Error& error) {
        checkMessage(error);
        return false;
    }
}

// The voxels of element type U that the content holds at the header's offset, when all of them are there.
template <class U>
bool expectedVoxels(const quorfuzz::File& file, const Geometry& g, std::uint64_t n, std::vector<U>& out) {
    const std::uint64_t bytes = n * sizeof(U);
    if (g.voxOffset > file.size || bytes > file.size - g.voxOffset) return false;
    out.resize(n);
    if (bytes != 0) std::memcpy(out.data(), file.content + g.voxOffset, bytes);
    return true;
}

// Reads the volume as T through `read` (converting from the file's type U where they differ). With an
// exact file: the read succeeds exactly when every voxel is there, and gives what the conversion
// rule makes of them (the rule itself is the unit tests' business; this checks what reaches it).
template <class T, class U>
void readAs(const quorfuzz::File& file, const Geometry& g, std::uint64_t n) {
    T* data = nullptr;
    unsigned size[3] = {0, 0, 0};
    float spacing[3] = {0.0f, 0.0f, 0.0f};
    bool read = false;
    try {
        Nifti::read<T>(file.path.c_str(), data, size, spacing);
        read = true;
    } catch (const Error& error) {
        checkMessage(error);
    }
    if (read) {
        check(std::memcmp(size, g.size, sizeof size) == 0, "read: extents differ from the header's");
        check(std::memcmp(spacing, g.spacing, sizeof spacing) == 0, "read: spacing differs from the header's");
    }
    std::vector<U> voxels;
    if (file.exact) {
        const bool complete = expectedVoxels(file, g, n, voxels);
        check(read == complete, read ? "read succeeded on short data" : "read failed on complete data");
        if (read && n != 0) {
            std::vector<T> want(n);
            if constexpr (std::is_same<T, U>::value) want = voxels;
            else Nifti::detail::convert(voxels.data(), unsigned(n), want.data());
            check(std::memcmp(want.data(), data, n * sizeof(T)) == 0, "read: voxels differ from the file's");
        }
    }
    delete[] data;
}

template <class U>
void readAll(const quorfuzz::File& file, const Geometry& g, std::uint64_t n) {
    // What the read gateway does: the voxels straight into an array of the file's type.
    std::vector<U> direct(n);
    bool read = false;
    try {
        Nifti::readVoxels(file.path.c_str(), g.voxOffset, direct.data(), unsigned(n));
        read = true;
    } catch (const Error& error) {
        checkMessage(error);
    }
    check(quorfuzz::inflateRangeAgreesWithZlib(file.path, g.voxOffset, n * sizeof(U)),
          "inflateRange: takes what zlib reads otherwise");
    std::vector<U> voxels;
    if (file.exact) {
        check(read == expectedVoxels(file, g, n, voxels), "readVoxels: success does not match the data");
        if (read && n != 0)
            check(std::memcmp(voxels.data(), direct.data(), n * sizeof(U)) == 0,
                  "readVoxels: voxels differ from the file's");
    }
    readAs<unsigned char, U>(file, g, n);
    readAs<unsigned short, U>(file, g, n);
    readAs<float, U>(file, g, n);
    readAs<double, U>(file, g, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t n) {
    quorfuzz::File file;
    if (!quorfuzz::makeFile(data, n, ".nii", ".nii.gz", file)) return 0;
    const char* name = file.path.c_str();

    Geometry any, g;
    Nifti::Omissions omitted;
    const bool header = readHeader(name, false, any);
    // The two-file form is never read, whatever else its header holds.
    if (file.exact && file.size >= 348 && std::memcmp(file.content + 344, "ni1", 3) == 0)
        check(!header, "a two-file header was read");
    if (!readHeader(name, true, g, &omitted)) return 0;
    check(omitted.volumes >= 1, "a file of no volumes");
    // Requiring the voxel offset inside the file only ever refuses more.
    check(header && any.ndims == g.ndims && any.voxOffset == g.voxOffset && any.type == g.type &&
              std::memcmp(any.size, g.size, sizeof g.size) == 0 &&
              std::memcmp(any.spacing, g.spacing, sizeof g.spacing) == 0,
          "the two header reads disagree");

    const std::uint64_t voxels = std::uint64_t(g.size[0]) * g.size[1] * g.size[2];
    if (voxels > kMaxVoxels) return 0;
    switch (g.type) {
        case Nifti::UCHAR: readAll<unsigned char>(file, g, voxels); break;
        case Nifti::USHORT: readAll<unsigned short>(file, g, voxels); break;
        case Nifti::FLOAT: readAll<float>(file, g, voxels); break;
        case Nifti::DOUBLE: readAll<double>(file, g, voxels); break;
        default: fail("readHeader gave an unknown element type");
    }
    return 0;
}
