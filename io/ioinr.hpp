// INR volumes: a text header of 256-byte blocks followed directly by the raw voxels, component
// fastest, then x, y and z. This library writes one block and the host's (little-endian) byte order;
// it reads headers of several blocks (the last one ends in "##}\n") and big-endian voxels as the CPU
// key declares them. Files go through zlib's gz interface, so reading takes plain and gzip-compressed
// files alike; writing always compresses, the header and the voxels as two gzip members that the gz
// reader reads back as one stream. Where the build has libdeflate, the voxel member is inflated and
// deflated with it (gzblock.hpp).
#ifndef QUOR_IO_IOINR_HPP
#define QUOR_IO_IOINR_HPP

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include "error.hpp"
#include "filename.hpp"
#include "gzblock.hpp"
#include "gzfile.hpp"
#include "gzread.hpp"
#include "pixel.hpp"

namespace Quor {
namespace IO {

// Narrowing double to float relies on IEEE rounding (overflow gives infinity).
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "INR volumes need IEEE floating point");

class Inr {
public:
    // The numbers are part of the interface: messages print them.
    enum PixelType : int {
        UCHAR = 0,
        USHORT = 1,
        UINT = 2,
        CHAR = 3,
        SHORT = 4,
        INT = 5,
        FLOAT = 6,
        DOUBLE = 7,
        UNKNOWN = -1  // a TYPE and PIXSIZE pair that names none of the above
    };

    // The TYPE and PIXSIZE texts of element type T (type_text, pixtype_text).
    template <class T>
    struct InfoText;

    // The element types in the order of their PixelType values.
    using ElementTypes =
        pixel::Types<unsigned char, unsigned short, unsigned int, signed char, short, int, float, double>;

    // The pixel type of T and its nominal full-scale value, by which converting reads rescale (the
    // 32-bit integers use 65535, like the 16-bit ones).
    template <class T>
    using Caster = pixel::Caster<PixelType, ElementTypes, T>;

    // Calls f with a null pointer of the element type that `type` names; false when it names none.
    template <class F>
    static bool visit(PixelType type, F&& f);

    // How a file stores its voxels, as its header says: where they start (behind the header's last
    // block) and whether their bytes are in the other order than the host's.
    struct Storage {
        std::size_t offset = kHeaderSize;
        bool swapped = false;
        // A plain (not gzip) file whose length is known: how many bytes it holds.
        bool sized = false;
        unsigned long long length = 0;
    };

    // Raises the short read of the voxel reader for a plain file that holds fewer than `bytes` bytes
    // of voxels behind its header, before anything is allocated for them; a compressed file, whose
    // length tells nothing, is left to the reader.
    static void requireVoxels(const char* filename, const Storage& storage, std::size_t bytes);

    // Reads the header: the first 256-byte block and, when that does not end the header, the blocks
    // up to the one that does (a file whose blocks never end it keeps the first alone, as the header
    // was always read). ndims starts from 0; ncomponents, size and spacing are written only for the
    // keys the header holds, so the caller sets them beforehand. `storage`, when given, receives
    // where the voxels start and their byte order, which read, readVoxels and readPlanar need.
    static void readHeader(const char* filename, unsigned& ndims, unsigned& ncomponents, PixelType& type,
                           unsigned size[3], float spacing[3], Storage* storage = nullptr);

    // Creates or truncates the file and writes the 256-byte header for element type T.
    template <class T>
    static void writeHeader(const char* filename, unsigned ndims, unsigned ncomponents, const unsigned size[3],
                            const float spacing[3]);

    // Reads header and voxels as T, converting from the file's type when it differs. Releases what
    // `data` holds and hands over a new array (array new) of ncomponents * size[0] * ... values.
    template <class T>
    static void read(const char* filename, T*& data, unsigned& ndims, unsigned& ncomponents, unsigned size[3],
                     float spacing[3]);

    // Writes the header for T, then the voxels from `data` as a second gzip member.
    template <class T>
    static void write(const char* filename, const T* data, unsigned ndims, unsigned ncomponents,
                      const unsigned size[3], const float spacing[3]);

    // The number of values a volume holds, ncomponents * size[0] * ... * size[ndims-1]. Raises when
    // an extent or the component count reaches 2^31, when the count reaches 2^31 or when the values
    // take 2^32 bytes or more: the gz calls and the hosts count in 32 bits.
    static std::size_t count(const char* filename, unsigned ndims, unsigned ncomponents, const unsigned size[3],
                             std::size_t elementSize);

    // The voxel halves of read and write: n values of T from byte `offset` on (where the header
    // ends), raising when the file holds fewer; n values appended as a new gzip member. The values
    // come as the file stores them (see swapBytes).
    template <class T>
    static void readVoxels(const char* filename, T* data, std::size_t n, std::size_t offset = kHeaderSize,
                           std::size_t headroom = 0);
    template <class T>
    static void appendVoxels(const char* filename, const T* data, std::size_t n);

    // Reads n values of T from byte `offset` on, at most `chunk` at a time into `buffer`, and hands
    // every piece to consume(first, count), first counting values from the start of the block.
    template <class T, class Consume>
    static void readVoxels(const char* filename, std::size_t n, T* buffer, std::size_t chunk, Consume&& consume,
                           std::size_t offset = kHeaderSize);

    // Reverses the bytes of each of n values: voxels of a file in the other byte order.
    template <class T>
    static void swapBytes(T* values, std::size_t n);

    // The layouts of the hosts, component slowest ("planar": value c of voxel v at v + c * nvoxels),
    // against the file's, component fastest. readPlanar reads the voxels of a file of type T, widened
    // to double, into `out` (nvoxels * ncomponents values), streaming them through a small buffer;
    // the `headroom` bytes in front of `out` may be overwritten (see gzblock::inflateRange).
    // writePlanar converts each value of `in` (of any numeric type S) to T once, interleaves them and
    // writes the file with write<T>.
    template <class T>
    static void readPlanar(const char* filename, double* out, std::size_t nvoxels, unsigned ncomponents,
                           const Storage& storage, std::size_t headroom = 0);
    template <class T>
    static void readPlanar(const char* filename, double* out, std::size_t nvoxels, unsigned ncomponents);
    template <class T, class S>
    static void writePlanar(const char* filename, const S* in, unsigned ncomponents, const unsigned size[3],
                            const float spacing[3]);

    // One value of U as a converting read gives it as T, factor being Caster<T>::max / Caster<U>::max.
    template <class T, class U>
    static T convert(U value, float factor);

    // The size of the header block and the part of it that lines 1 to 12 may fill.
    static constexpr std::size_t kHeaderSize = 256;
    static constexpr std::size_t kHeaderText = 252;
    // How far the reader looks for the block that ends a header of several.
    static constexpr std::size_t kMaxHeaderBytes = 256 * kHeaderSize;

    // A spacing as the header writes it into `text`: six decimals ("%f") wherever they read back as
    // the single-precision value, else the fewest significant digits that do.
    static void spacingText(float value, char (&text)[64]);

private:
    // Raise sites of this unit; the numbers are what users see in the location line.
    static constexpr const char* kUnit = "io/ioinr";
    static constexpr int kSiteTooLarge = 160;
    static constexpr int kSiteVoxelOpen = 175;
    static constexpr int kSiteVoxelClose = 182;
    static constexpr int kSiteVoxelShort = 184;
    static constexpr int kSiteVoxelCorrupt = 186;
    static constexpr int kSiteCast = 274;
    static constexpr int kSiteAppendOpen = 288;
    static constexpr int kSiteAppendShort = 291;
    static constexpr int kSiteAppendClose = 295;
    static constexpr int kSiteHeaderDirectory = 306;
    static constexpr int kSiteHeaderOpen = 308;
    static constexpr int kSiteHeaderClose = 313;
    static constexpr int kSiteHeaderCorrupt = 315;
    static constexpr int kSiteHeaderValue = 331;
    static constexpr int kSiteHeaderLength = 381;
    static constexpr int kSiteCreateDirectory = 383;
    static constexpr int kSiteHeaderCreate = 385;
    static constexpr int kSiteHeaderCreateClose = 390;

    // Extents and component counts the functions handle: the hosts count in 32-bit ints.
    static constexpr unsigned long long kMaxExtent = INT_MAX;
    static constexpr unsigned long long kMaxValues = 1ull << 31;
    static constexpr unsigned long long kMaxBytes = 1ull << 32;

    static long long parseInteger(const char* text);
    static bool sameKey(const char* key, std::size_t length, const char* name);
    static bool endsHeader(const char* block);
    static int byteOrderOf(const char* cpu);
    static bool hostIsBigEndian();
    static unsigned parseExtent(const char* filename, const char* key, const char* value);
    static bool appendLine(char* block, std::size_t& length, const char* format, ...) QUOR_PRINTF(3, 4);

    // readPlanar through gzblock (false when zlib has to read the file): one component is inflated
    // straight into the end of `out` and widened in place, several through a buffer of file values.
    template <class T>
    static bool inflatePlanar(const char* filename, double* out, std::size_t nvoxels, unsigned ncomponents,
                              const Storage& storage);

    // Values first to first + count - 1 of a block in the file's layout (component fastest), widened
    // into their places in the planar `out` of nvoxels voxels.
    template <class T>
    static void toPlanar(const T* values, std::size_t first, std::size_t count, double* out, std::size_t nvoxels,
                         unsigned ncomponents);

    // Bytes per piece of a streamed read: small enough to stay in cache.
    static constexpr std::size_t kChunkBytes = 1 << 18;
};

// ---------------------------------------------------------------------------------------------------
// Per-type constants.

template <>
struct Inr::InfoText<unsigned char> {
    static constexpr const char* type_text = "fixed";
    static constexpr const char* pixtype_text = "8 bits";
};
template <>
struct Inr::InfoText<unsigned short> {
    static constexpr const char* type_text = "fixed";
    static constexpr const char* pixtype_text = "16 bits";
};
template <>
struct Inr::InfoText<unsigned int> {
    static constexpr const char* type_text = "fixed";
    static constexpr const char* pixtype_text = "32 bits";
};
template <>
struct Inr::InfoText<signed char> {
    static constexpr const char* type_text = "signed fixed";
    static constexpr const char* pixtype_text = "8 bits";
};
template <>
struct Inr::InfoText<short> {
    static constexpr const char* type_text = "signed fixed";
    static constexpr const char* pixtype_text = "16 bits";
};
template <>
struct Inr::InfoText<int> {
    static constexpr const char* type_text = "signed fixed";
    static constexpr const char* pixtype_text = "32 bits";
};
template <>
struct Inr::InfoText<float> {
    static constexpr const char* type_text = "float";
    static constexpr const char* pixtype_text = "32 bits";
};
template <>
struct Inr::InfoText<double> {
    static constexpr const char* type_text = "float";
    static constexpr const char* pixtype_text = "64 bits";
};

static_assert(Inr::Caster<unsigned char>::type == Inr::UCHAR && Inr::Caster<unsigned short>::type == Inr::USHORT &&
                  Inr::Caster<unsigned int>::type == Inr::UINT && Inr::Caster<signed char>::type == Inr::CHAR &&
                  Inr::Caster<short>::type == Inr::SHORT && Inr::Caster<int>::type == Inr::INT &&
                  Inr::Caster<float>::type == Inr::FLOAT && Inr::Caster<double>::type == Inr::DOUBLE,
              "the element types follow the PixelType values");

template <class F>
bool Inr::visit(PixelType type, F&& f) {
    return ElementTypes::visit(type, f);
}

// ---------------------------------------------------------------------------------------------------
// Geometry.

inline std::size_t Inr::count(const char* filename, unsigned ndims, unsigned ncomponents, const unsigned size[3],
                              std::size_t elementSize) {
    // Saturates at kMaxValues, so the product never overflows whatever the extents.
    bool fits = ncomponents <= kMaxExtent;
    unsigned long long n = ncomponents;
    const unsigned axes = ndims < 3 ? ndims : 3;  // size holds three extents, whatever ndims says
    for (unsigned i = 0; i < axes; ++i) {
        fits = fits && size[i] <= kMaxExtent;
        n = (n != 0 && size[i] > kMaxValues / n) ? kMaxValues : n * size[i];
    }
    if (!fits || n >= kMaxValues || n * elementSize >= kMaxBytes)
        LocateError(Error("too large: %s (volumes must stay below 2^31 values and 2^32 bytes)", filename), kUnit,
                    kSiteTooLarge);
    return static_cast<std::size_t>(n);
}

// ---------------------------------------------------------------------------------------------------
// Header.

// A base-10 integer as atoi reads it (blanks, a sign, the digits up to the first non-digit; 0 when
// there are none), saturated far beyond any valid value instead of overflowing.
inline long long Inr::parseInteger(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        if (value < (1ll << 40)) value = value * 10 + (*text - '0');
    return negative ? -value : value;
}

inline bool Inr::sameKey(const char* key, std::size_t length, const char* name) {
    return std::strlen(name) == length && std::memcmp(key, name, length) == 0;
}

// An extent or component count: a negative value or one beyond what the hosts can index is a broken
// header, refused before anything is sized from it.
inline unsigned Inr::parseExtent(const char* filename, const char* key, const char* value) {
    const long long n = parseInteger(value);
    if (n < 0 || static_cast<unsigned long long>(n) > kMaxExtent)
        LocateError(Error("bad %s in %s: %s", key, filename, value), kUnit, kSiteHeaderValue);
    return static_cast<unsigned>(n);
}

// The last four bytes of a block that ends the header.
inline bool Inr::endsHeader(const char* block) { return std::memcmp(block + kHeaderSize - 4, "##}\n", 4) == 0; }

// The byte order a CPU value names, as INR writers spell it: 0 little-endian (decm, alpha, pc), 1
// big-endian (sun, sgi), -1 for any other value, which is read in the host's order as it always was.
inline int Inr::byteOrderOf(const char* cpu) {
    static const char* const little[] = {"decm", "alpha", "pc"};
    static const char* const big[] = {"sun", "sgi"};
    for (const char* name : little)
        if (std::strncmp(cpu, name, std::strlen(name)) == 0) return 0;
    for (const char* name : big)
        if (std::strncmp(cpu, name, std::strlen(name)) == 0) return 1;
    return -1;
}

inline bool Inr::hostIsBigEndian() {
    const unsigned short one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

inline void Inr::readHeader(const char* filename, unsigned& ndims, unsigned& ncomponents, PixelType& type,
                            unsigned size[3], float spacing[3], Storage* storage) {
    ndims = 0;
    // A directory opens for reading, and then reads as an empty header.
    if (isDirectory(filename))
        LocateError(Error("open: %s (is a directory)", filename), kUnit, kSiteHeaderDirectory);
    GzFile file(filename, "rb");
    if (!file.isOpen()) LocateError(Error("open: %s", filename), kUnit, kSiteHeaderOpen);
    // One byte more than the text, for the terminator of its last line.
    char first[kHeaderSize + 1];
    const int got = gzread(file.get(), first, kHeaderSize);
    // What the file does not supply ends the text.
    const std::size_t have = got > 0 ? static_cast<std::size_t>(got) : 0;
    std::memset(first + have, 0, sizeof first - have);
    char* text = first;
    std::size_t length = kHeaderSize;
    // A header of several blocks: read on, block by block, to the one that ends it.
    std::unique_ptr<char[]> blocks;
    if (have == kHeaderSize && !endsHeader(first)) {
        blocks.reset(new char[kMaxHeaderBytes + 1]);
        std::memcpy(blocks.get(), first, kHeaderSize);
        for (std::size_t at = kHeaderSize; at < kMaxHeaderBytes; at += kHeaderSize) {
            if (gzread(file.get(), blocks.get() + at, kHeaderSize) != static_cast<int>(kHeaderSize)) break;
            if (endsHeader(blocks.get() + at)) {
                text = blocks.get();
                length = at + kHeaderSize;
                text[length] = '\0';
                break;
            }
        }
    }
    // Damage met while the header is read is the file's, as it is in the voxels.
    char reason[256];
    if (gzipDamage(file.get(), reason, sizeof reason)) {
        file.close();
        LocateError(Error("corrupt data: %s (%s)", filename, reason), kUnit, kSiteHeaderCorrupt);
    }
    const bool plain = gzdirect(file.get()) == 1;
    const int closed = file.close();
    if (closed != Z_OK) LocateError(Error("close: %s (error %d)", filename, closed), kUnit, kSiteHeaderClose);
    unsigned long long fileBytes = 0;
    const bool sized = plain && fileLength(filename, fileBytes);

    // Lines end at a line feed or a zero byte; each is cut there in place, so that its value is a
    // terminated text. The scan stays inside the header.
    const char* typeText = "";
    long long pixsize = 0;
    int byteOrder = -1;
    std::size_t offset = 0;
    while (offset < length) {
        char* line = text + offset;
        std::size_t lineLength = 0;
        while (offset + lineLength < length && line[lineLength] != '\n' && line[lineLength] != '\0') ++lineLength;
        line[lineLength] = '\0';
        offset += lineLength + 1;
        if (lineLength == 0 || line[0] == '#') continue;

        // key=value: the key runs to the first '=' or apostrophe, an '=' must follow, and neither
        // key nor value may be empty.
        std::size_t keyLength = 0;
        while (keyLength < lineLength && line[keyLength] != '=' && line[keyLength] != '\'') ++keyLength;
        if (keyLength == 0 || keyLength + 1 >= lineLength || line[keyLength] != '=') continue;
        const char* value = line + keyLength + 1;

        static const char* const extents[3] = {"XDIM", "YDIM", "ZDIM"};
        static const char* const spacings[3] = {"VX", "VY", "VZ"};
        for (unsigned axis = 0; axis < 3; ++axis) {
            if (sameKey(line, keyLength, extents[axis])) {
                size[axis] = parseExtent(filename, extents[axis], value);
                if (ndims < axis + 1) ndims = axis + 1;
            } else if (sameKey(line, keyLength, spacings[axis])) {
                spacing[axis] = static_cast<float>(std::strtod(value, nullptr));
                if (ndims < axis + 1) ndims = axis + 1;
            }
        }
        if (sameKey(line, keyLength, "VDIM")) {
            ncomponents = parseExtent(filename, "VDIM", value);
        } else if (sameKey(line, keyLength, "TYPE")) {
            typeText = value;
        } else if (sameKey(line, keyLength, "PIXSIZE")) {
            pixsize = parseInteger(value);
        } else if (sameKey(line, keyLength, "CPU")) {
            byteOrder = byteOrderOf(value);
        }
    }

    type = UNKNOWN;
    for (int candidate = UCHAR; candidate <= DOUBLE; ++candidate) {
        visit(static_cast<PixelType>(candidate), [&](auto* tag) {
            using T = std::remove_pointer_t<decltype(tag)>;
            if (std::strcmp(typeText, InfoText<T>::type_text) == 0 &&
                pixsize == parseInteger(InfoText<T>::pixtype_text))
                type = Caster<T>::type;
        });
    }
    if (storage != nullptr) {
        storage->offset = length;
        storage->swapped = byteOrder != -1 && (byteOrder == 1) != hostIsBigEndian();
        storage->sized = sized;
        storage->length = fileBytes;
    }
}

inline void Inr::requireVoxels(const char* filename, const Storage& storage, std::size_t bytes) {
    if (!storage.sized) return;
    const unsigned long long held = storage.length > storage.offset ? storage.length - storage.offset : 0;
    if (held < bytes)
        LocateError(Error("short read: %s (%llu of %llu voxel bytes)", filename, held,
                          static_cast<unsigned long long>(bytes)),
                    kUnit, kSiteVoxelShort);
}

inline void Inr::spacingText(float value, char (&text)[64]) {
    const double wide = value;
    std::snprintf(text, sizeof text, "%f", wide);
    // NaN never compares equal; "nan" is what it always was written as.
    if (std::isnan(value) || static_cast<float>(std::strtod(text, nullptr)) == value) return;
    for (int digits = 1; digits < 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, wide);
        if (static_cast<float>(std::strtod(text, nullptr)) == value) return;
    }
    std::snprintf(text, sizeof text, "%.9g", wide);  // nine digits hold every float
}

inline bool Inr::appendLine(char* block, std::size_t& length, const char* format, ...) {
    if (length > kHeaderText) return false;
    va_list args;
    va_start(args, format);
    // Never writes beyond byte kHeaderText, the terminator included.
    const int added = std::vsnprintf(block + length, kHeaderText + 1 - length, format, args);
    va_end(args);
    if (added < 0) return false;
    length += static_cast<std::size_t>(added);
    return length <= kHeaderText;
}

template <class T>
void Inr::writeHeader(const char* filename, unsigned ndims, unsigned ncomponents, const unsigned size[3],
                      const float spacing[3]) {
    count(filename, ndims, ncomponents, size, sizeof(T));

    char block[kHeaderSize + 1] = {0};
    std::size_t length = 0;
    bool fits = appendLine(block, length, "#INRIMAGE-4#{\n");
    static const char* const extents[3] = {"XDIM=%d\n", "YDIM=%d\n", "ZDIM=%d\n"};
    static const char* const spacings[3] = {"VX=%s\n", "VY=%s\n", "VZ=%s\n"};
    for (unsigned axis = 0; axis < 3 && axis < ndims; ++axis)
        fits = fits && appendLine(block, length, extents[axis], static_cast<int>(size[axis]));
    fits = fits && appendLine(block, length, "VDIM=%d\n", static_cast<int>(ncomponents));
    fits = fits && appendLine(block, length, "TYPE=%s\n", InfoText<T>::type_text);
    fits = fits && appendLine(block, length, "PIXSIZE=%s\n", InfoText<T>::pixtype_text);
    fits = fits && appendLine(block, length, "CPU=decm\n");
    for (unsigned axis = 0; axis < 3 && axis < ndims; ++axis) {
        char text[64];
        spacingText(spacing[axis], text);
        fits = fits && appendLine(block, length, spacings[axis], text);
    }
    fits = fits && appendLine(block, length, "#GEOMETRY=CARTESIAN\n");
    if (!fits)
        LocateError(Error("header too long: %s (the lines do not fit into %u bytes)", filename,
                          static_cast<unsigned>(kHeaderText)),
                    kUnit, kSiteHeaderLength);
    std::memset(block + length, '\n', kHeaderText - length);
    std::memcpy(block + kHeaderText, "##}\n", 4);

    if (isDirectory(filename))
        LocateError(Error("open: %s (is a directory)", filename), kUnit, kSiteCreateDirectory);
    GzFile file(filename, "wb");
    if (!file.isOpen()) LocateError(Error("open: %s", filename), kUnit, kSiteHeaderCreate);
    gzwrite(file.get(), block, static_cast<unsigned>(kHeaderSize));
    // The header fits zlib's input buffer, so a failed write only shows when closing flushes it.
    const int closed = file.close();
    if (closed != Z_OK)
        LocateError(Error("close: %s (error %d)", filename, closed), kUnit, kSiteHeaderCreateClose);
}

// ---------------------------------------------------------------------------------------------------
// Voxels.

template <class T, class Consume>
void Inr::readVoxels(const char* filename, std::size_t n, T* buffer, std::size_t chunk, Consume&& consume,
                     std::size_t offset) {
    GzFile file(filename, "rb");
    if (!file.isOpen()) LocateError(Error("open: %s", filename), kUnit, kSiteVoxelOpen);
    gzseek(file.get(), static_cast<z_off_t>(offset), SEEK_SET);  // past the header
    std::size_t done = 0, got = 0;
    while (done < n) {
        const std::size_t values = n - done < chunk ? n - done : chunk;
        got = gzReadPiece(file.get(), buffer, values * sizeof(T), done + values == n);
        if (got != values * sizeof(T)) break;
        consume(done, values);
        done += values;
    }
    char reason[256];
    if (gzipDamage(file.get(), reason, sizeof reason)) {
        file.close();
        LocateError(Error("corrupt data: %s (%s)", filename, reason), kUnit, kSiteVoxelCorrupt);
    }
    const int closed = file.close();
    if (closed != Z_OK) LocateError(Error("close: %s (error %d)", filename, closed), kUnit, kSiteVoxelClose);
    if (done != n)
        LocateError(Error("short read: %s (%llu of %llu voxel bytes)", filename,
                          static_cast<unsigned long long>(done * sizeof(T) + got),
                          static_cast<unsigned long long>(n * sizeof(T))),
                    kUnit, kSiteVoxelShort);
}

template <class T>
void Inr::readVoxels(const char* filename, T* data, std::size_t n, std::size_t offset, std::size_t headroom) {
    if (gzblock::inflateRange(filename, offset, data, n * sizeof(T), headroom)) return;
    readVoxels(
        filename, n, data, n, [](std::size_t, std::size_t) {}, offset);
}

template <class T>
void Inr::swapBytes(T* values, std::size_t n) {
    unsigned char* bytes = reinterpret_cast<unsigned char*>(values);
    for (std::size_t i = 0; i < n; ++i, bytes += sizeof(T)) std::reverse(bytes, bytes + sizeof(T));
}

template <class T>
void Inr::appendVoxels(const char* filename, const T* data, std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    // The member made in memory goes to the file as it is ("T"); without one, zlib deflates. Either
    // way a failed write takes none of the voxels.
    const gzblock::Buffer member = gzblock::deflateMember(nullptr, 0, data, bytes);
    GzFile file(filename, member ? "abT" : "ab");
    if (!file.isOpen()) LocateError(Error("open: %s", filename), kUnit, kSiteAppendOpen);
    const std::size_t put =
        member ? (gzfwrite(member.data(), 1, member.size(), file.get()) == member.size() ? bytes : 0)
               : (bytes == 0 ? 0 : gzfwrite(data, 1, bytes, file.get()));
    const int closed = file.close();
    if (put != bytes)
        LocateError(Error("short write: %s (%llu of %llu voxel bytes)", filename,
                          static_cast<unsigned long long>(put), static_cast<unsigned long long>(bytes)),
                    kUnit, kSiteAppendShort);
    if (closed != Z_OK) LocateError(Error("close: %s (error %d)", filename, closed), kUnit, kSiteAppendClose);
}

// Every value is rescaled, by the single-precision factor (in double when U is double), and stored as
// pixel::store gives it.
template <class T, class U>
T Inr::convert(U value, float factor) {
    return pixel::rescale<T>(value, factor);
}

template <class T>
void Inr::read(const char* filename, T*& data, unsigned& ndims, unsigned& ncomponents, unsigned size[3],
               float spacing[3]) {
    PixelType type = UNKNOWN;
    Storage storage;
    readHeader(filename, ndims, ncomponents, type, size, spacing, &storage);

    // A converting read holds the file's values beside the result: both must stay in bounds.
    std::size_t widest = sizeof(T);
    visit(type, [&](auto* tag) {
        if (sizeof *tag > widest) widest = sizeof *tag;
    });
    const std::size_t n = count(filename, ndims, ncomponents, size, widest);
    visit(type, [&](auto* tag) { requireVoxels(filename, storage, n * sizeof *tag); });

    delete[] data;
    data = nullptr;
    data = new T[n];
    gzblock::adviseHugePages(data, n * sizeof(T));

    T* const result = data;
    const bool known = visit(type, [&](auto* tag) {
        using U = std::remove_pointer_t<decltype(tag)>;
        if constexpr (std::is_same<U, T>::value) {
            readVoxels(filename, result, n, storage.offset);
            if (storage.swapped) swapBytes(result, n);
        } else {
            std::unique_ptr<U[]> source(new U[n]);
            gzblock::adviseHugePages(source.get(), n * sizeof(U));
            readVoxels(filename, source.get(), n, storage.offset);
            if (storage.swapped) swapBytes(source.get(), n);
            pixel::rescaleAll(source.get(), n, result, Caster<T>::max / Caster<U>::max);
        }
    });
    if (!known)
        LocateError(Error("Could not cast file type %d to variable %d\n", static_cast<int>(type),
                          static_cast<int>(Caster<T>::type)),
                    kUnit, kSiteCast);
}

template <class T>
void Inr::write(const char* filename, const T* data, unsigned ndims, unsigned ncomponents, const unsigned size[3],
                const float spacing[3]) {
    writeHeader<T>(filename, ndims, ncomponents, size, spacing);
    appendVoxels(filename, data, count(filename, ndims, ncomponents, size, sizeof(T)));
}

template <class T>
void Inr::toPlanar(const T* values, std::size_t first, std::size_t count, double* out, std::size_t nvoxels,
                   unsigned ncomponents) {
    if (count == 0) return;  // also a field of no component, which has no place to find
    if (ncomponents == 1) {
        for (std::size_t i = 0; i < count; ++i) out[first + i] = static_cast<double>(values[i]);
        return;
    }
    std::size_t v = first / ncomponents, c = first % ncomponents;
    for (std::size_t i = 0; i < count; ++i) {
        out[v + c * nvoxels] = static_cast<double>(values[i]);
        if (++c == ncomponents) {
            c = 0;
            ++v;
        }
    }
}

template <class T>
bool Inr::inflatePlanar(const char* filename, double* out, std::size_t nvoxels, unsigned ncomponents,
                        const Storage& storage) {
    const std::size_t n = nvoxels * ncomponents;
    if (ncomponents == 1) {
        // The file's values fill the last n * sizeof(T) bytes of `out`, and what a member holds
        // before them (the header, in one-member files) may land in the bytes in front. Widened front
        // to back, a piece at a time, no double lands on a value not yet read: the piece is copied
        // out first, and the doubles of the values up to i end where the values from i + 1 on begin,
        // or before.
        const std::size_t front = n * (sizeof(double) - sizeof(T));
        unsigned char* const values = reinterpret_cast<unsigned char*>(out) + front;
        if (!gzblock::inflateRange(filename, storage.offset, values, n * sizeof(T), front)) return false;
        constexpr std::size_t kPiece = 1024;
        T piece[kPiece];
        for (std::size_t first = 0; first < n; first += kPiece) {
            const std::size_t count = n - first < kPiece ? n - first : kPiece;
            std::memcpy(piece, values + first * sizeof(T), count * sizeof(T));
            if (storage.swapped) swapBytes(piece, count);
            toPlanar(piece, first, count, out, nvoxels, 1);
        }
        return true;
    }
    // Room in front of the values for what a member holds before them, up to the header's length.
    const gzblock::Buffer block(storage.offset + n * sizeof(T));
    if (!block) return false;
    T* const values = reinterpret_cast<T*>(block.data() + storage.offset);
    if (!gzblock::inflateRange(filename, storage.offset, values, n * sizeof(T), storage.offset)) return false;
    if (storage.swapped) swapBytes(values, n);
    toPlanar(values, 0, n, out, nvoxels, ncomponents);
    return true;
}

template <class T>
void Inr::readPlanar(const char* filename, double* out, std::size_t nvoxels, unsigned ncomponents) {
    readPlanar<T>(filename, out, nvoxels, ncomponents, Storage());
}

template <class T>
void Inr::readPlanar(const char* filename, double* out, std::size_t nvoxels, unsigned ncomponents,
                     const Storage& storage, std::size_t headroom) {
    const std::size_t n = nvoxels * ncomponents;
    if constexpr (std::is_same<T, double>::value) {
        if (ncomponents == 1) {
            readVoxels(filename, out, n, storage.offset, headroom);  // the host's layout and type
            if (storage.swapped) swapBytes(out, n);
            return;
        }
    }
    if (gzblock::kAvailable && inflatePlanar<T>(filename, out, nvoxels, ncomponents, storage)) return;
    // zlib streams the voxels through a small buffer.
    std::size_t chunk = kChunkBytes / sizeof(T);
    if (chunk > n) chunk = n;
    const std::unique_ptr<T[]> buffer(new T[chunk == 0 ? 1 : chunk]);
    T* const piece = buffer.get();
    readVoxels(
        filename, n, buffer.get(), chunk,
        [&](std::size_t first, std::size_t count) {
            if (storage.swapped) swapBytes(piece, count);
            toPlanar(piece, first, count, out, nvoxels, ncomponents);
        },
        storage.offset);
}

template <class T, class S>
void Inr::writePlanar(const char* filename, const S* in, unsigned ncomponents, const unsigned size[3],
                      const float spacing[3]) {
    const std::size_t n = count(filename, 3, ncomponents, size, sizeof(T));
    const std::size_t nvoxels = ncomponents == 0 ? 0 : n / ncomponents;
    const std::unique_ptr<T[]> data(new T[n]);
    T* const interleaved = data.get();
    gzblock::adviseHugePages(interleaved, n * sizeof(T));
    if (ncomponents == 1) {
        for (std::size_t i = 0; i < n; ++i) interleaved[i] = static_cast<T>(in[i]);
    } else {
        for (std::size_t v = 0; v < nvoxels; ++v)
            for (std::size_t c = 0; c < ncomponents; ++c)
                interleaved[c + ncomponents * v] = static_cast<T>(in[v + c * nvoxels]);
    }
    write<T>(filename, interleaved, 3, ncomponents, size, spacing);
}

}  // namespace IO
}  // namespace Quor

#endif
