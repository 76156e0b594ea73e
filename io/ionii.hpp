// NIfTI-1 volumes in the single-file form: a 348-byte header, four bytes of extension flags, then the
// voxels (x fastest, then y, then z) in the host's byte order. A name ending in ".gz" is read and
// written through zlib's gz interface, any other name through standard file streams; where the build
// has libdeflate, the voxel member of a compressed file is inflated and deflated with it (gzblock.hpp).
//
// One narrow profile: three-dimensional volumes of unsigned 8-bit, unsigned 16-bit, 32-bit float or
// 64-bit float voxels, spacing in pixdim, no orientation, no intensity scaling, no extensions. The
// header reader tells its caller what a read leaves out (further volumes, the scaling), and refuses
// the two-file form, whose voxels are in another file.
// Unsigned 16-bit voxels are stored under datatype 4 (other tools read that code as signed 16-bit),
// and code 512 is refused, so that the files this library has always written read back unchanged.
//
// Volume buffers are arrays made with array new; readers hand ownership to the caller.
#ifndef QUOR_IO_IONII_HPP
#define QUOR_IO_IONII_HPP

#include <zlib.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "error.hpp"
#include "filename.hpp"
#include "fileseek.hpp"
#include "gzblock.hpp"
#include "gzfile.hpp"
#include "gzread.hpp"
#include "pixel.hpp"

namespace Quor {
namespace IO {
namespace Nifti {

// The element types; the values are printed by the gateways and appear in messages.
enum PixelType { UCHAR = 0, USHORT = 1, FLOAT = 2, DOUBLE = 3 };

// NIfTI-1 header codes of an element type.
template <class T>
struct InfoType;
template <>
struct InfoType<unsigned char> {
    static constexpr std::int16_t datatype = 2, bitpix = 8;
};
template <>
struct InfoType<unsigned short> {
    static constexpr std::int16_t datatype = 4, bitpix = 16;
};
template <>
struct InfoType<float> {
    static constexpr std::int16_t datatype = 16, bitpix = 32;
};
template <>
struct InfoType<double> {
    static constexpr std::int16_t datatype = 64, bitpix = 64;
};

// The element types in the order of their PixelType values.
using ElementTypes = pixel::Types<unsigned char, unsigned short, float, double>;

// The PixelType of an element type and its full-scale value (used when a read converts).
template <class T>
using Caster = pixel::Caster<PixelType, ElementTypes, T>;
static_assert(Caster<unsigned char>::type == UCHAR && Caster<unsigned short>::type == USHORT &&
                  Caster<float>::type == FLOAT && Caster<double>::type == DOUBLE,
              "the element types follow the PixelType values");

// The NIfTI-1 header as the standard lays it out. The defaults are what the writer stores, apart from
// dim, datatype, bitpix and pixdim, which it fills from the volume.
struct Header {
    std::int32_t sizeof_hdr = 348;
    char data_type[10] = {};
    char db_name[18] = {};
    std::int32_t extents = 0;
    std::int16_t session_error = 0;
    char regular = 0;
    char dim_info = 0;
    std::int16_t dim[8] = {};
    float intent_p1 = 0.0f;
    float intent_p2 = 0.0f;
    float intent_p3 = 0.0f;
    std::int16_t intent_code = 0;
    std::int16_t datatype = 0;
    std::int16_t bitpix = 0;
    std::int16_t slice_start = 0;
    float pixdim[8] = {};
    float vox_offset = 352.0f;
    float scl_slope = 0.0f;
    float scl_inter = 0.0f;
    std::int16_t slice_end = 0;
    char slice_code = 0;
    char xyzt_units = 0;
    float cal_max = 0.0f;
    float cal_min = 0.0f;
    float slice_duration = 0.0f;
    float toffset = 0.0f;
    std::int32_t glmax = 0;
    std::int32_t glmin = 0;
    char descrip[80] = {};
    char aux_file[24] = {};
    std::int16_t qform_code = 0;
    std::int16_t sform_code = 0;
    float quatern_b = 0.0f;
    float quatern_c = 0.0f;
    float quatern_d = 0.0f;
    float qoffset_x = 0.0f;
    float qoffset_y = 0.0f;
    float qoffset_z = 0.0f;
    float srow_x[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    float srow_y[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    float srow_z[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    char intent_name[16] = {'n', 'a', 'm', 'e'};
    char magic[4] = {'n', '+', '1', '\0'};
};
static_assert(sizeof(Header) == 348, "the NIfTI-1 header is 348 bytes");
static_assert(std::is_trivially_copyable<Header>::value, "the header is read and written as raw bytes");

namespace detail {

// Raise sites of this unit; the numbers are what users see in the location line.
constexpr const char* kUnit = "io/ionii";
// voxel reading
constexpr int kSiteVolumeTooLarge = 270;
constexpr int kSiteVoxelOpenGz = 274;
constexpr int kSiteVoxelCloseGz = 280;
constexpr int kSiteVoxelOpen = 287;
constexpr int kSiteVoxelClose = 292;
constexpr int kSiteVoxelShort = 296;
constexpr int kSiteVoxelCorrupt = 298;
constexpr int kSiteCast = 308;
constexpr int kSiteSizeChanged = 312;
// voxel writing
constexpr int kSiteAppendOpenGz = 328;
constexpr int kSiteAppendCloseGz = 335;
constexpr int kSiteAppendOpen = 343;
constexpr int kSiteAppendClose = 350;
constexpr int kSiteAppendShort = 354;
// header reading
constexpr int kSiteHeaderDirectory = 421;
constexpr int kSiteHeaderOpenGz = 423;
constexpr int kSiteHeaderCloseGz = 428;
constexpr int kSiteHeaderCorrupt = 430;
constexpr int kSiteHeaderOpen = 435;
constexpr int kSiteHeaderFormat = 445;
constexpr int kSiteHeaderTwoFile = 447;
constexpr int kSiteHeaderType = 452;
constexpr int kSiteHeaderNegative = 455;
constexpr int kSiteHeaderTooLarge = 457;
constexpr int kSiteHeaderOffset = 459;
constexpr int kSiteHeaderShort = 461;
// header writing
constexpr int kSiteWriteExtent = 474;
constexpr int kSiteWriteTooLarge = 476;
constexpr int kSiteWriteDirectory = 479;
constexpr int kSiteWriteOpenGz = 481;
constexpr int kSiteWriteCloseGz = 486;
constexpr int kSiteWriteOpen = 493;

// Voxel and byte counts are 32-bit: a volume must hold fewer than 2^31 voxels of `bytes` bytes each,
// and its byte count must fit 32 bits.
inline bool fits(const unsigned* size, std::size_t bytes) {
    const std::uint64_t n = std::uint64_t(size[0]) * size[1] * size[2];
    return n <= 0x7fffffffu && n * bytes <= 0xffffffffu;
}

inline unsigned count(const unsigned* size) { return size[0] * size[1] * size[2]; }

inline std::size_t bytesOf(PixelType type) {
    switch (type) {
        case UCHAR: return 1;
        case USHORT: return 2;
        case FLOAT: return 4;
        default: return 8;
    }
}

// The element type of a datatype code; false for a code the reader does not take.
inline bool typeOf(std::int16_t datatype, PixelType& type) {
    switch (datatype) {
        case 2: type = UCHAR; return true;
        case 4: type = USHORT; return true;
        case 16: type = FLOAT; return true;
        case 64: type = DOUBLE; return true;
        default: return false;
    }
}

// The bytes of the voxels a header announces; 0 when its type or extents are refused anyway.
inline std::uint64_t voxelBytes(const Header& header) {
    PixelType type = UCHAR;
    if (!typeOf(header.datatype, type) || header.dim[1] < 0 || header.dim[2] < 0 || header.dim[3] < 0) return 0;
    return std::uint64_t(header.dim[1]) * std::uint64_t(header.dim[2]) * std::uint64_t(header.dim[3]) *
           bytesOf(type);
}

// vox_offset truncated toward zero; false when no unsigned 32-bit offset results (negative, NaN, huge).
inline bool offsetOf(float voxOffset, unsigned& offset) {
    if (!(voxOffset > -1.0f && voxOffset < 4294967296.0f)) return false;
    offset = static_cast<unsigned>(voxOffset);
    return true;
}

// True when the stream's seek offset type (32 bits on some platforms) can address `offset`.
template <class Offset>
bool fitsOffset(std::uint64_t offset) {
    return offset <= std::uint64_t(std::numeric_limits<Offset>::max());
}

// True when the open stream holds at least `offset` bytes, so that the voxels start inside the file
// (or at its very end, for an empty volume).
inline bool reaches(gzFile file, unsigned offset) {
    int before = Z_OK;
    gzerror(file, &before);
    if (offset == 0 || before != Z_OK) return true;  // a failed header read is reported by the caller
    if (!fitsOffset<z_off_t>(offset - 1)) return false;
    const bool inside = gzseek(file, static_cast<z_off_t>(offset - 1), SEEK_SET) >= 0 && gzgetc(file) >= 0;
    // Running into a cut stream here is the offset's failure, not the close's; damaged data stays
    // for the caller to report.
    int after = Z_OK;
    gzerror(file, &after);
    if (after != Z_DATA_ERROR) gzclearerr(file);
    return inside;
}

inline bool reaches(std::FILE* file, unsigned offset) {
    if (offset == 0) return true;
    return seekTo(file, offset - 1) && std::fgetc(file) != EOF;
}

// False when the plain file holds fewer than `bytes` bytes.
inline bool holds(std::FILE* file, std::uint64_t bytes) {
    return bytes == 0 || (seekTo(file, bytes - 1) && std::fgetc(file) != EOF);
}

// The volumes a file holds: the product of the extents beyond the third that dim[0] counts (an
// extent below 1 counts as 1).
inline std::uint64_t volumesOf(const Header& header) {
    std::uint64_t volumes = 1;
    for (int i = 4; i <= header.dim[0] && i <= 7; ++i)
        if (header.dim[i] > 1) volumes *= std::uint64_t(header.dim[i]);
    return volumes;
}

// Whether the header asks for intensity scaling: a slope that is a non-zero number (the standard's
// "no scaling" is a slope of 0), unless it is 1 with an intercept of 0.
inline bool asksScaling(const Header& header) {
    const float slope = header.scl_slope, inter = header.scl_inter;
    return std::isfinite(slope) && slope != 0.0f && !(slope == 1.0f && inter == 0.0f);
}

// gzwrite takes an unsigned count but refuses any above INT_MAX; larger volumes go in pieces.
constexpr unsigned kGzChunk = 1u << 30;

inline bool gzWriteAll(gzFile file, const void* data, std::size_t bytes) {
    const char* at = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < bytes) {
        const std::size_t want = bytes - done < kGzChunk ? bytes - done : kGzChunk;
        if (gzwrite(file, at + done, static_cast<unsigned>(want)) != static_cast<int>(want)) return false;
        done += want;
    }
    return true;
}

// The conversion rule of a read into T from a file of element type U. Integer data is rescaled to the
// full scale of T only when its largest value exceeds that scale, so masks of 0 and 1 stay as they are;
// floating data is stored as it is.
template <class T, class U>
void convert(const U* in, unsigned n, T* out) {
    if constexpr (std::is_integral<U>::value) {
        float m = 0.0f;
        for (unsigned i = 0; i < n; ++i) {
            const float v = static_cast<float>(in[i]);
            if (v > m) m = v;
        }
        const float f = m > Caster<T>::max ? Caster<T>::max / Caster<U>::max : 1.0f;
        pixel::rescaleAll(in, n, out, f);
    } else {
        pixel::storeAll(in, n, out);
    }
}

}  // namespace detail

// What a read of a file leaves out, for the caller to tell the user: the volumes after the first
// (only dim[1..3] are read), and the intensity scaling the header asks for (the stored values are
// returned as they are).
struct Omissions {
    std::uint64_t volumes = 1;  // the volumes the file holds
    bool scaled = false;        // scl_slope and scl_inter ask for y = slope * x + inter
    float slope = 0.0f, inter = 0.0f;
};

// Reads the header of `filename`: dim[0], the voxel offset, the element type, the extents and the
// spacing. Outputs are written only on success. Extents must be non-negative and the volume within
// the 32-bit counts; the two-file form (magic "ni1") is refused. A reader about to allocate for the
// voxels passes `voxelsFollow`, which also requires vox_offset to lie inside the file (a header alone,
// as writeHeader leaves it, passes without) and, for a plain file, every voxel to be there.
inline void readHeader(const char* filename, unsigned& ndims, unsigned& voxOffset, PixelType& type, unsigned* size,
                       float* spacing, bool voxelsFollow = false, Omissions* omissions = nullptr) {
    using namespace detail;
    Header header;  // a short file leaves the fields behind its end at their defaults
    unsigned offset = 0;
    bool offsetValid = false, voxelsPresent = true;
    const bool compressed = isCompressed(filename);
    // A directory opens for reading on some systems, and then reads as an empty file.
    if (isDirectory(filename))
        LocateError(Error("open: %s (is a directory)", filename), kUnit, kSiteHeaderDirectory);
    if (compressed) {
        GzFile file(filename, "rb");
        if (!file.isOpen()) LocateError(Error("open: %s", filename), kUnit, kSiteHeaderOpenGz);
        gzread(file.get(), &header, sizeof header);
        offsetValid = offsetOf(header.vox_offset, offset) && (!voxelsFollow || reaches(file.get(), offset));
        // Damage met while the header is read is the file's, as it is in the voxels.
        char reason[256];
        const bool damaged = gzipDamage(file.get(), reason, sizeof reason);
        const int r = file.close();
        if (damaged) LocateError(Error("corrupt data: %s (%s)", filename, reason), kUnit, kSiteHeaderCorrupt);
        if (r != 0) LocateError(Error("close: %s (error %d)", filename, r), kUnit, kSiteHeaderCloseGz);
    } else {
        std::FILE* file = std::fopen(filename, "rb");
        if (file == nullptr) LocateError(Error("open"), kUnit, kSiteHeaderOpen);
        // The count is not examined: a short file leaves the fields behind its end at their
        // defaults. It is still kept, since a fortified C library (_FORTIFY_SOURCE, as in
        // mkoctfile's flags) marks fread warn_unused_result.
        [[maybe_unused]] const std::size_t got = std::fread(&header, 1, sizeof header, file);
        offsetValid = offsetOf(header.vox_offset, offset) && (!voxelsFollow || reaches(file, offset));
        // A plain file's size is known: a volume it cannot hold is refused before it is allocated.
        if (voxelsFollow && offsetValid) voxelsPresent = holds(file, offset + voxelBytes(header));
        std::fclose(file);
    }

    if (header.sizeof_hdr != 348) LocateError(Error("format"), kUnit, kSiteHeaderFormat);
    if (std::memcmp(header.magic, "ni1", 3) == 0)
        LocateError(Error("two-file NIfTI-1 (.hdr and .img) not supported: %s", filename), kUnit,
                    kSiteHeaderTwoFile);
    PixelType t = UCHAR;
    if (!typeOf(header.datatype, t))
        LocateError(Error("format (%d) not supported", header.datatype), kUnit, kSiteHeaderType);
    const int dim1 = header.dim[1], dim2 = header.dim[2], dim3 = header.dim[3];
    if (dim1 < 0 || dim2 < 0 || dim3 < 0)
        LocateError(Error("negative size (%d,%d,%d): %s", dim1, dim2, dim3, filename), kUnit, kSiteHeaderNegative);
    const unsigned extents[3] = {unsigned(dim1), unsigned(dim2), unsigned(dim3)};
    if (!fits(extents, bytesOf(t)))
        LocateError(Error("volume too large (%d,%d,%d): %s", dim1, dim2, dim3, filename), kUnit,
                    kSiteHeaderTooLarge);
    if (!offsetValid)
        LocateError(Error("vox_offset (%g) outside the file: %s", double(header.vox_offset), filename), kUnit,
                    kSiteHeaderOffset);
    if (!voxelsPresent) LocateError(Error("voxel data too short: %s", filename), kUnit, kSiteHeaderShort);

    if (omissions != nullptr) {
        omissions->volumes = volumesOf(header);
        omissions->scaled = asksScaling(header);
        omissions->slope = header.scl_slope;
        omissions->inter = header.scl_inter;
    }
    ndims = static_cast<unsigned>(static_cast<int>(header.dim[0]));
    voxOffset = offset;
    type = t;
    for (int i = 0; i < 3; ++i) {
        size[i] = extents[i];
        spacing[i] = header.pixdim[i + 1];
    }
}

// Creates or truncates `filename` and writes the header of a three-dimensional volume of T.
template <class T>
void writeHeader(const char* filename, const unsigned* size, const float* spacing) {
    using namespace detail;
    // The dim fields are signed 16-bit; refuse rather than store a different volume.
    if (size[0] > 32767 || size[1] > 32767 || size[2] > 32767)
        LocateError(Error("size (%u,%u,%u) above 32767: %s", size[0], size[1], size[2], filename), kUnit,
                    kSiteWriteExtent);
    if (!fits(size, sizeof(T)))
        LocateError(Error("volume too large (%u,%u,%u): %s", size[0], size[1], size[2], filename), kUnit,
                    kSiteWriteTooLarge);

    Header header;
    header.dim[0] = 3;
    for (int i = 0; i < 3; ++i) {
        header.dim[i + 1] = static_cast<std::int16_t>(size[i]);
        header.pixdim[i + 1] = spacing[i];
    }
    header.datatype = InfoType<T>::datatype;
    header.bitpix = InfoType<T>::bitpix;

    const bool compressed = isCompressed(filename);
    if (isDirectory(filename))
        LocateError(Error("open: %s (is a directory)", filename), kUnit, kSiteWriteDirectory);
    if (compressed) {
        GzFile file(filename, "wb");
        if (!file.isOpen()) LocateError(Error("open: %s", filename), kUnit, kSiteWriteOpenGz);
        gzwrite(file.get(), &header, sizeof header);
        const int r = file.close();
        if (r != 0) LocateError(Error("close: %s (error %d)", filename, r), kUnit, kSiteWriteCloseGz);
    } else {
        std::FILE* file = std::fopen(filename, "wb");
        if (file == nullptr) LocateError(Error("open"), kUnit, kSiteWriteOpen);
        std::fwrite(&header, sizeof header, 1, file);
        std::fclose(file);
    }
}

// Reads the n voxels of T that start at byte `voxOffset` of `filename` into `data`, which holds room
// for them; the `headroom` bytes in front of `data` may be overwritten (see gzblock::inflateRange).
// Raises when the file ends before the last of them.
template <class T>
void readVoxels(const char* filename, unsigned voxOffset, T* data, unsigned n, std::size_t headroom = 0) {
    using namespace detail;
    const std::size_t bytes = std::size_t(n) * sizeof(T);
    std::size_t got = 0;
    if (isCompressed(filename)) {
        if (gzblock::inflateRange(filename, voxOffset, data, bytes, headroom)) return;
        GzFile file(filename, "rb");
        if (!file.isOpen()) LocateError(Error("open: %s", filename), kUnit, kSiteVoxelOpenGz);
        if (gzseek(file.get(), static_cast<z_off_t>(voxOffset), SEEK_SET) >= 0)
            got = gzReadPiece(file.get(), data, bytes, true);
        char reason[256];
        const bool damaged = gzipDamage(file.get(), reason, sizeof reason);
        const int r = file.close();
        if (damaged) LocateError(Error("corrupt data: %s (%s)", filename, reason), kUnit, kSiteVoxelCorrupt);
        if (got == bytes && r != 0)
            LocateError(Error("close: %s (error %d)", filename, r), kUnit, kSiteVoxelCloseGz);
    } else {
        std::FILE* file = std::fopen(filename, "rb");
        if (file == nullptr) LocateError(Error("open: %s", filename), kUnit, kSiteVoxelOpen);
        if (seekTo(file, voxOffset)) got = std::fread(data, 1, bytes, file);
        const int r = std::fclose(file);
        if (got == bytes && r != 0)
            LocateError(Error("close: %s (error %d)", filename, r), kUnit, kSiteVoxelClose);
    }
    if (got != bytes) LocateError(Error("voxel data too short: %s", filename), kUnit, kSiteVoxelShort);
}

template <class T>
void readGeneric(const char* filename, T*& data, unsigned* size, float* spacing);

// Converting read from a file of element type U into `data`, already allocated for the extents that
// `size` holds on entry. The file is read again as U; should its header now announce other extents
// (the file was replaced in between), nothing is converted, so that `data` is never overrun.
template <class T, class U>
struct Reader {
    void operator()(const char* filename, T* const& data, unsigned* const& size, float* const& spacing) const {
        const unsigned allocated[3] = {size[0], size[1], size[2]};
        U* scratch = nullptr;
        struct Release {
            U*& p;
            ~Release() { delete[] p; }
        } release{scratch};
        readGeneric<U>(filename, scratch, size, spacing);
        if (size[0] != allocated[0] || size[1] != allocated[1] || size[2] != allocated[2])
            LocateError(Error("size changed while reading: %s", filename), detail::kUnit,
                        detail::kSiteSizeChanged);
        const unsigned n = detail::count(size);
        if (n == 0) return;
        detail::convert(scratch, n, data);
    }
};

// Reads the whole volume of `filename` into a new array of T (the previous array in `data` is
// released), converting from the file's element type when it differs from T.
template <class T>
void readGeneric(const char* filename, T*& data, unsigned* size, float* spacing) {
    using namespace detail;
    unsigned ndims = 0, voxOffset = 0;
    PixelType type = UCHAR;
    readHeader(filename, ndims, voxOffset, type, size, spacing, true);
    if (!fits(size, sizeof(T)))
        LocateError(Error("volume too large (%u,%u,%u): %s", size[0], size[1], size[2], filename), kUnit,
                    kSiteVolumeTooLarge);
    const unsigned n = count(size);
    delete[] data;
    data = nullptr;
    data = new T[n];
    gzblock::adviseHugePages(data, std::size_t(n) * sizeof(T));

    if (type == Caster<T>::type) {
        readVoxels(filename, voxOffset, data, n);
        return;
    }
    const bool known = ElementTypes::visit(type, [&](auto* tag) {
        Reader<T, std::remove_pointer_t<decltype(tag)>>()(filename, data, size, spacing);
    });
    if (!known)
        LocateError(Error("Could not cast file type %d to variable %d\n", int(type), int(Caster<T>::type)), kUnit,
                    kSiteCast);
}

template <class T>
void read(const char* filename, T*& data, unsigned* size, float* spacing) {
    readGeneric<T>(filename, data, size, spacing);
}

// Creates or replaces `filename` with the volume: header, four zero bytes, then the n voxels as they
// are. A compressed file holds two gzip members (the header, then the rest).
template <class T>
void writeGeneric(const char* filename, const T* data, const unsigned* size, const float* spacing) {
    using namespace detail;
    writeHeader<T>(filename, size, spacing);
    const std::size_t bytes = std::size_t(count(size)) * sizeof(T);
    static const char flags[4] = {0, 0, 0, 0};
    bool complete = false;
    if (isCompressed(filename)) {
        // The member made in memory goes to the file as it is ("T"); without one, zlib deflates.
        const gzblock::Buffer member = gzblock::deflateMember(flags, sizeof flags, data, bytes);
        GzFile file(filename, member ? "abT" : "ab");
        if (!file.isOpen()) LocateError(Error("open: %s", filename), kUnit, kSiteAppendOpenGz);
        complete = member ? gzWriteAll(file.get(), member.data(), member.size())
                          : gzWriteAll(file.get(), flags, sizeof flags) && gzWriteAll(file.get(), data, bytes);
        const int r = file.close();
        if (r != 0) LocateError(Error("close: %s (error %d)", filename, r), kUnit, kSiteAppendCloseGz);
    } else {
        std::FILE* file = std::fopen(filename, "ab");
        if (file == nullptr) LocateError(Error("open: %s", filename), kUnit, kSiteAppendOpen);
        complete = std::fwrite(flags, 1, sizeof flags, file) == sizeof flags &&
                   (bytes == 0 || std::fwrite(data, 1, bytes, file) == bytes);
        const int r = std::fclose(file);
        if (r != 0) LocateError(Error("close: %s (error %d)", filename, r), kUnit, kSiteAppendClose);
    }
    // A full disk can swallow a large write whose stream still closes cleanly.
    if (!complete) LocateError(Error("write: %s", filename), kUnit, kSiteAppendShort);
}

template <class T>
void write(const char* filename, const T* data, const unsigned* size, const float* spacing) {
    writeGeneric<T>(filename, data, size, spacing);
}

}  // namespace Nifti
}  // namespace IO
}  // namespace Quor

#endif
