// What the NIfTI-1 and INR units share: the store of a converted value, the rescaling, the numbering
// of each format's element types and the gz file that closes on every way out; and what the INR
// paths share, the one conversion between the hosts' planar layout and the file's.
#include "pixel.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "file_helpers.hpp"
#include "gzfile.hpp"
#include "ioinr.hpp"
#include "ionii.hpp"

namespace {

namespace pixel = Quor::IO::pixel;
namespace Nifti = Quor::IO::Nifti;
using Quor::IO::GzFile;
using Quor::IO::Inr;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One value stored into every integer type: cut toward zero, then the low bits of the 32-bit result
// (64-bit for unsigned int); what the intermediate integer cannot hold becomes its most negative value.
struct StoreCase {
    double value;
    unsigned char u8;
    signed char s8;
    unsigned short u16;
    short s16;
    int s32;
    unsigned int u32;
};

TEST(PixelStore, IntegersKeepTheLowBitsOfTheValueCutTowardZero) {
    const StoreCase cases[] = {
        {0.0, 0, 0, 0, 0, 0, 0u},
        {3.99, 3, 3, 3, 3, 3, 3u},
        {-3.99, 253, -3, 65533, -3, -3, 4294967293u},
        {-0.5, 0, 0, 0, 0, 0, 0u},
        {255.5, 255, -1, 255, 255, 255, 255u},
        {256.0, 0, 0, 256, 256, 256, 256u},
        {65537.9, 1, 1, 1, 1, 65537, 65537u},
        {2147483647.9, 255, -1, 65535, -1, INT_MAX, 2147483647u},
        {-2147483648.9, 0, 0, 0, 0, INT_MIN, 2147483648u},
        // beyond 32 bits: INT_MIN, whose low bits are zero, but unsigned int cuts in 64 bits
        {2147483648.0, 0, 0, 0, 0, INT_MIN, 2147483648u},
        {4294967301.0, 0, 0, 0, 0, INT_MIN, 5u},
        {-2147483649.0, 0, 0, 0, 0, INT_MIN, 2147483647u},
        {1e20, 0, 0, 0, 0, INT_MIN, 0u},
        {-HUGE_VAL, 0, 0, 0, 0, INT_MIN, 0u},
        {kNaN, 0, 0, 0, 0, INT_MIN, 0u},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(pixel::store<unsigned char>(c.value), c.u8);
        EXPECT_EQ(pixel::store<signed char>(c.value), c.s8);
        EXPECT_EQ(pixel::store<unsigned short>(c.value), c.u16);
        EXPECT_EQ(pixel::store<short>(c.value), c.s16);
        EXPECT_EQ(pixel::store<int>(c.value), c.s32);
        EXPECT_EQ(pixel::store<unsigned int>(c.value), c.u32);
        // A float argument that holds the value exactly is cut the same way.
        const float narrow = static_cast<float>(c.value);
        if (static_cast<double>(narrow) == c.value) {
            EXPECT_EQ(pixel::store<int>(narrow), c.s32);
        }
    }
}

TEST(PixelStore, FloatsRoundToNearestOrWidenExactly) {
    EXPECT_EQ(pixel::store<float>(0.1), 0.1f);
    EXPECT_EQ(pixel::store<float>(16777217.0), 16777216.0f);
    EXPECT_EQ(pixel::store<float>(1e300), HUGE_VALF);
    EXPECT_EQ(pixel::store<double>(0.1f), static_cast<double>(0.1f));
    EXPECT_TRUE(std::isnan(pixel::store<float>(kNaN)));
    EXPECT_TRUE(std::signbit(pixel::store<double>(-0.0f)));
}

// The product is formed in single precision, in double for double values, before it is stored.
TEST(PixelRescale, TheProductHasThePrecisionOfItsValue) {
    EXPECT_EQ(pixel::rescale<double>(1.0 + std::ldexp(1.0, -40), 1.0f), 1.0 + std::ldexp(1.0, -40));
    EXPECT_EQ(pixel::rescale<double>(1.0f + std::ldexp(1.0f, -20), 1.0f), 1.0 + std::ldexp(1.0, -20));
    EXPECT_EQ(pixel::rescale<double>(16777217, 1.0f), 16777216.0);
    EXPECT_EQ(pixel::rescale<unsigned char>(7, 0.5f), 3);
    EXPECT_EQ(pixel::rescale<unsigned char>(-7, 0.5f), 253);
    EXPECT_EQ(pixel::rescale<short>(1e10, 1.0f), 0);  // INT_MIN's low bits
}

TEST(PixelRescale, TheLoopsConvertEveryValueInOrder) {
    const unsigned short in[] = {0, 1, 200, 65535};
    unsigned char halved[4] = {9, 9, 9, 9}, stored[4] = {9, 9, 9, 9};
    pixel::rescaleAll(in, 4, halved, 0.5f);
    pixel::storeAll(in, 4, stored);
    const unsigned char wantHalved[4] = {0, 0, 100, 255}, wantStored[4] = {0, 1, 200, 255};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(halved[i], wantHalved[i]) << i;
        EXPECT_EQ(stored[i], wantStored[i]) << i;
    }
    stored[0] = 9;
    pixel::storeAll(in, 0, stored);  // no value: nothing written
    EXPECT_EQ(stored[0], 9);
}

TEST(PixelScale, TheFormatsAgreeOnTheTypesTheyShare) {
    EXPECT_EQ(Nifti::Caster<unsigned char>::max, Inr::Caster<unsigned char>::max);
    EXPECT_EQ(Nifti::Caster<unsigned short>::max, Inr::Caster<unsigned short>::max);
    EXPECT_EQ(Nifti::Caster<float>::max, Inr::Caster<float>::max);
    EXPECT_EQ(Nifti::Caster<double>::max, Inr::Caster<double>::max);
    // The INR integers of 32 bits are rescaled as the 16-bit ones; the signed by their own maximum.
    EXPECT_EQ(Inr::Caster<unsigned int>::max, 65535.0f);
    EXPECT_EQ(Inr::Caster<int>::max, 65535.0f);
    EXPECT_EQ(Inr::Caster<signed char>::max, 127.0f);
    EXPECT_EQ(Inr::Caster<short>::max, 32767.0f);
}

// Every value of a format names one element type, whose Caster gives the value back; the values
// around them name none and call nothing.
template <class Types, template <class> class Caster>
void expectNumbering(int count) {
    ASSERT_EQ(Types::size, count);
    for (int value = -1; value <= count; ++value) {
        int calls = 0, back = -2;
        const bool known = Types::visit(value, [&](auto* tag) {
            using T = std::remove_pointer_t<decltype(tag)>;
            ++calls;
            back = static_cast<int>(Caster<T>::type);
            EXPECT_EQ(Types::template indexOf<T>(), value);
        });
        const bool inside = value >= 0 && value < count;
        EXPECT_EQ(known, inside) << value;
        EXPECT_EQ(calls, inside ? 1 : 0) << value;
        if (inside) {
            EXPECT_EQ(back, value);
        }
    }
    EXPECT_EQ(Types::template indexOf<long double>(), -1);
}

TEST(PixelTypes, EachValueNamesOneElementType) {
    expectNumbering<Nifti::ElementTypes, Nifti::Caster>(4);
    expectNumbering<Inr::ElementTypes, Inr::Caster>(8);
    EXPECT_EQ(Nifti::ElementTypes::indexOf<int>(), -1);  // NIfTI-1 reads no signed integers
    EXPECT_EQ(Inr::ElementTypes::indexOf<int>(), Inr::INT);
}

class GzFileTest : public quortest::ScratchFolder {
protected:
    GzFileTest() : ScratchFolder("quor_gzfile_") {}

    // The bytes of a gzip file and whether zlib read it to a clean end.
    static std::vector<char> inflate(const std::string& name, bool& clean) {
        return quortest::inflateFile<std::vector<char>>(name, &clean);
    }
};

TEST_F(GzFileTest, AFileLeftOpenIsClosedWhole) {
    const std::string name = path("left.gz");
    const std::string text(100000, 'q');
    {
        GzFile file(name.c_str(), "wb");
        ASSERT_TRUE(file.isOpen());
        ASSERT_EQ(gzwrite(file.get(), text.data(), static_cast<unsigned>(text.size())), int(text.size()));
    }  // no close(): the destructor flushes and writes the trailer
    bool clean = false;
    const std::vector<char> back = inflate(name, clean);
    EXPECT_TRUE(clean);
    EXPECT_EQ(std::string(back.begin(), back.end()), text);
}

TEST_F(GzFileTest, CloseReportsWhatGzcloseSays) {
    const std::string name = path("cut.gz");
    {
        GzFile file(name.c_str(), "wb");
        ASSERT_TRUE(file.isOpen());
        const std::string text(5000, 'x');
        gzwrite(file.get(), text.data(), static_cast<unsigned>(text.size()));
        EXPECT_EQ(file.close(), Z_OK);
        EXPECT_EQ(file.get(), nullptr);  // closed once: the destructor leaves it
    }
    std::filesystem::resize_file(name, std::filesystem::file_size(name) - 4);  // the trailer's length
    GzFile file(name.c_str(), "rb");
    ASSERT_TRUE(file.isOpen());
    char buffer[8192];
    while (gzread(file.get(), buffer, sizeof buffer) > 0) {
    }
    EXPECT_NE(file.close(), Z_OK);  // the stream ends short of its trailer
}

TEST_F(GzFileTest, AMissingFileDoesNotOpen) {
    GzFile file(path("missing.gz").c_str(), "rb");
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.get(), nullptr);
}

// Each INR file is read twice: compressed, as this library writes it (inflated by libdeflate where the
// build has it), and as a plain copy, which zlib streams in pieces.
class InrPlanarTest : public GzFileTest {
protected:
    // The plain copy of a compressed file.
    std::string plainCopy(const std::string& name, const char* copy) {
        bool clean = false;
        const std::vector<char> bytes = inflate(name, clean);
        EXPECT_TRUE(clean) << name;
        const std::string plain = path(copy);
        quortest::writeBytes(plain, bytes);
        return plain;
    }

    template <class T>
    static void readPlanar(const std::string& name, double* out, std::size_t nvoxels, unsigned ncomponents) {
        unsigned ndims = 0, components = 0, size[3] = {0, 0, 0};
        float spacing[3] = {0, 0, 0};
        Inr::PixelType type = Inr::UNKNOWN;
        Inr::Storage storage;
        Inr::readHeader(name.c_str(), ndims, components, type, size, spacing, &storage);
        Inr::readPlanar<T>(name.c_str(), out, nvoxels, ncomponents, storage);
    }

    static constexpr float kSpacing[3] = {1.0f, 1.0f, 1.0f};
};

// A header without VDIM leaves a reader's component count at 0; there is no value to place then.
TEST_F(InrPlanarTest, AFieldOfNoComponentReadsNothingOnEveryPath) {
    const unsigned size[3] = {2, 3, 2};
    const float noFloat[1] = {0.0f};
    const double noDouble[1] = {0.0};
    Inr::write<float>(path("f.inr.gz").c_str(), noFloat, 3, 0, size, kSpacing);
    Inr::write<double>(path("d.inr.gz").c_str(), noDouble, 3, 0, size, kSpacing);
    const std::string files[4] = {path("f.inr.gz"), plainCopy(path("f.inr.gz"), "f.inr"), path("d.inr.gz"),
                                  plainCopy(path("d.inr.gz"), "d.inr")};
    for (int i = 0; i < 4; ++i) {
        std::vector<double> out(12, -1.0);
        if (i < 2) readPlanar<float>(files[i], out.data(), 12, 0);
        else readPlanar<double>(files[i], out.data(), 12, 0);
        EXPECT_EQ(out, std::vector<double>(12, -1.0)) << files[i];
    }
}

// The writer takes the host's values of any class and converts each once: the file is the one that
// their doubles give, and it reads back into the planar layout on both paths.
TEST_F(InrPlanarTest, ValuesOfAnyClassWriteTheFileOfTheirDoubles) {
    const unsigned size[3] = {3, 2, 2};
    const std::size_t nvoxels = 12;
    for (unsigned ncomponents : {1u, 3u}) {
        std::vector<short> values(nvoxels * ncomponents);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<short>(37 * int(i) - 200);
        const std::vector<double> doubles(values.begin(), values.end());
        Inr::writePlanar<float>(path("s.inr.gz").c_str(), values.data(), ncomponents, size, kSpacing);
        Inr::writePlanar<float>(path("d.inr.gz").c_str(), doubles.data(), ncomponents, size, kSpacing);
        bool clean = false;
        EXPECT_EQ(inflate(path("s.inr.gz"), clean), inflate(path("d.inr.gz"), clean)) << ncomponents;
        for (const std::string& name : {path("s.inr.gz"), plainCopy(path("s.inr.gz"), "s.inr")}) {
            std::vector<double> back(values.size(), -1.0);
            readPlanar<float>(name, back.data(), nvoxels, ncomponents);
            EXPECT_EQ(back, doubles) << name << " " << ncomponents;
        }
    }
}

}  // namespace
