/*
 * Tests the Nifti reader and writer by comparing whole files and exact error texts with
 * expectations built by hand, byte by byte. Helpers at the top build a header from field offsets,
 * join it with flags and voxels, and turn a thrown Error into its message. The fixtures add
 * scratch files on top: handMade stores a file whose header was patched first, through writes one
 * element type and reads it back as another. From there the tests go from header layout through
 * round trips and conversions to refused, cut and damaged input, and end with failing writes.
 * Expected messages carry their raise site, so a test also tells which check refused the file.
 */
#include "ionii.hpp"
#include "fileseek.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "file_helpers.hpp"
#include "platform.hpp"

namespace {

namespace fs = std::filesystem;
namespace Nifti = Quor::IO::Nifti;
using Bytes = std::vector<unsigned char>;
using u8 = unsigned char;
using u16 = unsigned short;
using u8s = std::vector<u8>;
using u16s = std::vector<u16>;
using floats = std::vector<float>;
using doubles = std::vector<double>;

// ---- files -------------------------------------------------------------------------------------

using quortest::gzipMembers;
using quortest::inflateFile;
using quortest::readBytes;
using quortest::writeBytes;
using quortest::writeGz;

// The width written is the size of V, so callers name the type: put<std::int16_t>(b, 40, 3) fills
// bytes 40 and 41. Copying with memcpy works at offsets that are not aligned for V. The bytes go
// in host order and the offset is not checked, so offset + sizeof(V) must stay within the vector.
template <class V>
void put(Bytes& bytes, std::size_t offset, V value) {
    std::memcpy(&bytes[offset], &value, sizeof value);
}

// The counterpart of put, with the same rules: V sets how many bytes are read, the host's byte
// order applies, and the caller keeps the range inside the vector.
template <class V>
V get(const Bytes& bytes, std::size_t offset) {
    V value;
    std::memcpy(&value, &bytes[offset], sizeof value);
    return value;
}

// The default header, written out from the field table by offset.
Bytes defaultHeader() {
    Bytes b(348, 0);
    put<std::int32_t>(b, 0, 348);
    // The voxels start at 352: the 348 header bytes plus the four extension flag bytes that follow
    // them.
    put<float>(b, 108, 352.0f);
    put<float>(b, 280, 1.0f);  // srow_x = 1 0 0 0
    put<float>(b, 300, 1.0f);  // srow_y = 0 1 0 0
    put<float>(b, 320, 1.0f);  // srow_z = 0 0 1 0
    // Four characters go in without their terminator; the zeros the vector was filled with end the
    // string. In the magic below, the fourth byte copied is the terminator itself.
    std::memcpy(&b[328], "name", 4);
    std::memcpy(&b[344], "n+1", 4);
    return b;
}

// The header the writer stores for a volume of the given codes, extents and spacing.
Bytes volumeHeader(std::int16_t datatype, std::int16_t bitpix, const unsigned* size, const float* spacing) {
    Bytes b = defaultHeader();
    // dim[0] holds the number of axes, so the extents start one element later, at byte 42. The
    // spacings likewise start at 80, behind pixdim[0] at 76, which stays 0.
    put<std::int16_t>(b, 40, 3);
    for (int i = 0; i < 3; ++i) {
        put<std::int16_t>(b, 42 + 2 * i, static_cast<std::int16_t>(size[i]));
        put<float>(b, 80 + 4 * i, spacing[i]);
    }
    put<std::int16_t>(b, 70, datatype);
    put<std::int16_t>(b, 72, bitpix);
    return b;
}

// Gives the memory image of the values, which is what a voxel block in a file must equal. An empty
// vector may hand out a null pointer, which memcpy must not get even for zero bytes, hence the
// check.
template <class T>
Bytes bytesOf(const std::vector<T>& values) {
    Bytes b(values.size() * sizeof(T));
    if (!b.empty()) std::memcpy(b.data(), values.data(), b.size());
    return b;
}

// Joins file parts in reading order, as in header + Bytes(4, 0) + bytesOf(voxels). The left side
// is taken by value, so the caller's header stays as it was and can be compared or reused.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Catches Error and nothing else, so an exception of another type leaves the helper and fails the
// test. The text returned when nothing was thrown lets success be checked with the same EXPECT_EQ
// as a failure.
std::string raised(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.message;
    }
    return "(nothing thrown)";
}

// Adds hand-built NIfTI files to the scratch folder, whose path() turns a bare name into a full
// one. The tests on refused and damaged input start here, since the writer would not produce such
// headers itself.
class NiftiFiles : public quortest::ScratchFolder {
protected:
    NiftiFiles() : ScratchFolder("ionii_test.") {}

    // A NIfTI file of U voxels, size (n,1,1), as the writer would make it but built by hand, so
    // that any header field can be patched first.
    template <class U>
    std::string handMade(const std::string& name, std::int16_t datatype, const std::vector<U>& voxels,
                         const std::function<void(Bytes&)>& patch = nullptr) {
        // The x extent follows the number of voxels, so an empty vector makes a volume of size
        // (0,1,1) and a file of 352 bytes. Tests that need impossible extents overwrite them in
        // the patch.
        const unsigned size[3] = {static_cast<unsigned>(voxels.size()), 1, 1};
        const float spacing[3] = {1, 1, 1};
        Bytes header = volumeHeader(datatype, 8 * sizeof(U), size, spacing);
        // The patch runs on the header before flags and voxels are joined to it, so it can change
        // the fields but not the length of the file.
        if (patch) patch(header);
        const Bytes file = header + Bytes(4, 0) + bytesOf(voxels);
        // The name alone decides about compression, so "x.nii" and "x.nii.gz" with the same
        // arguments hold the same content once inflated.
        if (Quor::IO::isCompressed(path(name))) writeGz(path(name), file);
        else writeBytes(path(name), file);
        return path(name);
    }
};

// ---- header ------------------------------------------------------------------------------------

TEST(NiftiHeader, FieldsSitAtTheirStandardOffsets) {
    using H = Nifti::Header;
    // Pairs of actual and expected offset. The header is copied to and from files as one block, so
    // a field that moves, through reordering or padding, would change the meaning of its bytes and
    // of those behind it.
    const std::size_t offsets[][2] = {
        {offsetof(H, sizeof_hdr), 0},       {offsetof(H, data_type), 4},      {offsetof(H, db_name), 14},
        {offsetof(H, extents), 32},         {offsetof(H, session_error), 36}, {offsetof(H, regular), 38},
        {offsetof(H, dim_info), 39},        {offsetof(H, dim), 40},           {offsetof(H, intent_p1), 56},
        {offsetof(H, intent_p2), 60},       {offsetof(H, intent_p3), 64},     {offsetof(H, intent_code), 68},
        {offsetof(H, datatype), 70},        {offsetof(H, bitpix), 72},        {offsetof(H, slice_start), 74},
        {offsetof(H, pixdim), 76},          {offsetof(H, vox_offset), 108},   {offsetof(H, scl_slope), 112},
        {offsetof(H, scl_inter), 116},      {offsetof(H, slice_end), 120},    {offsetof(H, slice_code), 122},
        {offsetof(H, xyzt_units), 123},     {offsetof(H, cal_max), 124},      {offsetof(H, cal_min), 128},
        {offsetof(H, slice_duration), 132}, {offsetof(H, toffset), 136},      {offsetof(H, glmax), 140},
        {offsetof(H, glmin), 144},          {offsetof(H, descrip), 148},      {offsetof(H, aux_file), 228},
        {offsetof(H, qform_code), 252},     {offsetof(H, sform_code), 254},   {offsetof(H, quatern_b), 256},
        {offsetof(H, quatern_c), 260},      {offsetof(H, quatern_d), 264},    {offsetof(H, qoffset_x), 268},
        {offsetof(H, qoffset_y), 272},      {offsetof(H, qoffset_z), 276},    {offsetof(H, srow_x), 280},
        {offsetof(H, srow_y), 296},         {offsetof(H, srow_z), 312},       {offsetof(H, intent_name), 328},
        {offsetof(H, magic), 344},
    };
    for (const auto& o : offsets) EXPECT_EQ(o[0], o[1]);
    // The last field, magic, starts at 344 and takes four bytes, so a size of 348 also proves that
    // no padding follows it.
    EXPECT_EQ(sizeof(H), 348u);
}

// Compares the memory of a freshly constructed Header with the table. Fields that the table does
// not set must be zero, so a member left uninitialised shows up here too. These defaults matter
// beyond writing: a file that ends early leaves them in place when it is read.
TEST(NiftiHeader, DefaultsMatchTheTableByteForByte) {
    const Nifti::Header header;
    Bytes actual(348);
    std::memcpy(actual.data(), &header, 348);
    EXPECT_EQ(actual, defaultHeader());
}

// The datatype codes go into the file, so changing one makes existing files unreadable. Code 4
// stands for unsigned short here, while 512 is refused, as HeaderFailures shows. The Caster maxima
// are the full scales used in conversions: 255 and 65535 for the integers, 1 for both floating
// types.
TEST(NiftiHeader, TypeTraits) {
    EXPECT_EQ(Nifti::InfoType<unsigned char>::datatype, 2);
    EXPECT_EQ(Nifti::InfoType<unsigned short>::datatype, 4);
    EXPECT_EQ(Nifti::InfoType<float>::datatype, 16);
    EXPECT_EQ(Nifti::InfoType<double>::datatype, 64);
    EXPECT_EQ(Nifti::InfoType<unsigned char>::bitpix, 8);
    EXPECT_EQ(Nifti::InfoType<unsigned short>::bitpix, 16);
    EXPECT_EQ(Nifti::InfoType<float>::bitpix, 32);
    EXPECT_EQ(Nifti::InfoType<double>::bitpix, 64);
    EXPECT_EQ(Nifti::Caster<unsigned char>::type, 0);
    EXPECT_EQ(Nifti::Caster<unsigned short>::type, 1);
    EXPECT_EQ(Nifti::Caster<float>::type, 2);
    EXPECT_EQ(Nifti::Caster<double>::type, 3);
    EXPECT_EQ(Nifti::Caster<unsigned char>::max, 255.0f);
    EXPECT_EQ(Nifti::Caster<unsigned short>::max, 65535.0f);
    EXPECT_EQ(Nifti::Caster<float>::max, 1.0f);
    EXPECT_EQ(Nifti::Caster<double>::max, 1.0f);
}

// ---- per element type: header bytes, round trips, file layout --------------------------------------

template <class T>
struct Codes;
// The codes are spelled out again instead of being taken from Nifti::InfoType, so a wrong trait
// cannot change the expected bytes along with the written ones. The primary template has no body,
// so a type without a specialisation here fails to compile.
template <>
struct Codes<unsigned char> {
    static constexpr std::int16_t datatype = 2, bitpix = 8;
    static constexpr Nifti::PixelType type = Nifti::UCHAR;
};
template <>
struct Codes<unsigned short> {
    static constexpr std::int16_t datatype = 4, bitpix = 16;
    static constexpr Nifti::PixelType type = Nifti::USHORT;
};
template <>
struct Codes<float> {
    static constexpr std::int16_t datatype = 16, bitpix = 32;
    static constexpr Nifti::PixelType type = Nifti::FLOAT;
};
template <>
struct Codes<double> {
    static constexpr std::int16_t datatype = 64, bitpix = 64;
    static constexpr Nifti::PixelType type = Nifti::DOUBLE;
};

// Values that exercise every bit of the element type: extremes, and for floats signed zero,
// infinities, NaN and subnormals.
template <class T>
std::vector<T> sampleVoxels(std::size_t n) {
    // The n passed in must be at least 7 for floating types, since v[0] to v[6] are overwritten
    // below, and at least 2 for integers.
    std::vector<T> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The product is taken in an unsigned type, so it may wrap, and the cast keeps the low
        // bits after the shift. For the floating types, ldexp spreads values of both signs over
        // nine binary exponents: i = 20 gives 2.7 * 4 = 10.8.
        if constexpr (std::is_integral<T>::value) v[i] = static_cast<T>(i * 2654435761u >> 7);
        else v[i] = static_cast<T>(std::ldexp(static_cast<double>(i) - 17.3, static_cast<int>(i % 9)));
    }
    v[0] = std::numeric_limits<T>::max();
    v[1] = std::numeric_limits<T>::lowest();
    if constexpr (!std::is_integral<T>::value) {
        v[2] = -0.0;
        v[3] = std::numeric_limits<T>::infinity();
        v[4] = -std::numeric_limits<T>::infinity();
        // NaN is unequal to itself, so arrays holding these samples have to be compared with
        // memcmp. That also tells -0.0 from 0.0, which == does not.
        v[5] = std::numeric_limits<T>::quiet_NaN();
        v[6] = std::numeric_limits<T>::denorm_min();
    }
    return v;
}

// Hands the fixture on once for each element type, which the test bodies see as TypeParam. Because
// the base depends on a template parameter there, they must write this->path; a plain path would
// not be found.
template <class T>
class NiftiTyped : public NiftiFiles {};
using ElementTypes = ::testing::Types<unsigned char, unsigned short, float, double>;
// Each TYPED_TEST below runs four times, once for each type in the list. A type added to the list
// also needs a Codes specialisation, or the suite no longer compiles.
TYPED_TEST_SUITE(NiftiTyped, ElementTypes);

TYPED_TEST(NiftiTyped, HeaderIsWrittenByteForByteAndReadsBack) {
    using T = TypeParam;
    const unsigned size[3] = {91, 109, 91};
    const float spacing[3] = {2, 2, 2};
    const Bytes expected = volumeHeader(Codes<T>::datatype, Codes<T>::bitpix, size, spacing);
    for (const std::string name : {"h.nii", "h.nii.gz"}) {
        const std::string file = this->path(name);
        // writeHeader stores the bare 348 bytes: the expected content has neither flags nor voxels
        // behind it. In the compressed case these bytes form a single gzip member.
        Nifti::writeHeader<T>(file.c_str(), size, spacing);
        if (Quor::IO::isCompressed(file)) {
            EXPECT_EQ(inflateFile(file), expected);
            EXPECT_EQ(gzipMembers(file), 1);
        } else {
            EXPECT_EQ(readBytes(file), expected);
        }
        unsigned ndims = 0, voxOffset = 0, got[3] = {0, 0, 0};
        float gotSpacing[3] = {0, 0, 0};
        // The outputs start with values that differ from the expected ones, so a field that
        // readHeader leaves alone is noticed. For double the start value is already right, and the
        // other three types cover the case.
        Nifti::PixelType type = Nifti::DOUBLE;
        Nifti::readHeader(file.c_str(), ndims, voxOffset, type, got, gotSpacing);
        EXPECT_EQ(ndims, 3u);
        // The offset reads as 352 although the file ends at 348, so reading a header does not
        // require the place it points to to exist.
        EXPECT_EQ(voxOffset, 352u);
        EXPECT_EQ(type, Codes<T>::type);
        EXPECT_EQ(std::vector<unsigned>(got, got + 3), std::vector<unsigned>(size, size + 3));
        EXPECT_EQ(std::vector<float>(gotSpacing, gotSpacing + 3), floats(3, 2.0f));
    }
}

TYPED_TEST(NiftiTyped, VolumeRoundTripsPlainAndCompressed) {
    using T = TypeParam;
    // 5 * 4 * 3 gives the 60 voxels made below. Three different extents and spacings reveal
    // swapped axes, and these spacings are exact as floats, so they can be compared with ==.
    const unsigned size[3] = {5, 4, 3};
    const float spacing[3] = {0.5f, 1.25f, 3.0f};
    const std::vector<T> voxels = sampleVoxels<T>(60);
    const Bytes expected =
        volumeHeader(Codes<T>::datatype, Codes<T>::bitpix, size, spacing) + Bytes(4, 0) + bytesOf(voxels);
    for (const std::string name : {"v.nii", "v.nii.gz"}) {
        const std::string file = this->path(name);
        Nifti::write<T>(file.c_str(), voxels.data(), size, spacing);
        if (Quor::IO::isCompressed(file)) {
            EXPECT_EQ(inflateFile(file), expected) << name;
            // The compressed volume consists of two members, the header being one of its own.
            // Tests that damage one part of the file rely on this to find where the header ends.
            EXPECT_EQ(gzipMembers(file), 2) << name;
        } else {
            EXPECT_EQ(readBytes(file), expected) << name;
        }
        T* data = nullptr;
        unsigned got[3] = {0, 0, 0};
        float gotSpacing[3] = {0, 0, 0};
        Nifti::read<T>(file.c_str(), data, got, gotSpacing);
        EXPECT_EQ(std::vector<unsigned>(got, got + 3), std::vector<unsigned>(size, size + 3));
        EXPECT_EQ(std::vector<float>(gotSpacing, gotSpacing + 3), std::vector<float>(spacing, spacing + 3));
        ASSERT_NE(data, nullptr);
        // The comparison is made on bytes because the float samples hold NaN and signed zero.
        // Reading a file as its own type must change no bit.
        EXPECT_EQ(std::memcmp(data, voxels.data(), voxels.size() * sizeof(T)), 0) << name;
        // The array made by read belongs to the caller and has to be released with delete[].
        delete[] data;
    }
}

TYPED_TEST(NiftiTyped, ZeroExtentGivesHeaderAndFlagsOnly) {
    using T = TypeParam;
    // One zero extent empties the volume whatever the others are: 0 * 3 * 4 = 0. The null source
    // pointer is therefore allowed, and 348 + 4 = 352 bytes are stored.
    const unsigned size[3] = {0, 3, 4};
    const float spacing[3] = {1, 1, 1};
    for (const std::string name : {"z.nii", "z.nii.gz"}) {
        const std::string file = this->path(name);
        Nifti::write<T>(file.c_str(), static_cast<const T*>(nullptr), size, spacing);
        const Bytes bytes = Quor::IO::isCompressed(file) ? inflateFile(file) : readBytes(file);
        EXPECT_EQ(bytes.size(), 352u) << name;
        T* data = nullptr;
        // The nines make sure that the 0 found afterwards was really written by read.
        unsigned got[3] = {9, 9, 9};
        float gotSpacing[3];
        Nifti::read<T>(file.c_str(), data, got, gotSpacing);
        EXPECT_EQ(std::vector<unsigned>(got, got + 3), std::vector<unsigned>(size, size + 3));
        // An empty volume still yields a non-null array, so callers can delete[] it like any
        // other.
        EXPECT_NE(data, nullptr);
        delete[] data;
    }
}

TEST_F(NiftiFiles, SmallUint8VolumeIs376Bytes) {
    const unsigned size[3] = {2, 3, 4};
    const float spacing[3] = {1, 1, 1};
    std::vector<unsigned char> voxels(24);
    for (int i = 0; i < 24; ++i) voxels[i] = static_cast<unsigned char>(i);
    // Writing over a larger file replaces it entirely.
    const std::vector<float> big(1000, 7.0f);
    const unsigned bigSize[3] = {10, 10, 10};
    // The first file takes 352 + 1000 * 4 = 4352 bytes, the second 352 + 24 = 376. If the writer
    // did not truncate, the size check below would see the old length.
    Nifti::write<float>(path("s.nii").c_str(), big.data(), bigSize, spacing);
    Nifti::write<unsigned char>(path("s.nii").c_str(), voxels.data(), size, spacing);
    const Bytes bytes = readBytes(path("s.nii"));
    ASSERT_EQ(bytes.size(), 376u);
    EXPECT_EQ(get<std::int16_t>(bytes, 70), 2);
    EXPECT_EQ(get<std::int16_t>(bytes, 72), 8);
    EXPECT_EQ(Bytes(bytes.begin() + 348, bytes.begin() + 352), Bytes(4, 0));
    EXPECT_EQ(Bytes(bytes.begin() + 352, bytes.end()), voxels);
}

// ---- conversions ---------------------------------------------------------------------------------

class NiftiConvert : public NiftiFiles {
protected:
    // Stores `voxels` as a file of U (size (n,1,1)) and reads it back as T.
    template <class T, class U>
    std::vector<T> through(const std::vector<U>& voxels, const std::string& name = "c.nii") {
        const unsigned size[3] = {static_cast<unsigned>(voxels.size()), 1, 1};
        const float spacing[3] = {1, 1, 1};
        Nifti::write<U>(path(name).c_str(), voxels.data(), size, spacing);
        T* data = nullptr;
        unsigned got[3];
        float gotSpacing[3];
        Nifti::read<T>(path(name).c_str(), data, got, gotSpacing);
        // The count comes from the extents that were read back, not from the input, so a wrong
        // extent gives a vector of another length and fails the comparison.
        std::vector<T> out(data, data + got[0] * got[1] * got[2]);
        delete[] data;
        return out;
    }
};

// Single-precision quotients 1/255 and 1/65535, spelled out in hexadecimal.
constexpr float kInv255 = 0x1.010102p-8f;
// The products expected below are formed with these float constants. Writing 1.0 / 255.0 in their
// place would give double quotients that differ in the last bits.
constexpr float kInv65535 = 0x1.0001p-16f;

// Scaling depends on the largest voxel. While it does not exceed the target's full scale, values
// pass unchanged; otherwise they are multiplied by target scale over source scale. {0, 2, 4} has
// the maximum 4 > 1, so 2 becomes 2/255: the divisor is the full scale of the type, not the
// maximum found.
TEST_F(NiftiConvert, Uint8Source) {
    EXPECT_EQ((through<float, u8>({0, 1, 1, 0})), (floats{0, 1, 1, 0})) << "a mask stays 0 and 1";
    EXPECT_EQ((through<float, u8>({0, 1, 255})), (floats{0, kInv255, 1.0f}));
    EXPECT_EQ((through<float, u8>({0, 2, 4}, "c.nii.gz")), (floats{0, 2 * kInv255, 4 * kInv255}));
    const doubles wide = through<double, u8>({1, 255});
    EXPECT_EQ(wide, (doubles{double(kInv255), double(255.0f * kInv255)}));
    EXPECT_NE(wide[0], 1.0 / 255.0) << "the product is taken in single precision";
    // No scaling takes place here, because 255 lies within the 65535 that the target can hold.
    EXPECT_EQ((through<u16, u8>({0, 7, 255})), (u16s{0, 7, 255}));
}

TEST_F(NiftiConvert, Uint16Source) {
    // The maximum 65535 is above 255, so the factor is 255/65535 = 1/257, and the result is cut,
    // not rounded: 32768/257 = 127.5 gives 127, and 256/257 gives 0.
    EXPECT_EQ((through<u8, u16>({65535, 32768, 256, 0})), (u8s{255, 127, 0, 0}));
    EXPECT_EQ((through<u8, u16>({200, 3, 0})), (u8s{200, 3, 0})) << "at most 255: no rescaling";
    EXPECT_EQ((through<u8, u16>({256, 1})), (u8s{0, 0})) << "just above 255: 256/257 truncates to 0";
    EXPECT_EQ((through<float, u16>({0, 1})), (floats{0, 1}));
    EXPECT_EQ((through<float, u16>({0, 65535, 1})), (floats{0, 65535 * kInv65535, kInv65535}));
    EXPECT_EQ((through<double, u16>({1, 2})), (doubles{double(kInv65535), double(2 * kInv65535)}))
        << "a maximum of 2 already exceeds the full scale 1 of the target";
}

TEST_F(NiftiConvert, Uint16SourceIntoDoubleUsesTheFloatProduct) {
    const doubles wide = through<double, u16>({65535, 1});
    EXPECT_EQ(wide, (doubles{double(65535 * kInv65535), double(kInv65535)}));
}

TEST_F(NiftiConvert, FloatSourceTruncatesWithoutScalingOrClamping) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ((through<u8, float>({1.7f, -1.0f, 300.0f, 0.99f, -0.5f, 255.9f})), (u8s{1, 255, 44, 0, 0, 255}));
    EXPECT_EQ((through<u8, float>({nan, 1e10f, -1e10f})), (u8s{0, 0, 0}))
        << "outside the 32-bit range: the low bits of INT32_MIN";
    EXPECT_EQ((through<u16, float>({-1.0f, 70000.5f, 65535.9f})), (u16s{65535, 4464, 65535}));
    const floats values = {0.1f, -0.0f, 3.4e38f};
    const doubles wide = through<double, float>(values);
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(wide[i], double(values[i]));
    // The loop above cannot see a lost sign, as -0.0 == 0.0 holds, so the sign bit is checked by
    // itself.
    EXPECT_TRUE(std::signbit(wide[1]));
}

TEST_F(NiftiConvert, DoubleSource) {
    const doubles values = {0.1, 1.0 / 3.0, 1e-50, 16777217.0};
    const floats narrow = through<float, double>(values);
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(narrow[i], static_cast<float>(values[i]));
    // 16777217 is 2^24 + 1, halfway between the floats 2^24 and 2^24 + 2, so the narrowing goes to
    // the neighbour with the even significand.
    EXPECT_EQ(narrow[3], 16777216.0f) << "ties round to even";
    // The same path as for float: -2.9 is cut to -2, whose low byte is 254, and 256.5 is cut to
    // 256, whose low byte is 0. For 16 bits, -65535 keeps the low half 0x0001.
    EXPECT_EQ((through<u8, double>({2.9, -2.9, 256.5})), (u8s{2, 254, 0}));
    EXPECT_EQ((through<u16, double>({65536.0, 3.99, -65535.0})), (u16s{0, 3, 1}));
}

// The Reader functor gets an array made earlier, for extents read earlier, so the file may have
// changed in between. It must compare the file's extents with those passed in before it stores a
// voxel. The third element lies beyond the two voxels announced and shows any write past them.
TEST_F(NiftiConvert, ReaderNeverOverrunsTheArrayItWasGiven) {
    const unsigned size[3] = {3, 1, 1};
    const float spacing[3] = {1, 1, 1};
    const u8 voxels[3] = {1, 2, 255};
    const std::string file = path("grown.nii");
    Nifti::write<u8>(file.c_str(), voxels, size, spacing);
    // `data` made for two voxels, the file now holding three: refused, the guard voxel untouched.
    float data[3] = {-1, -1, -7};
    unsigned made[3] = {2, 1, 1};
    float gotSpacing[3];
    float* out = data;
    unsigned* extents = made;
    float* spacings = gotSpacing;
    EXPECT_EQ(raised([&] { Nifti::Reader<float, u8>()(file.c_str(), out, extents, spacings); }),
              "size changed while reading: " + file + "\n\tio/ionii:312");
    EXPECT_EQ(data[2], -7.0f);
    // With the extents it was made for, the functor converts.
    made[0] = 3;
    // Now the extents agree. The maximum 255 exceeds the full scale 1, so the three voxels become
    // 1/255, 2/255 and 1.
    Nifti::Reader<float, u8>()(file.c_str(), out, extents, spacings);
    EXPECT_EQ(floats(data, data + 3), (floats{kInv255, 2 * kInv255, 1.0f}));
}

// ---- what the reader honours -----------------------------------------------------------------------

// The message of reading `file` as T, expecting that nothing was allocated: `data` keeps its array.
template <class T>
std::string readFailure(const std::string& file) {
    // A real allocation serves as the marker, so that its address differs from whatever read might
    // allocate. If read did replace the pointer, both arrays are released after the failed check.
    T* const sentinel = new T[1];
    T* data = sentinel;
    unsigned size[3];
    float spacing[3];
    const std::string message = raised([&] { Nifti::read<T>(file.c_str(), data, size, spacing); });
    EXPECT_EQ(data, sentinel) << file << ": the caller's array was replaced before the failure";
    if (data != sentinel) delete[] data;
    delete[] sentinel;
    return message;
}

// Runs the header reader alone. Together with readFailure it shows which checks belong to the
// header and which are made only when voxels are wanted: a text here means the file is refused
// even without reading voxels.
std::string headerFailure(const std::string& file) {
    unsigned ndims = 0, voxOffset = 0, size[3] = {0, 0, 0};
    float spacing[3] = {0, 0, 0};
    Nifti::PixelType type = Nifti::UCHAR;
    return raised([&] { Nifti::readHeader(file.c_str(), ndims, voxOffset, type, size, spacing); });
}

TEST_F(NiftiFiles, VoxelOffsetIsTruncatedAndHonoured) {
    const std::vector<u8> voxels = {10, 20, 30};
    // 352.9 is cut to 352, the usual start, so the voxels come back unshifted; rounding up to 353
    // would lose the first one.
    const std::string frac = handMade<u8>("frac.nii", 2, voxels, [](Bytes& h) { put<float>(h, 108, 352.9f); });
    u8* data = nullptr;
    unsigned size[3];
    float spacing[3];
    Nifti::read<u8>(frac.c_str(), data, size, spacing);
    EXPECT_EQ(u8s(data, data + 3), voxels);

    // vox_offset 350 starts inside the extension flags: two zero bytes come first.
    const std::string early =
        handMade<u8>("early.nii.gz", 2, voxels, [](Bytes& h) { put<float>(h, 108, 350.0f); });
    Nifti::read<u8>(early.c_str(), data, size, spacing);
    // The bytes at 350 and 351 are the last two flag bytes, so only the first of the three stored
    // voxels still falls into a volume of three.
    EXPECT_EQ(u8s(data, data + 3), (u8s{0, 0, 10}));
    delete[] data;
}

TEST_F(NiftiFiles, OnlyTheProfileFieldsAreRead) {
    // Scaling, orientation, bitpix and the dimensions beyond the third play no part in what is read;
    // what is left out is reported to the caller.
    const std::string file = handMade<u16>("other.nii", 4, {1, 2, 65535}, [](Bytes& h) {
        put<std::int16_t>(h, 40, 4);   // dim[0]
        put<std::int16_t>(h, 48, 5);   // dim[4]
        put<std::int16_t>(h, 72, 99);  // bitpix
        put<float>(h, 112, 2.0f);      // scl_slope
        put<float>(h, 116, 10.0f);     // scl_inter
        put<std::int16_t>(h, 252, 1);  // qform_code
    });
    unsigned ndims = 0, voxOffset = 0, size[3];
    float spacing[3];
    Nifti::PixelType type;
    Nifti::Omissions omitted;
    Nifti::readHeader(file.c_str(), ndims, voxOffset, type, size, spacing, true, &omitted);
    // The number of axes is reported as the file has it, 4, although the volume returned is
    // three-dimensional.
    EXPECT_EQ(ndims, 4u);
    EXPECT_EQ(type, Nifti::USHORT);
    EXPECT_EQ(omitted.volumes, 5u);
    EXPECT_TRUE(omitted.scaled);
    EXPECT_EQ(omitted.slope, 2.0f);
    EXPECT_EQ(omitted.inter, 10.0f);
    u16* data = nullptr;
    Nifti::read<u16>(file.c_str(), data, size, spacing);
    // The values are the stored ones: slope 2 and intercept 10 would have made 1 into 12. The
    // false bitpix of 99 does no harm, as the element size follows from the datatype. Three voxels
    // are enough for the file, although dim[4] announces five volumes.
    EXPECT_EQ(u16s(data, data + 3), (u16s{1, 2, 65535}));
    delete[] data;
}

TEST_F(NiftiFiles, WhatAReadLeavesOutIsReported) {
    // The volumes dim[0] counts beyond the third extent (below 1 counts as 1), and scaling as the
    // standard defines it: a slope of 0 (or not a number) means none, slope 1 with intercept 0 too.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row is patched into a one-voxel file. The volume count is the product of dim[4] up to
    // dim[dim[0]]: {5, 1, 1, 1, 2, 3} gives 2 * 3 = 6, and with dim[0] = 4 the 7 in dim[5] is not
    // counted. In the eighth row the slope 0.5 alone makes the volume scaled, although the
    // intercept is not a number.
    struct Case {
        std::vector<std::int16_t> dim;  // dim[0..7]
        float slope, inter;
        std::uint64_t volumes;
        bool scaled;
    } cases[] = {
        {{3, 1, 1, 1, 0, 0, 0, 0}, 0.0f, 0.0f, 1, false},
        {{4, 1, 1, 1, 20, 0, 0, 0}, 1.0f, 0.0f, 20, false},
        {{3, 1, 1, 1, 20, 0, 0, 0}, 0.0f, 5.0f, 1, false},  // dim[0] counts 3 axes
        {{4, 1, 1, 1, 1, 7, 0, 0}, 2.0f, 0.0f, 1, true},
        {{5, 1, 1, 1, 2, 3, 0, 0}, 1.0f, 3.0f, 6, true},
        {{7, 1, 1, 1, 2, 2, 2, 2}, -1.0f, 0.0f, 16, true},
        {{4, 1, 1, 1, 0, 0, 0, 0}, nan, 1.0f, 1, false},
        {{4, 1, 1, 1, -3, 0, 0, 0}, 0.5f, nan, 1, true},
        {{9, 1, 1, 1, 2, 2, 2, 2}, 1.0f, 0.0f, 16, false},  // never beyond dim[7]
    };
    for (const Case& c : cases) {
        const std::string file = handMade<u8>("o.nii.gz", 2, {7}, [&](Bytes& h) {
            // All eight dimensions are replaced, including the extents handMade had set. The rows
            // keep dim[1] to dim[3] at 1, so the single voxel still matches the header.
            for (int i = 0; i < 8; ++i) put<std::int16_t>(h, 40 + 2 * i, c.dim[i]);
            put<float>(h, 112, c.slope);
            put<float>(h, 116, c.inter);
        });
        unsigned ndims = 0, voxOffset = 0, size[3];
        float spacing[3];
        Nifti::PixelType type;
        Nifti::Omissions omitted;
        Nifti::readHeader(file.c_str(), ndims, voxOffset, type, size, spacing, false, &omitted);
        EXPECT_EQ(omitted.volumes, c.volumes) << c.dim[0] << " " << c.dim[4];
        EXPECT_EQ(omitted.scaled, c.scaled) << c.slope << " " << c.inter;
    }
}

TEST_F(NiftiFiles, TwoFileFormIsRefused) {
    // Magic "ni1": the voxels are in the .img file beside it. Read from the header's own file they
    // were its first bytes (vox_offset 0), or "voxel data too short".
    auto header = [](std::int16_t x, float voxOffset) {
        Bytes h = defaultHeader();
        put<std::int16_t>(h, 40, 3);
        put<std::int16_t>(h, 42, x);
        put<std::int16_t>(h, 44, 1);
        put<std::int16_t>(h, 46, 1);
        put<std::int16_t>(h, 70, 2);
        put<float>(h, 108, voxOffset);
        std::memcpy(&h[344], "ni1", 4);
        return h;
    };
    writeBytes(path("pair.hdr"), header(4, 0.0f));
    writeBytes(path("large.hdr"), header(1000, 0.0f));
    writeGz(path("pair.hdr.gz"), header(4, 0.0f));
    // Apart from its magic this file is complete: 348 + 8 = 356 bytes hold the four voxels at 352.
    // So the magic by itself leads to the refusal, whatever the file's name or offset.
    writeBytes(path("offset.nii"), header(4, 352.0f) + Bytes(8, 0));
    for (const std::string name : {"pair.hdr", "large.hdr", "pair.hdr.gz", "offset.nii"}) {
        const std::string expected =
            "two-file NIfTI-1 (.hdr and .img) not supported: " + path(name) + "\n\tio/ionii:447";
        EXPECT_EQ(headerFailure(path(name)), expected);
        EXPECT_EQ(readFailure<u8>(path(name)), expected);
        EXPECT_EQ(readFailure<float>(path(name)), expected);
    }
}

TEST_F(NiftiFiles, ShortHeaderKeepsTheDefaultsBehindItsEnd) {
    const unsigned size[3] = {7, 8, 9};
    const float spacing[3] = {2.5f, 3.5f, 4.5f};
    const Bytes header = volumeHeader(16, 32, size, spacing);
    // 84 bytes end after pixdim[1]: pixdim[2], pixdim[3] and vox_offset keep their defaults.
    for (const std::string name : {"cut.nii", "cut.nii.gz"}) {
        // pixdim[1] takes bytes 80 to 83, so the cut falls right behind it. The two missing
        // spacings read as 0, and the default magic "n+1" keeps the file from being taken for the
        // two-file form.
        const Bytes prefix(header.begin(), header.begin() + 84);
        if (Quor::IO::isCompressed(name)) writeGz(path(name), prefix);
        else writeBytes(path(name), prefix);
        unsigned ndims = 0, voxOffset = 0, got[3];
        float gotSpacing[3];
        Nifti::PixelType type;
        Nifti::readHeader(path(name).c_str(), ndims, voxOffset, type, got, gotSpacing);
        EXPECT_EQ(ndims, 3u);
        EXPECT_EQ(type, Nifti::FLOAT);
        EXPECT_EQ(voxOffset, 352u);
        EXPECT_EQ(std::vector<unsigned>(got, got + 3), (std::vector<unsigned>{7, 8, 9}));
        EXPECT_EQ(std::vector<float>(gotSpacing, gotSpacing + 3), (floats{2.5f, 0, 0}));
        // The voxels cannot follow a header that short.
        float* data = nullptr;
        // The default offset 352 lies beyond the 84 bytes present, so the read stops at the offset
        // check, before it makes an array.
        EXPECT_EQ(raised([&] { Nifti::read<float>(path(name).c_str(), data, got, gotSpacing); }),
                  "vox_offset (352) outside the file: " + path(name) + "\n\tio/ionii:459");
        EXPECT_EQ(data, nullptr) << "nothing allocated";
    }
}

// ---- read failures -------------------------------------------------------------------------------

TEST_F(NiftiFiles, HeaderFailures) {
    const std::string missing = path("missing.nii"), missingGz = path("missing.nii.gz");
    // The plain message consists of the word and the raise site, while the compressed one also
    // names the file. A name without an extension fails earlier still, before any attempt to open
    // it.
    EXPECT_EQ(headerFailure(missing), "open\n\tio/ionii:435");
    EXPECT_EQ(headerFailure(missingGz), "open: " + missingGz + "\n\tio/ionii:423");
    EXPECT_EQ(headerFailure("nodot"), "Could not find extension: nodot\n\tio/filename:67");

    const std::string u512 = handMade<u16>("u512.nii", 512, {1});
    EXPECT_EQ(headerFailure(u512), "format (512) not supported\n\tio/ionii:452");
    const std::string i32 = handMade<std::int32_t>("i32.nii.gz", 8, {1});
    EXPECT_EQ(headerFailure(i32), "format (8) not supported\n\tio/ionii:452");
    const std::string negative = handMade<u8>("neg.nii", -4, {1});
    EXPECT_EQ(headerFailure(negative), "format (-4) not supported\n\tio/ionii:452");

    const std::string swapped = handMade<u8>("be.nii", 2, {1}, [](Bytes& h) {
        // These are the bytes of 348 = 0x0000015c with the highest first. A little-endian host
        // reads them as 0x5c010000, so the size check at the start of the header refuses files of
        // the other byte order.
        const unsigned char be[4] = {0, 0, 0x01, 0x5c};
        std::memcpy(&h[0], be, 4);
    });
    EXPECT_EQ(headerFailure(swapped), "format\n\tio/ionii:445");

    // An empty file leaves the whole default header in place. Its size field is then right, and
    // the first check to fail is the one for the datatype, which is 0 by default.
    writeBytes(path("empty.nii"), {});
    writeBytes(path("empty.nii.gz"), {});
    EXPECT_EQ(headerFailure(path("empty.nii")), "format (0) not supported\n\tio/ionii:452");
    EXPECT_EQ(headerFailure(path("empty.nii.gz")), "format (0) not supported\n\tio/ionii:452");

    // Compressed bytes under a plain name do not start with 348.
    const std::string gz = handMade<u8>("real.nii.gz", 2, {1, 2});
    fs::copy_file(gz, path("disguised.nii"));
    EXPECT_EQ(headerFailure(path("disguised.nii")), "format\n\tio/ionii:445");

    // A gzip stream cut inside the header member: zlib reports it when the file is closed.
    Bytes cut = readBytes(gz);
    // Thirty bytes reach beyond the 10-byte gzip header, so zlib takes the file for gzip and
    // starts to inflate. The -5 in the message is Z_BUF_ERROR, which stands for input that ended
    // inside a stream.
    cut.resize(30);
    writeBytes(path("cut.nii.gz"), cut);
    EXPECT_EQ(headerFailure(path("cut.nii.gz")), "close: " + path("cut.nii.gz") + " (error -5)\n\tio/ionii:428");
}

TEST_F(NiftiFiles, ImpossibleGeometryIsRefusedBeforeAllocating) {
    auto dims = [](std::int16_t x, std::int16_t y, std::int16_t z) {
        // The inner lambda is returned and runs later inside handMade, so it must hold copies of
        // the extents; references would point to parameters that are gone by then.
        return [=](Bytes& h) {
            put<std::int16_t>(h, 42, x);
            put<std::int16_t>(h, 44, y);
            put<std::int16_t>(h, 46, z);
        };
    };
    const std::string negative = handMade<u8>("neg.nii", 2, {}, dims(4, -2, 3));
    EXPECT_EQ(headerFailure(negative), "negative size (4,-2,3): " + negative + "\n\tio/ionii:455");
    EXPECT_EQ(readFailure<u8>(negative), "negative size (4,-2,3): " + negative + "\n\tio/ionii:455");

    // 2^31 or more voxels, or more than 2^32 - 1 bytes of the file's own type.
    const std::string voxels = handMade<u8>("big8.nii", 2, {}, dims(32767, 32767, 3));
    EXPECT_EQ(readFailure<u8>(voxels), "volume too large (32767,32767,3): " + voxels + "\n\tio/ionii:457");
    const std::string bytes = handMade<float>("big32.nii.gz", 16, {}, dims(1024, 1024, 1024));
    EXPECT_EQ(headerFailure(bytes), "volume too large (1024,1024,1024): " + bytes + "\n\tio/ionii:457");

    // The file's type fits, the requested one does not: refused before the buffer is made.
    // (Compressed: a plain file that short is refused before, for its missing voxels.)
    const std::string wide = handMade<u8>("wide.nii.gz", 2, {}, dims(1024, 1024, 600));
    EXPECT_EQ(readFailure<double>(wide), "volume too large (1024,1024,600): " + wide + "\n\tio/ionii:270");
    // The largest float volume that fits reads its header.
    const std::string fits = handMade<float>("fits.nii", 16, {}, dims(1024, 1024, 1023));
    EXPECT_EQ(headerFailure(fits), "(nothing thrown)");
}

TEST_F(NiftiFiles, VoxelOffsetOutsideTheFileIsRefused) {
    for (const std::string name : {"far.nii", "far.nii.gz"}) {
        const std::string file =
            handMade<u8>(name, 2, {1, 2, 3, 4}, [](Bytes& h) { put<float>(h, 108, 1000.0f); });
        const std::string expected = "vox_offset (1000) outside the file: " + file + "\n\tio/ionii:459";
        EXPECT_EQ(readFailure<u8>(file), expected);
        EXPECT_EQ(readFailure<float>(file), expected);
        // The header alone reads: the offset is only a promise about the voxels.
        EXPECT_EQ(headerFailure(file), "(nothing thrown)");
    }
    // Even an empty volume may not point past the end.
    const std::string empty = handMade<u8>("emptyfar.nii", 2, {}, [](Bytes& h) { put<float>(h, 108, 353.0f); });
    EXPECT_EQ(readFailure<u8>(empty), "vox_offset (353) outside the file: " + empty + "\n\tio/ionii:459");
    const std::string negative = handMade<u8>("negoff.nii", 2, {1}, [](Bytes& h) { put<float>(h, 108, -8.0f); });
    // A negative offset can never be right, so the header reader refuses it even when no voxels
    // are asked for, unlike an offset past the end.
    EXPECT_EQ(headerFailure(negative), "vox_offset (-8) outside the file: " + negative + "\n\tio/ionii:459");
}

TEST_F(NiftiFiles, VoxelsPastTwoGigabytesAreRead) {
    // A sparse plain file whose voxels start past 2^31, which a 32-bit long cannot seek to (Windows,
    // 32-bit Linux) and a 32-bit build without 64-bit file offsets cannot even open.
    const std::uint64_t offset = 2147483904u;  // 2^31 + 256, exactly a float
    const std::vector<u8> voxels = {7, 1, 255, 3};
    const std::string name =
        handMade<u8>("far.nii", 2, voxels, [&](Bytes& h) { put<float>(h, 108, float(offset)); });
    // "r+b" keeps the header that handMade wrote. Writing after a seek past the end extends the
    // file and leaves a gap that a file system with sparse files does not store.
    std::FILE* f = std::fopen(name.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(Quor::IO::seekTo(f, offset));
    ASSERT_EQ(std::fwrite(voxels.data(), 1, voxels.size(), f), voxels.size());
    ASSERT_EQ(std::fclose(f), 0);

    u8* data = nullptr;
    unsigned size[3];
    float spacing[3];
    Nifti::read<u8>(name.c_str(), data, size, spacing);
    EXPECT_EQ(std::vector<u8>(data, data + 4), voxels);
    delete[] data;
    fs::remove(name);
}

TEST_F(NiftiFiles, ShortVoxelDataIsReported) {
    const std::vector<float> voxels = sampleVoxels<float>(400);  // compresses poorly: the cut
    const unsigned size[3] = {20, 20, 1};                        // lands among the voxels
    const float spacing[3] = {1, 1, 1};
    Nifti::write<float>(path("full.nii").c_str(), voxels.data(), size, spacing);
    Nifti::write<float>(path("full.nii.gz").c_str(), voxels.data(), size, spacing);

    // A plain file missing its last byte: its size is known, so it is refused before anything is
    // allocated, also when its header announces gigabytes.
    Bytes plain = readBytes(path("full.nii"));
    plain.pop_back();
    writeBytes(path("short.nii"), plain);
    Bytes huge = plain;
    // The announced volume is the largest float one that passes the size limits, about 4.3e9
    // bytes. So the refusal must come from comparing with the file's real length, and from before
    // the array is made, as readFailure verifies.
    put<std::int16_t>(huge, 42, 1024);
    put<std::int16_t>(huge, 44, 1024);
    put<std::int16_t>(huge, 46, 1023);
    writeBytes(path("huge.nii"), huge);
    for (const std::string name : {"short.nii", "huge.nii"}) {
        const std::string expected = "voxel data too short: " + path(name) + "\n\tio/ionii:461";
        EXPECT_EQ(readFailure<float>(path(name)), expected);
        EXPECT_EQ(readFailure<u8>(path(name)), expected);
        EXPECT_EQ(headerFailure(path(name)), "(nothing thrown)") << "the header alone reads";
    }
    // The complete file passes the same check.
    float* whole = nullptr;
    unsigned got[3];
    float gotSpacing[3];
    Nifti::read<float>(path("full.nii").c_str(), whole, got, gotSpacing);
    EXPECT_EQ(std::memcmp(whole, voxels.data(), 1600), 0);
    delete[] whole;

    // A complete gzip stream that holds fewer voxels than announced.
    writeGz(path("fewer.nii.gz"), Bytes(plain.begin(), plain.end() - 40));
    // A gzip file cut in the middle of the voxel member.
    Bytes compressed = readBytes(path("full.nii.gz"));
    // Twelve bytes take away the 8-byte gzip trailer and the last four bytes of compressed data.
    compressed.resize(compressed.size() - 12);
    writeBytes(path("cut.nii.gz"), compressed);

    for (const std::string name : {"fewer.nii.gz", "cut.nii.gz"}) {
        float* data = nullptr;
        EXPECT_EQ(raised([&] { Nifti::read<float>(path(name).c_str(), data, got, gotSpacing); }),
                  "voxel data too short: " + path(name) + "\n\tio/ionii:296");
        // The new array is already the caller's when the voxel read fails.
        EXPECT_NE(data, nullptr) << name;
        delete[] data;
        // A converting read fails the same way, releasing its scratch buffer.
        u8* bytes = nullptr;
        EXPECT_EQ(raised([&] { Nifti::read<u8>(path(name).c_str(), bytes, got, gotSpacing); }),
                  "voxel data too short: " + path(name) + "\n\tio/ionii:296");
        delete[] bytes;
    }
}

TEST_F(NiftiFiles, DamageInTheHeaderIsCorruptData) {
    // Reported like damage in the voxels, not read as an empty header ("format (0) not supported").
    const unsigned size[3] = {2, 3, 4};
    const float spacing[3] = {1, 1, 1};
    const std::vector<u8> voxels(24, 9);
    const std::string good = path("good.nii.gz"), name = path("damaged.nii.gz");
    Nifti::write<u8>(good.c_str(), voxels.data(), size, spacing);
    const Bytes raw = readBytes(good);
    // Where the header member ends: inflate it alone.
    auto headerMemberEnd = [](const Bytes& file) {
        z_stream z{};
        // Adding 16 to the window bits makes zlib expect a gzip wrapper. Inflating stops at the
        // end of the first member, so total_in is its full length with wrapper and trailer. The
        // 1024 bytes of output are ample for a header, which lets a single call with Z_FINISH
        // complete.
        EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
        Bytes out(1024);
        z.next_in = const_cast<Bytef*>(file.data());
        z.avail_in = static_cast<uInt>(file.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
        const std::size_t end = z.total_in;
        inflateEnd(&z);
        return end;
    };
    const std::size_t end = headerMemberEnd(raw);

    auto expectCorrupt = [&](const Bytes& file, const std::string& reason) {
        writeBytes(name, file);
        const std::string expected = "corrupt data: " + name + " (" + reason + ")\n\tio/ionii:430";
        EXPECT_EQ(headerFailure(name), expected) << reason;
        EXPECT_EQ(readFailure<u8>(name), expected) << reason;
        EXPECT_EQ(readFailure<float>(name), expected) << reason;
    };
    Bytes crc = raw;
    // A gzip member ends with four bytes of checksum and then four bytes of length, so end - 8
    // hits the first and end - 4 the second. The inflated header is still right in both cases, and
    // only the trailer tells of the damage.
    crc[end - 8] ^= 0x5a;  // the header member's checksum
    expectCorrupt(crc, "incorrect data check");
    Bytes length = raw;
    length[end - 4] ^= 0x01;  // its length
    expectCorrupt(length, "incorrect length check");
    // One member holding the whole small file (another writer's), its checksum damaged.
    writeGz(name, inflateFile(good));
    Bytes single = readBytes(name);
    // With a single member the trailer sits at the end of the file, so the damage lies behind the
    // voxels. It is still reported from the header's raise site, for a header read as well.
    single[single.size() - 8] ^= 0x5a;
    expectCorrupt(single, "incorrect data check");

    // Damage early in the voxels, which the header reader meets when it checks that vox_offset lies
    // inside the file: corrupt data too, not "vox_offset (352) outside the file".
    std::vector<float> many(64 * 64 * 16);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<float>((i * 7919) % 1000);
    const unsigned large[3] = {64, 64, 16};
    Nifti::write<float>(good.c_str(), many.data(), large, spacing);
    Bytes early = readBytes(good);
    // Forty bytes into the second member lies beyond its 10-byte gzip header, in the compressed
    // data. What zlib says about it depends on the bytes hit, so the checks below compare the
    // start and the end of the message and leave the reason open.
    early[headerMemberEnd(early) + 40] ^= 0x5a;
    writeBytes(name, early);
    for (const std::string& message : {readFailure<float>(name), readFailure<u8>(name)}) {
        EXPECT_EQ(message.rfind("corrupt data: " + name + " (", 0), 0u) << message;
        // Fifteen characters: the closing bracket, the line break, the tab and the twelve of
        // "io/ionii:430".
        EXPECT_EQ(message.substr(message.size() - 15), ")\n\tio/ionii:430") << message;
    }
}

TEST_F(NiftiFiles, DamagedCompressedVoxelsAreNeverReturnedAsGood) {
    // Every single damaged byte near the end of the voxel member is an error: a damaged checksum,
    // and damaged deflate data, some of which still yields every voxel (wrong) when read exactly.
    std::vector<float> voxels(64 * 64 * 16);
    for (std::size_t i = 0; i < voxels.size(); ++i) voxels[i] = static_cast<float>((i * 7919) % 1000);
    const unsigned size[3] = {64, 64, 16};
    const float spacing[3] = {1, 1, 1};
    const std::string good = path("good.nii.gz"), name = path("damaged.nii.gz");
    Nifti::write<float>(good.c_str(), voxels.data(), size, spacing);
    const Bytes raw = readBytes(good);
    // Counting starts at 8, the first byte of the checksum; from 9 on the bytes belong to the
    // compressed data. Each round changes one byte of a fresh copy of the good file.
    for (std::size_t fromEnd = 8; fromEnd < 60; ++fromEnd) {
        Bytes damaged = raw;
        damaged[damaged.size() - fromEnd] ^= 0x5a;
        writeBytes(name, damaged);
        float* data = nullptr;
        unsigned got[3];
        float gotSpacing[3];
        const std::string message = raised([&] { Nifti::read<float>(name.c_str(), data, got, gotSpacing); });
        // The array may or may not have been made, depending on where the read failed; delete[]
        // accepts a null pointer, so both cases end here.
        delete[] data;
        // Damaged data can show as an invalid code, as a stream that ends too early or one that
        // wants more input than there is, hence three accepted messages. For the checksum byte the
        // result is certain and is compared in full.
        const bool reported = message.rfind("corrupt data: " + name + " (", 0) == 0 ||
                              message.rfind("close: " + name + " (error -5)", 0) == 0 ||
                              message.rfind("voxel data too short: " + name, 0) == 0;
        EXPECT_TRUE(reported) << fromEnd << " bytes from the end: " << message;
        if (fromEnd == 8) {
            EXPECT_EQ(message, "corrupt data: " + name + " (incorrect data check)\n\tio/ionii:298");
        }
    }
    // Bytes after the last member are not part of the stream, and the good file reads back whole.
    Bytes tail = raw;
    tail.insert(tail.end(), {'t', 'a', 'i', 'l'});
    writeBytes(name, tail);
    float* data = nullptr;
    unsigned got[3];
    float gotSpacing[3];
    EXPECT_EQ(raised([&] { Nifti::read<float>(name.c_str(), data, got, gotSpacing); }), "(nothing thrown)");
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(std::equal(voxels.begin(), voxels.end(), data));
    delete[] data;
}

TEST_F(NiftiFiles, NoVoxelsIntoNoBufferStillReachTheChecksum) {
    // An empty volume comes with no buffer at all (the hosts give none for an empty array). The
    // read still runs on to the gzip trailer, copying nothing: the bytes behind the offset are
    // dropped, and damage to them is reported.
    const std::string name = handMade<unsigned char>("empty.nii.gz", 2, {1, 2, 3});
    // readVoxels is called directly with offset 352, a null buffer and a count of 0, although
    // three voxel bytes follow. A shortcut that returned at once for a count of 0 would pass this
    // line but fail the damaged case below.
    EXPECT_EQ(raised([&] { Nifti::readVoxels<unsigned char>(name.c_str(), 352, nullptr, 0); }),
              "(nothing thrown)");
    Bytes damaged = readBytes(name);
    damaged[damaged.size() - 8] ^= 0x5a;
    writeBytes(name, damaged);
    EXPECT_EQ(raised([&] { Nifti::readVoxels<unsigned char>(name.c_str(), 352, nullptr, 0); }),
              "corrupt data: " + name + " (incorrect data check)\n\tio/ionii:298");
}

// ---- write failures ------------------------------------------------------------------------------

TEST_F(NiftiFiles, WriteRefusesVolumesTheHeaderCannotHold) {
    const float spacing[3] = {1, 1, 1};
    const u8 voxel = 0;
    const std::string file = path("w.nii");
    // The extents are stored as signed 16-bit numbers, so 32767 is the largest; 32768 would read
    // back as -32768. The limits on the whole volume are the same as for reading, so the writer
    // makes no file that the reader refuses for its size.
    const unsigned wide[3] = {32768, 1, 1};
    EXPECT_EQ(raised([&] { Nifti::write<u8>(file.c_str(), &voxel, wide, spacing); }),
              "size (32768,1,1) above 32767: " + file + "\n\tio/ionii:474");
    const unsigned tall[3] = {1, 2, 40000};
    EXPECT_EQ(raised([&] { Nifti::writeHeader<float>(file.c_str(), tall, spacing); }),
              "size (1,2,40000) above 32767: " + file + "\n\tio/ionii:474");
    const unsigned many[3] = {32767, 32767, 3};
    EXPECT_EQ(raised([&] { Nifti::write<u8>(file.c_str(), &voxel, many, spacing); }),
              "volume too large (32767,32767,3): " + file + "\n\tio/ionii:476");
    const unsigned bytes[3] = {1024, 1024, 1024};
    // One voxel, or here none, is enough as source, because the refusal comes before the data is
    // touched.
    EXPECT_EQ(raised([&] { Nifti::write<float>(file.c_str(), nullptr, bytes, spacing); }),
              "volume too large (1024,1024,1024): " + file + "\n\tio/ionii:476");
    EXPECT_FALSE(fs::exists(file)) << "refused before the file is touched";
}

TEST_F(NiftiFiles, DirectoryIsAnOpenError) {
    // A directory opens for reading, and then read as an empty file ("format (0) not supported").
    const unsigned size[3] = {1, 1, 1};
    const float spacing[3] = {1, 1, 1};
    const u8 voxel = 0;
    for (const std::string name : {"dir.nii", "dir.nii.gz"}) {
        const std::string dir = path(name);
        ASSERT_TRUE(fs::create_directory(dir));
        // Reading a header and reading voxels of either type end at the same check, and both
        // writers share another. Plain and compressed names give the same text, so the check comes
        // before the two ways of opening part.
        EXPECT_EQ(headerFailure(dir), "open: " + dir + " (is a directory)\n\tio/ionii:421");
        EXPECT_EQ(readFailure<u8>(dir), "open: " + dir + " (is a directory)\n\tio/ionii:421");
        EXPECT_EQ(raised([&] { Nifti::write<u8>(dir.c_str(), &voxel, size, spacing); }),
                  "open: " + dir + " (is a directory)\n\tio/ionii:479");
        EXPECT_EQ(raised([&] { Nifti::writeHeader<float>(dir.c_str(), size, spacing); }),
                  "open: " + dir + " (is a directory)\n\tio/ionii:479");
    }
}

TEST_F(NiftiFiles, WriteOpenFailures) {
    const unsigned size[3] = {1, 1, 1};
    const float spacing[3] = {1, 1, 1};
    const u8 voxel = 0;
    // The folder "nodir" does not exist and the writer does not create it, so the open itself
    // fails. As in reading, the compressed message names the file and the plain one does not.
    const std::string plain = path("nodir/w.nii"), gz = path("nodir/w.nii.gz");
    EXPECT_EQ(raised([&] { Nifti::write<u8>(plain.c_str(), &voxel, size, spacing); }), "open\n\tio/ionii:493");
    EXPECT_EQ(raised([&] { Nifti::write<u8>(gz.c_str(), &voxel, size, spacing); }),
              "open: " + gz + "\n\tio/ionii:481");
    EXPECT_EQ(raised([&] { Nifti::write<u8>("nodot", &voxel, size, spacing); }),
              "Could not find extension: nodot\n\tio/filename:67");
}

TEST_F(NiftiFiles, FullDiskIsReportedWhenTheFileCloses) {
    if (!quortest::haveFullDevice()) GTEST_SKIP() << "no " << quortest::kFullDevice << " on this system";
    const unsigned size[3] = {2, 3, 4};
    const float spacing[3] = {1, 1, 1};
    const std::vector<u8> voxels(24, 3);
    const std::string plain = path("full.nii"), gz = path("full.nii.gz");
    // The links give the device a name with the right extension, which the writer needs to choose
    // between plain and compressed output.
    fs::create_symlink(quortest::kFullDevice, plain);
    fs::create_symlink(quortest::kFullDevice, gz);
    // The 376 bytes fit into the stream's buffer, so the writes appear to succeed and the device
    // refuses the data only when closing flushes it. Ignoring the result of the close would lose
    // this error.
    EXPECT_EQ(raised([&] { Nifti::write<u8>(plain.c_str(), voxels.data(), size, spacing); }),
              "close: " + plain + " (error -1)\n\tio/ionii:350");
    EXPECT_EQ(raised([&] { Nifti::write<u8>(gz.c_str(), voxels.data(), size, spacing); }),
              "close: " + gz + " (error -1)\n\tio/ionii:486");
}

// Runs `action` with files limited to `limit` bytes; writes beyond it fail (EFBIG) as on a full disk.
std::string withFileSizeLimit(std::uint64_t limit, const std::function<void()>& action) {
    // The limit lasts as long as this object, so raised must run the action before the function
    // returns. The object needs a name: a temporary would be gone at the end of its own statement.
    const quortest::FileSizeLimit limited(limit);
    return raised(action);
}

TEST_F(NiftiFiles, DiskFullAfterTheHeaderIsReported) {
    if (!quortest::kCanLimitFileSize) GTEST_SKIP() << "no file-size limit on this system";
    // 64 * 64 * 4 = 16384 voxel bytes are four times the limit of 4096, while the header fits well
    // below it. So the failure falls among the voxels, unlike on the full device, where not even
    // the header can be stored.
    const unsigned size[3] = {64, 64, 4};
    const float spacing[3] = {1, 1, 1};
    std::vector<u8> voxels(64 * 64 * 4);
    std::uint32_t state = 12345;  // incompressible bytes, so that the gzip member outgrows the limit
    // The state wraps modulo 2^32 and gives one byte from its top bits, which vary more than the
    // low ones. The fixed start value makes the same bytes in each run.
    for (u8& v : voxels) v = static_cast<u8>((state = state * 1664525u + 1013904223u) >> 24);
    const std::string plain = path("limit.nii"), gz = path("limit.nii.gz");
    // A large write that fails leaves nothing buffered, so the stream itself closes cleanly.
    EXPECT_EQ(withFileSizeLimit(4096, [&] { Nifti::write<u8>(plain.c_str(), voxels.data(), size, spacing); }),
              "write: " + plain + "\n\tio/ionii:354");
    // zlib reports the compressed stream's failure at the close (1.2.13 as released) or at the write
    // that met it (Debian 12's security update of 1.2.13): either raise site of a failed write.
    const std::string compressed =
        withFileSizeLimit(4096, [&] { Nifti::write<u8>(gz.c_str(), voxels.data(), size, spacing); });
    EXPECT_TRUE(compressed == "close: " + gz + " (error -1)\n\tio/ionii:335" ||
                compressed == "write: " + gz + "\n\tio/ionii:354")
        << compressed;
}

}  // namespace
