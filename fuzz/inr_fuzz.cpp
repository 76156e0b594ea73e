// INR reading from arbitrary file contents, plain and gzip-compressed (see fuzz_file.hpp for the
// input layout): the header reader, the reads into each of the eight element types, the planar reader
// of the read gateway, the streamed voxel reader in pieces of any size, and the header writer fed with
// what was parsed. Every failure must be an `Error` with a terminated message. Where the stream the
// reader decodes is the content itself, a read must succeed exactly when every voxel is there, fail
// with the reason that fits otherwise, and give the content's values: those behind the header's last
// block (the first alone when no block ends it), in the byte order its CPU key names.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "fuzz_file.hpp"
#include "ioinr.hpp"

using Quor::IO::Inr;

namespace {

// A header of a few lines may announce gigabytes of voxels, and the readers allocate for the announced
// volume before they find the data short. The harness reads only volumes up to this many values (the
// content holds a few thousand bytes at most); larger ones only where the library must refuse them
// before allocating.
constexpr std::uint64_t kMaxValues = 1u << 16;

// The library's limits: values and bytes of a volume, and its header and text sizes.
constexpr std::uint64_t kLimitValues = 1ull << 31;
constexpr std::uint64_t kLimitBytes = 1ull << 32;
constexpr std::size_t kHeaderSize = Inr::kHeaderSize;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "inr_fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Runs f; true when it raised an `Error`, whose message (always terminated) goes to `message`. Any
// other exception escapes and ends the run.
template <class F>
bool raises(F&& f, std::string& message) {
    try {
        f();
        return false;
    } catch (const Error& error) {
        check(std::memchr(error.message, '\0', sizeof error.message) != nullptr, "unterminated message");
        message = error.message;
        return true;
    }
}

struct Geometry {
    unsigned ndims = 0, ncomponents = 0, size[3] = {0, 0, 0};
    float spacing[3] = {0.0f, 0.0f, 0.0f};
    Inr::PixelType type = Inr::UNKNOWN;
};

bool sameGeometry(const Geometry& a, const Geometry& b) {
    return a.ndims == b.ndims && a.ncomponents == b.ncomponents &&
           std::memcmp(a.size, b.size, sizeof a.size) == 0 &&
           std::memcmp(a.spacing, b.spacing, sizeof a.spacing) == 0;
}

// ncomponents times the first `axes` extents, saturated far above the limits.
std::uint64_t valuesOf(unsigned ncomponents, const unsigned size[3], unsigned axes) {
    std::uint64_t n = ncomponents;
    for (unsigned i = 0; i < axes && i < 3; ++i) n = std::min<std::uint64_t>(n * size[i], 1ull << 40);
    return n;
}

bool refused(std::uint64_t n, std::size_t elementSize) {
    return n >= kLimitValues || n * elementSize >= kLimitBytes;
}

// One fuzz input: the file, whether the reader's decoded stream is exactly the content, the header
// as readHeader gave it (with where the voxels start and their byte order), and a byte that picks the
// piece size of a streamed read.
struct Input {
    quorfuzz::File file;
    bool exact = false;
    Geometry header;
    Inr::Storage storage;
    unsigned pick = 0;
    const char* name() const { return file.path.c_str(); }
};

// Where the content's header ends, found independently of the reader: behind the first 256-byte
// block whose last four bytes are "##}\n", looked for within the reader's limit; 256 when there is none.
std::size_t headerEnd(const quorfuzz::File& file) {
    for (std::size_t end = kHeaderSize; end <= Inr::kMaxHeaderBytes && end <= file.size; end += kHeaderSize)
        if (std::memcmp(file.content + end - 4, "##}\n", 4) == 0) return end;
    return kHeaderSize;
}

// The n values of U that the content holds behind its header, when all of them are there, in the
// file's byte order or (`asRead`) swapped the way the header's CPU key asks.
template <class U>
bool expectedVoxels(const Input& in, std::uint64_t n, std::vector<U>& out, bool asRead = true) {
    out.clear();
    if (n == 0) return true;  // nothing to read, whatever the file holds
    const std::size_t offset = in.storage.offset;
    if (in.file.size < offset || (in.file.size - offset) / sizeof(U) < n) return false;
    out.resize(n);
    std::memcpy(out.data(), in.file.content + offset, n * sizeof(U));
    if (asRead && in.storage.swapped)
        for (U& value : out) {
            unsigned char* bytes = reinterpret_cast<unsigned char*>(&value);
            std::reverse(bytes, bytes + sizeof(U));
        }
    return true;
}

// A failure of a read of n values of U that the library may not refuse: on an exact file the data
// is short, and the message says so.
void checkShort(const Input& in, bool failed, bool complete, const std::string& message, const char* who) {
    if (!in.exact) return;
    if (failed != !complete) fail(failed ? who : "a read succeeded on short data");
    if (failed) check(startsWith(message, "short read: "), "a short read fails with another message");
}

// read<T> of a file of type U (void when the file's type is unknown).
template <class T, class U>
void readAs(const Input& in, std::uint64_t n) {
    constexpr bool known = !std::is_void<U>::value;
    using Source = std::conditional_t<known, U, T>;
    const std::size_t widest = std::max(sizeof(T), known ? sizeof(Source) : sizeof(T));
    if (!refused(n, widest) && n > kMaxValues) return;

    Geometry g;
    T* data = new T[1];  // read releases what the pointer holds on entry
    std::string message;
    const bool failed =
        raises([&] { Inr::read<T>(in.name(), data, g.ndims, g.ncomponents, g.size, g.spacing); }, message);
    check(sameGeometry(g, in.header), "read: geometry differs from the header's");

    if (refused(n, widest)) {
        check(failed && startsWith(message, "too large: "), "read: a volume beyond the limits is read");
    } else if (!known) {
        char expected[96];
        std::snprintf(expected, sizeof expected, "Could not cast file type %d to variable %d\n",
                      static_cast<int>(Inr::UNKNOWN), static_cast<int>(Inr::Caster<T>::type));
        check(failed && startsWith(message, expected), "read: an unknown type is not refused as such");
    } else {
        std::vector<Source> voxels;
        const bool complete = expectedVoxels(in, n, voxels);
        checkShort(in, failed, complete, message, "read failed on complete data");
        if (!failed && in.exact && n != 0) {
            std::vector<T> want(n);
            if constexpr (std::is_same<T, Source>::value) {
                want = voxels;
            } else {
                const float factor = Inr::Caster<T>::max / Inr::Caster<Source>::max;
                for (std::size_t i = 0; i < n; ++i) want[i] = Inr::convert<T>(voxels[i], factor);
            }
            check(std::memcmp(want.data(), data, n * sizeof(T)) == 0, "read: values differ from the file's");
        }
    }
    delete[] data;  // the caller owns the buffer, also when the read failed after making it
}

template <class U>
void readEveryType(const Input& in, std::uint64_t n) {
    readAs<unsigned char, U>(in, n);
    readAs<unsigned short, U>(in, n);
    readAs<unsigned int, U>(in, n);
    readAs<signed char, U>(in, n);
    readAs<short, U>(in, n);
    readAs<int, U>(in, n);
    readAs<float, U>(in, n);
    readAs<double, U>(in, n);
}

// What loadBlockVolume does with a 3-D file of type U: the limit check on at least one component per
// voxel, then the voxels widened to double in the hosts' layout, component slowest.
template <class U>
void readLikeTheGateway(const Input& in) {
    const Geometry& h = in.header;
    const unsigned planes = h.ncomponents > 1 ? h.ncomponents : 1;
    const std::uint64_t all = valuesOf(planes, h.size, 3);
    std::string message;
    std::size_t counted = 0;
    const bool tooLarge = raises([&] { counted = Inr::count(in.name(), 3, planes, h.size, sizeof(U)); }, message);
    check(tooLarge == refused(all, sizeof(U)), "count: refusal does not match the limits");
    if (tooLarge) {
        check(startsWith(message, "too large: "), "count: refused with another message");
        return;
    }
    check(counted == all, "count: wrong number of values");
    if (all > kMaxValues) return;

    const std::size_t nvoxels = all / planes;
    std::vector<double> out(all, 0.0);
    const bool failed =
        raises([&] { Inr::readPlanar<U>(in.name(), out.data(), nvoxels, h.ncomponents, in.storage); }, message);
    std::vector<U> voxels;
    const bool complete = expectedVoxels(in, std::uint64_t(nvoxels) * h.ncomponents, voxels);
    checkShort(in, failed, complete, message, "readPlanar failed on complete data");
    if (failed || !in.exact) return;
    std::vector<double> want(all, 0.0);  // no components: the zeros the output starts from
    for (std::size_t v = 0; v < nvoxels; ++v)
        for (std::size_t c = 0; c < h.ncomponents; ++c)
            want[v + c * nvoxels] = static_cast<double>(voxels[c + h.ncomponents * v]);
    check(all == 0 || std::memcmp(want.data(), out.data(), all * sizeof(double)) == 0,
          "readPlanar: values differ from the file's");
}

// The streamed reader with a piece size of 1 to n values: every piece in order, none larger than
// asked, together the whole block.
template <class U>
void readInPieces(const Input& in, std::uint64_t n) {
    if (n == 0 || n > kMaxValues) return;
    const std::size_t chunk = 1 + in.pick % n;
    std::vector<U> buffer(chunk), got(n);
    std::size_t next = 0;
    bool ordered = true;
    std::string message;
    const bool failed = raises(
        [&] {
            Inr::readVoxels(
                in.name(), n, buffer.data(), chunk,
                [&](std::size_t first, std::size_t count) {
                    ordered = ordered && first == next && count >= 1 && count <= chunk && first + count <= n;
                    if (!ordered) return;
                    std::copy(buffer.begin(), buffer.begin() + count, got.begin() + first);
                    next += count;
                },
                in.storage.offset);
        },
        message);
    check(ordered, "readVoxels: pieces out of order or larger than asked");
    check(failed || next == n, "readVoxels: succeeded without handing over every value");
    std::vector<U> voxels;
    const bool complete = expectedVoxels(in, n, voxels, false);  // as stored: no swapping here
    checkShort(in, failed, complete, message, "readVoxels in pieces failed on complete data");
    if (!failed && in.exact)
        check(std::memcmp(voxels.data(), got.data(), n * sizeof(U)) == 0, "readVoxels: values differ");
}

template <class U>
void readKnownType(const Input& in) {
    const std::uint64_t n = valuesOf(in.header.ncomponents, in.header.size, in.header.ndims);
    if (n <= kMaxValues)
        check(quorfuzz::inflateRangeAgreesWithZlib(in.file.path, kHeaderSize, n * sizeof(U)),
              "inflateRange: takes what zlib reads otherwise");
    readEveryType<U>(in, n);
    readInPieces<U>(in, n);
    if (in.header.ndims == 3) readLikeTheGateway<U>(in);
}

// The parsed geometry written back as a header of type T: refused before a file exists when the
// lines do not fit or the volume is beyond the limits; else exactly 256 bytes, in one block, that read
// back as the same geometry, the spacing as the same single-precision values (NaN as a NaN).
template <class T>
void writeBack(const Input& in) {
    static const std::string out = [] {
        std::string path = quorfuzz::scratchDir() + "/out.inr.gz";
        quorfuzz::writtenFiles().push_back(path);
        return path;
    }();
    std::remove(out.c_str());
    const Geometry& h = in.header;
    std::string message;
    const bool failed =
        raises([&] { Inr::writeHeader<T>(out.c_str(), h.ndims, h.ncomponents, h.size, h.spacing); }, message);
    const bool tooLarge = refused(valuesOf(h.ncomponents, h.size, h.ndims), sizeof(T));
    if (failed) {
        check(tooLarge ? startsWith(message, "too large: ") : startsWith(message, "header too long: "),
              "writeHeader: refused with the wrong message");
        std::error_code ignored;
        check(!std::filesystem::exists(out, ignored), "writeHeader: a refused header left a file");
        return;
    }
    check(!tooLarge, "writeHeader: wrote a header beyond the limits");

    gzFile file = gzopen(out.c_str(), "rb");
    check(file != nullptr, "writeHeader: no file");
    char block[kHeaderSize + 1];
    const int got = gzread(file, block, sizeof block);
    gzclose(file);
    check(got == static_cast<int>(kHeaderSize) && std::memcmp(block + 252, "##}\n", 4) == 0,
          "writeHeader: not a 256-byte header ending in ##}");

    Geometry back;
    Inr::Storage storage;
    check(!raises(
              [&] {
                  Inr::readHeader(out.c_str(), back.ndims, back.ncomponents, back.type, back.size, back.spacing,
                                  &storage);
              },
              message),
          "writeHeader: the header does not read back");
    check(back.type == Inr::Caster<T>::type, "writeHeader: type does not read back");
    check(storage.offset == kHeaderSize && !storage.swapped, "writeHeader: not one block in the host's order");
    Geometry want = h;
    for (unsigned i = 0; i < h.ndims; ++i)
        if (std::isnan(want.spacing[i]) && std::isnan(back.spacing[i])) back.spacing[i] = want.spacing[i];
    check(sameGeometry(back, want), "writeHeader: geometry does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t n) {
    Input in;
    if (!quorfuzz::makeFile(data, n, ".inr", ".inr.gz", in.file)) return 0;
    in.pick = data[1];
    // zlib's gz reader decides by the bytes, not the name: a gzip stream is inflated whatever the
    // file is called, and anything that does not begin with the gzip magic is read as it is.
    const quorfuzz::File& f = in.file;
    const bool magic = f.size >= 2 && f.content[0] == 0x1f && f.content[1] == 0x8b;
    switch (f.form) {
        case quorfuzz::Form::Plain:
        case quorfuzz::Form::RawUnderGzName: in.exact = !magic; break;
        case quorfuzz::Form::Gzip:
        case quorfuzz::Form::GzipTwoMembers:
        case quorfuzz::Form::GzipUnderPlainName:
        case quorfuzz::Form::GzipStoredStart: in.exact = true; break;
        default: in.exact = false; break;
    }

    Geometry& h = in.header;
    std::string message;
    if (raises([&] { Inr::readHeader(in.name(), h.ndims, h.ncomponents, h.type, h.size, h.spacing, &in.storage); },
               message)) {
        // On an exact file only a broken extent or component count is refused.
        if (in.exact) check(startsWith(message, "bad "), "readHeader: an exact file refused for another reason");
        return 0;
    }
    check(h.ndims <= 3, "readHeader: more than three dimensions");
    check(h.type == Inr::UNKNOWN || (h.type >= Inr::UCHAR && h.type <= Inr::DOUBLE),
          "readHeader: a type outside the table and not UNKNOWN");
    if (in.exact) check(in.storage.offset == headerEnd(f), "readHeader: the voxels start elsewhere");

    const bool known = Inr::visit(h.type, [&](auto* tag) {
        using U = std::remove_pointer_t<decltype(tag)>;
        readKnownType<U>(in);
    });
    if (!known) readEveryType<void>(in, valuesOf(h.ncomponents, h.size, h.ndims));

    if (in.pick & 1) writeBack<double>(in);
    else writeBack<float>(in);
    return 0;
}
