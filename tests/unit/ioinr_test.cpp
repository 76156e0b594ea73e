/*
 * Writes, reads and damages small image files in a scratch folder and compares the outcome byte
 * for byte with worked expectations. Input comes either from the writer under test or from
 * hand-made text headers followed by raw voxel bytes, so reader and writer are also checked apart
 * from each other. Results pass through a few shared helpers: a geometry record prefilled with
 * marker values, a byte view of vectors, and a wrapper that turns a thrown error into its text.
 * Expected messages include the source position of the raise site, so they have to change together
 * with the reader and writer code. The tests share no files or state, but within a loop the same
 * file name is often overwritten.
 */
#include "ioinr.hpp"
#include "file_helpers.hpp"
#include "fileseek.hpp"
#include "low_memory.hpp"
#include "platform.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

using Quor::IO::Inr;

namespace {

class InrTest : public quortest::ScratchFolder {
protected:
    InrTest() : ScratchFolder("ioinr_") {}
};

// The files of these suites hold text headers: their bytes go in strings.
using Text = std::string;
using quortest::gzipMember;

// Text serves as a plain byte container here: std::string keeps embedded zero bytes, so header
// text and raw voxel bytes can be joined with + and written in one go.
void writeFile(const std::string& name, const Text& bytes) { quortest::writeBytes(name, bytes); }
Text readFile(const std::string& name) { return quortest::readBytes<Text>(name); }
void gzipFile(const std::string& name, const Text& bytes) { quortest::writeGz(name, bytes); }
Text inflateFile(const std::string& name) { return quortest::inflateFile<Text>(name); }

// The error_code overload reports a failed lookup as false instead of throwing, so a check for an
// absent file cannot end the test with an exception.
bool exists(const std::string& name) {
    std::error_code error;
    return std::filesystem::exists(name, error);
}

// The raw bytes in host order, used both to build voxel data for files and to compare buffers.
// Comparing these strings is stricter than comparing values: a NaN equals itself if its bits
// match, and -0.0 differs from 0.0.
template <class T>
std::string bytesOf(const std::vector<T>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// Runs f and returns the complete text of the Error it throws, location included. Other
// exceptions, such as std::bad_alloc, pass through to the caller. A run without an error yields a
// fixed text, so a missing error shows up as an ordinary string mismatch.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.message;
    }
    return "(no error)";
}

// The odd starting values are markers. Whatever readHeader leaves untouched still holds them
// afterwards, so a test can tell "kept from the caller" (77 components, extent 13, spacing -3)
// from "set to zero".
struct Geometry {
    unsigned ndims = 99, ncomponents = 77, size[3] = {11, 12, 13};
    float spacing[3] = {-1, -2, -3};
    Inr::PixelType type = Inr::DOUBLE;
};

// Starts from a fresh Geometry on each call, so nothing from an earlier header can be mistaken for
// a value read from this one.
Geometry readHeaderOf(const std::string& name) {
    Geometry g;
    Inr::readHeader(name.c_str(), g.ndims, g.ncomponents, g.type, g.size, g.spacing);
    return g;
}

const unsigned kSize222[3] = {2, 2, 2};
const float kUnit3[3] = {1, 1, 1};

// ---------------------------------------------------------------------------------------------------
// Writing the header.

TEST_F(InrTest, HeaderOfTheDocumentedExampleByteByByte) {
    const std::string name = path("example.inr.gz");
    const unsigned size[3] = {256, 256, 128};
    const float spacing[3] = {1.0f, 1.0f, 2.5f};
    Inr::writeHeader<float>(name.c_str(), 3, 1, size, spacing);

    const std::string text = "#INRIMAGE-4#{\nXDIM=256\nYDIM=256\nZDIM=128\nVDIM=1\nTYPE=float\nPIXSIZE=32 bits\n"
                             "CPU=decm\nVX=1.000000\nVY=1.000000\nVZ=2.500000\n#GEOMETRY=CARTESIAN\n";
    // Checked first because the padding below is computed from 140: 140 bytes of lines plus 112
    // newlines reach 252, and the four bytes "##}\n" complete the 256-byte block.
    ASSERT_EQ(text.size(), 140u);
    const std::string expected = text + std::string(252 - 140, '\n') + "##}\n";
    const std::string raw = readFile(name);
    // Must stop the test on a shorter file, since the next two checks index the first two bytes,
    // the gzip signature 1f 8b.
    ASSERT_GE(raw.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1f) << "written gzip-compressed";
    EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x8b);
    EXPECT_EQ(inflateFile(name), expected);
}

TEST_F(InrTest, HeaderLinesFollowDimensionsAndType) {
    // The extents and spacings hold three entries for each case, so the rows show that only the
    // first ndims of them reach the header. With ndims = 0 the VDIM, TYPE and CPU lines remain.
    const unsigned size[3] = {7, 8, 9};
    const float spacing[3] = {0.5f, 0.25f, 3.0f};
    struct Case {
        unsigned ndims;
        std::string geometry, spacings;
    } cases[] = {
        {0, "", ""},
        {1, "XDIM=7\n", "VX=0.500000\n"},
        {2, "XDIM=7\nYDIM=8\n", "VX=0.500000\nVY=0.250000\n"},
        {3, "XDIM=7\nYDIM=8\nZDIM=9\n", "VX=0.500000\nVY=0.250000\nVZ=3.000000\n"},
    };
    for (const Case& c : cases) {
        // One name for the four rows: each writeHeader has to replace the previous file, because
        // appended blocks would make the inflated text longer than the 256 bytes expected.
        const std::string name = path("dims.inr.gz");
        Inr::writeHeader<double>(name.c_str(), c.ndims, 6, size, spacing);
        const std::string text = "#INRIMAGE-4#{\n" + c.geometry +
                                 "VDIM=6\nTYPE=float\nPIXSIZE=64 bits\nCPU=decm\n" + c.spacings +
                                 "#GEOMETRY=CARTESIAN\n";
        EXPECT_EQ(inflateFile(name), text + std::string(252 - text.size(), '\n') + "##}\n") << c.ndims;
    }
}

TEST_F(InrTest, HeaderTextsOfEveryElementType) {
    struct Case {
        // A function object per row, because the element type is a template argument of
        // writeHeader and cannot be picked at run time from a table.
        std::function<void(const char*)> write;
        const char* lines;
        Inr::PixelType type;
    } cases[] = {
        {[](const char* n) { Inr::writeHeader<unsigned char>(n, 3, 1, kSize222, kUnit3); },
         "TYPE=fixed\nPIXSIZE=8 bits\n", Inr::UCHAR},
        {[](const char* n) { Inr::writeHeader<unsigned short>(n, 3, 1, kSize222, kUnit3); },
         "TYPE=fixed\nPIXSIZE=16 bits\n", Inr::USHORT},
        {[](const char* n) { Inr::writeHeader<unsigned int>(n, 3, 1, kSize222, kUnit3); },
         "TYPE=fixed\nPIXSIZE=32 bits\n", Inr::UINT},
        {[](const char* n) { Inr::writeHeader<signed char>(n, 3, 1, kSize222, kUnit3); },
         "TYPE=signed fixed\nPIXSIZE=8 bits\n", Inr::CHAR},
        {[](const char* n) { Inr::writeHeader<short>(n, 3, 1, kSize222, kUnit3); },
         "TYPE=signed fixed\nPIXSIZE=16 bits\n", Inr::SHORT},
        {[](const char* n) { Inr::writeHeader<int>(n, 3, 1, kSize222, kUnit3); },
         "TYPE=signed fixed\nPIXSIZE=32 bits\n", Inr::INT},
        {[](const char* n) { Inr::writeHeader<float>(n, 3, 1, kSize222, kUnit3); },
         "TYPE=float\nPIXSIZE=32 bits\n", Inr::FLOAT},
        {[](const char* n) { Inr::writeHeader<double>(n, 3, 1, kSize222, kUnit3); },
         "TYPE=float\nPIXSIZE=64 bits\n", Inr::DOUBLE},
    };
    for (const Case& c : cases) {
        const std::string name = path("type.inr.gz");
        c.write(name.c_str());
        // The neighbouring VDIM and CPU lines are part of the search text, so the position of the
        // two type lines and the absence of anything between them are checked as well.
        EXPECT_NE(inflateFile(name).find(std::string("VDIM=1\n") + c.lines + "CPU=decm\n"), std::string::npos)
            << c.lines;
        // Closes the loop: the same TYPE and PIXSIZE pair has to map back to the enum value of the
        // element type it was written for.
        const Geometry g = readHeaderOf(name);
        EXPECT_EQ(g.type, c.type) << c.lines;
        EXPECT_EQ(g.ndims, 3u);
        EXPECT_EQ(g.ncomponents, 1u);
    }
}

TEST_F(InrTest, HeaderOfExactly252BytesAndOneByteMore) {
    // Spacings of 39 integer digits (and a sign) push lines 1 to 12 to the limit.
    const unsigned size[3] = {10, 10, 10};
    // The lines add up as 14 (magic) + 24 (three extents) + 7 + 11 + 16 + 9 (VDIM to CPU) + 50 +
    // 50 + 51 (spacings) + 20 (geometry) = 252. The single minus sign supplies the last byte.
    const float fits[3] = {3e38f, 3e38f, -3e38f};
    // A second minus sign makes it 253 bytes, one more than fits ahead of "##}\n".
    const float over[3] = {3e38f, -3e38f, -3e38f};
    char vx[64];
    std::snprintf(vx, sizeof vx, "VX=%f\n", 3e38);
    // The sums of this test rest on this length: "VX=" and the newline take 4 bytes, and 39
    // digits, the point and six decimals take 46.
    ASSERT_EQ(std::strlen(vx), 50u);

    const std::string full = path("full.inr.gz");
    Inr::writeHeader<float>(full.c_str(), 3, 1, size, fits);
    const std::string block = inflateFile(full);
    ASSERT_EQ(block.size(), 256u);
    // Byte 231 is the newline that ends the VZ line. From there 1 + 20 + 4 = 25 bytes reach the
    // end of the block, which leaves no room for a padding newline.
    EXPECT_EQ(block.substr(231, 25), "\n#GEOMETRY=CARTESIAN\n##}\n") << "no padding left between line 12 and ##}";

    // Refused before the file is touched: an existing file keeps its bytes.
    const std::string name = path("over.inr.gz");
    // Opening a file for writing would empty it, so the surviving contents prove that the length
    // check comes before the open.
    writeFile(name, "old contents");
    EXPECT_EQ(messageOf([&] { Inr::writeHeader<float>(name.c_str(), 3, 1, size, over); }),
              "header too long: " + name + " (the lines do not fit into 252 bytes)\n\tio/ioinr:381");
    EXPECT_EQ(readFile(name), "old contents");
    const std::string fresh = path("fresh.inr.gz");
    // As many values as the 10 x 10 x 10 volume needs. The write must fail on its header and leave
    // no file behind, not even an empty one.
    std::vector<float> none(1000, 0.0f);
    EXPECT_EQ(messageOf([&] { Inr::write<float>(fresh.c_str(), none.data(), 3, 1, size, over); }),
              "header too long: " + fresh + " (the lines do not fit into 252 bytes)\n\tio/ioinr:381");
    EXPECT_FALSE(exists(fresh));
}

TEST_F(InrTest, WrittenHeaderReadsBackWithTheSinglePrecisionSpacing) {
    const std::string name = path("back.inr.gz");
    const unsigned size[3] = {5, 6, 7};
    // The first and third spacing do not survive six decimals: 0.1234567 would come back as
    // 0.123457 and 1e-7 as 0. The exact comparison at the end therefore depends on the longer
    // notation.
    const float spacing[3] = {0.1234567f, 2.0f, 1e-7f};
    Inr::writeHeader<double>(name.c_str(), 3, 6, size, spacing);
    const Geometry g = readHeaderOf(name);
    EXPECT_EQ(g.ndims, 3u);
    EXPECT_EQ(g.ncomponents, 6u);
    EXPECT_EQ(g.type, Inr::DOUBLE);
    EXPECT_EQ(std::vector<unsigned>(g.size, g.size + 3), (std::vector<unsigned>{5, 6, 7}));
    EXPECT_EQ(std::vector<float>(g.spacing, g.spacing + 3), std::vector<float>(spacing, spacing + 3));
}

TEST_F(InrTest, SpacingKeepsSixDecimalsWhereTheyHoldTheValue) {
    // Six decimals where they read back as the float; else the fewest digits that do ("%f" wrote
    // 4e-7 as 0.000000, a spacing of 0, and 0.1234567 as 0.123457).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        // The switch depends on whether the text reads back as the same float. 123456.79f is
        // really 123456.7890625, and its six-decimal text still finds it; 0.0001234f would become
        // 0.000123, a different float, so it gets the short form.
        const char* text;
    } cases[] = {
        {1.0f, "1.000000"},
        {2.5f, "2.500000"},
        {0.1f, "0.100000"},
        {-0.0f, "-0.000000"},
        {123456.79f, "123456.789062"},
        {0.1234567f, "0.1234567"},
        {4e-7f, "4e-07"},
        {1e-7f, "1e-07"},
        {0.0001234f, "0.0001234"},
        {-2.5e-6f, "-2.5e-06"},
        {1e-45f, "1e-45"},
        {3.4028235e38f, "340282346638528859811704183484516925440.000000"},
        {inf, "inf"},
        {-inf, "-inf"},
        {nan, "nan"},
    };
    for (const Case& c : cases) {
        // The longest text is that of a negative number near the float maximum: a sign, 39 digits,
        // the point and six decimals, 47 characters plus the terminator. That fits into 64.
        char text[64];
        Inr::spacingText(c.value, text);
        EXPECT_STREQ(text, c.text) << c.text;
    }
    // Every float of a sweep over the exponents reads back as itself.
    for (int e = -45; e <= 38; ++e)
        for (float mantissa : {1.0f, 1.2345678f, 3.1415927f, 9.999999f}) {
            // The sweep runs from subnormal floats up to the top of the range. With IEEE
            // arithmetic 9.999999e38 becomes infinity, which is written as "inf" and has to read
            // back as infinity too.
            const float value = static_cast<float>(mantissa * std::pow(10.0, e));
            char text[64];
            Inr::spacingText(value, text);
            EXPECT_EQ(static_cast<float>(std::strtod(text, nullptr)), value) << text;
        }

    const std::string name = path("spacing.inr.gz");
    const unsigned size[3] = {1, 1, 1};
    const float spacing[3] = {4e-7f, 0.1234567f, 1.0f};
    Inr::writeHeader<float>(name.c_str(), 3, 1, size, spacing);
    EXPECT_NE(inflateFile(name).find("CPU=decm\nVX=4e-07\nVY=0.1234567\nVZ=1.000000\n#GEOMETRY"),
              std::string::npos);
}

// ---------------------------------------------------------------------------------------------------
// Parsing the header.

TEST_F(InrTest, ParserEdgeCases) {
    // Each row gives a header text and the complete geometry expected afterwards, including what
    // must stay as the caller had it. The numbers 77, 11, 12, 13, -1, -2 and -3 in the
    // expectations are the markers of Geometry, meaning that no usable line set that field.
    struct Case {
        const char* label;
        // A std::string rather than a C string because one row contains zero bytes: "XDIM=4",
        // "YDIM=5" and "ZDIM=6" with three zeros between them make the 21 bytes given as its
        // length. A C string would end after the first extent.
        std::string text;
        // The caller's ndims is replaced even by an empty file, which gives 0. It becomes the
        // highest axis that a DIM or a spacing line names: VZ alone gives 3, and a ZDIM placed
        // before XDIM still gives 3. The component count, in contrast, changes only with a usable
        // VDIM line.
        unsigned ndims, ncomponents, size[3];
        float spacing[3];
        // A type results only from a matching pair of TYPE and PIXSIZE. The spelling of TYPE has
        // to match exactly, while the number of bits is read like atoi, so "16" without "bits" is
        // enough.
        Inr::PixelType type;
    } cases[] = {
        {"complete",
         "#INRIMAGE-4#{\nXDIM=4\nYDIM=5\nZDIM=6\nVDIM=3\nTYPE=float\nPIXSIZE=32 "
         "bits\nCPU=decm\nVX=0.5\nVY=2\nVZ=1.25\n##}\n",
         3,
         3,
         {4, 5, 6},
         {0.5f, 2, 1.25f},
         Inr::FLOAT},
        {"only XDIM and YDIM", "XDIM=4\nYDIM=5\n", 2, 77, {4, 5, 13}, {-1, -2, -3}, Inr::UNKNOWN},
        {"VZ without ZDIM", "XDIM=4\nVZ=3\n", 3, 77, {4, 12, 13}, {-1, -2, 3}, Inr::UNKNOWN},
        {"no VDIM keeps the caller's count",
         "XDIM=1\nYDIM=1\nZDIM=1\nTYPE=fixed\nPIXSIZE=8 bits\n",
         3,
         77,
         {1, 1, 1},
         {-1, -2, -3},
         Inr::UCHAR},
        {"float with 16 bits", "TYPE=float\nPIXSIZE=16 bits\n", 0, 77, {11, 12, 13}, {-1, -2, -3}, Inr::UNKNOWN},
        {"Float with a capital", "TYPE=Float\nPIXSIZE=32 bits\n", 0, 77, {11, 12, 13}, {-1, -2, -3}, Inr::UNKNOWN},
        {"PIXSIZE without 'bits'",
         "TYPE=signed fixed\nPIXSIZE=16\n",
         0,
         77,
         {11, 12, 13},
         {-1, -2, -3},
         Inr::SHORT},
        {"TYPE without PIXSIZE", "TYPE=fixed\n", 0, 77, {11, 12, 13}, {-1, -2, -3}, Inr::UNKNOWN},
        {"key with a trailing space", "XDIM =4\nYDIM=5\n", 2, 77, {11, 5, 13}, {-1, -2, -3}, Inr::UNKNOWN},
        {"comments with '='",
         "#XDIM=4\n#GEOMETRY=CARTESIAN\n#VDIM=2\n",
         0,
         77,
         {11, 12, 13},
         {-1, -2, -3},
         Inr::UNKNOWN},
        {"blank lines", "\n\nXDIM=4\n\n\n\nYDIM=5\n\nZDIM=6\n", 3, 77, {4, 5, 6}, {-1, -2, -3}, Inr::UNKNOWN},
        {"repeated keys take the last value",
         "ZDIM=6\nXDIM=4\nXDIM=9\nTYPE=fixed\nTYPE=float\nPIXSIZE=8\nPIXSIZE=64 bits\n",
         3,
         77,
         {9, 12, 6},
         {-1, -2, -3},
         Inr::DOUBLE},
        {"apostrophe ends the key", "X'DIM=4\nXDIM'=4\n", 0, 77, {11, 12, 13}, {-1, -2, -3}, Inr::UNKNOWN},
        {"no '=' or nothing around it",
         "XDIM\nXDIM=\n=4\nVDIM=2\n",
         0,
         2,
         {11, 12, 13},
         {-1, -2, -3},
         Inr::UNKNOWN},
        {"value holding '='", "TYPE=float=1\nPIXSIZE=32 bits\n", 0, 77, {11, 12, 13}, {-1, -2, -3}, Inr::UNKNOWN},
        {"numbers read like atoi and strtod",
         "XDIM= 12abc\nVDIM=+2\nVX=1e-1mm\nYDIM=x\n",
         2,
         2,
         {12, 0, 13},
         {0.1f, -2, -3},
         Inr::UNKNOWN},
        {"zero bytes end lines too",
         std::string("XDIM=4\0YDIM=5\0\0ZDIM=6", 21),
         3,
         77,
         {4, 5, 6},
         {-1, -2, -3},
         Inr::UNKNOWN},
        {"CPU and unknown keys are ignored",
         "CPU=sun\nFOO=1\nxdim=5\n",
         0,
         77,
         {11, 12, 13},
         {-1, -2, -3},
         Inr::UNKNOWN},
        {"empty file", "", 0, 77, {11, 12, 13}, {-1, -2, -3}, Inr::UNKNOWN},
        {"largest extent", "XDIM=2147483647\nVDIM=0\n", 1, 0, {2147483647u, 12, 13}, {-1, -2, -3}, Inr::UNKNOWN},
        {"only the first 256 bytes count",
         std::string(251, '\n') + "VDIM=2\nXDIM=7\n",
         0,
         77,
         {11, 12, 13},
         {-1, -2, -3},
         Inr::UNKNOWN},
        {"a line cut by the end of the block",
         std::string(249, '\n') + "VDIM=12345\n",
         0,
         12,
         {11, 12, 13},
         {-1, -2, -3},
         Inr::UNKNOWN},
    };
    for (const Case& c : cases) {
        const std::string name = path("parse.inr");
        // Two rows probe the end of the block. After 251 newlines just "VDIM=" fits into 256
        // bytes, so there is no value and the count stays 77. After 249 newlines "VDIM=12" fits,
        // so 12345 is read as 12.
        writeFile(name, c.text);
        const Geometry g = readHeaderOf(name);
        EXPECT_EQ(g.ndims, c.ndims) << c.label;
        EXPECT_EQ(g.ncomponents, c.ncomponents) << c.label;
        // Comparing whole vectors also checks the axes that the header did not name, and a failure
        // prints the three values.
        EXPECT_EQ(std::vector<unsigned>(g.size, g.size + 3), std::vector<unsigned>(c.size, c.size + 3)) << c.label;
        EXPECT_EQ(std::vector<float>(g.spacing, g.spacing + 3), std::vector<float>(c.spacing, c.spacing + 3))
            << c.label;
        EXPECT_EQ(g.type, c.type) << c.label;
    }
}

TEST_F(InrTest, UnknownPairsGiveOneFixedValueOutsideTheTable) {
    for (const char* text :
         {"TYPE=float\nPIXSIZE=16 bits\n", "TYPE=complex\nPIXSIZE=64 bits\n", "PIXSIZE=8 bits\n", ""}) {
        const std::string name = path("unknown.inr");
        writeFile(name, text);
        const Inr::PixelType type = readHeaderOf(name).type;
        EXPECT_EQ(type, Inr::UNKNOWN) << text;
        // The number itself matters, not just the name: it appears in the text of the cast error,
        // which another test compares literally.
        EXPECT_EQ(static_cast<int>(type), -1) << text;
    }
}

TEST_F(InrTest, BlockFullOfTextIsParsedWithinItsBounds) {
    // 256 bytes without a line end: the last line is cut at byte 255 and nothing beyond is read.
    std::string text = "VDIM=3\nTYPE=" + std::string(256 - 12, 'a');
    ASSERT_EQ(text.size(), 256u);
    writeFile(path("full.inr"), text + "\nXDIM=5\n");
    Geometry g = readHeaderOf(path("full.inr"));
    EXPECT_EQ(g.ncomponents, 3u);
    EXPECT_EQ(g.ndims, 0u);
    EXPECT_EQ(g.type, Inr::UNKNOWN);

    // A value of 251 digits is cut at the block's end and refused as too large.
    writeFile(path("digits.inr"), "XDIM=" + std::string(251, '9'));
    EXPECT_EQ(messageOf([&] { readHeaderOf(path("digits.inr")); }),
              "bad XDIM in " + path("digits.inr") + ": " + std::string(251, '9') + "\n\tio/ioinr:331");
}

TEST_F(InrTest, NegativeAndOversizedExtentsAreRefused) {
    // Extents and component counts must lie in 0 to 2147483647. The rows step just past each end:
    // -1, then 2147483648, then 4294967296, which would wrap to 0 in 32 bits, and finally a number
    // too large even for 64 bits.
    struct Case {
        std::string line;
        const char* key;
        // The message quotes the text from the file rather than a parsed number, so an overflowing
        // value appears with the digits it was written with.
        const char* value;
    } cases[] = {
        {"XDIM=-1", "XDIM", "-1"},
        {"YDIM=-5", "YDIM", "-5"},
        {"ZDIM=2147483648", "ZDIM", "2147483648"},
        {"VDIM=-3", "VDIM", "-3"},
        {"XDIM=99999999999999999999", "XDIM", "99999999999999999999"},
        {"VDIM=4294967296", "VDIM", "4294967296"},
    };
    for (const Case& c : cases) {
        const std::string name = path("bad.inr");
        // The type lines are valid, so the extent is the only reason left for refusing the file.
        writeFile(name, "TYPE=float\nPIXSIZE=32 bits\n" + c.line + "\n");
        EXPECT_EQ(messageOf([&] { readHeaderOf(name); }),
                  std::string("bad ") + c.key + " in " + name + ": " + c.value + "\n\tio/ioinr:331");
        // Still null after the failed read, which shows that the header is parsed before the
        // buffer is created.
        float* data = nullptr;
        Geometry g;
        EXPECT_EQ(
            messageOf([&] { Inr::read<float>(name.c_str(), data, g.ndims, g.ncomponents, g.size, g.spacing); }),
            std::string("bad ") + c.key + " in " + name + ": " + c.value + "\n\tio/ioinr:331");
        EXPECT_EQ(data, nullptr) << "refused before anything is allocated";
    }
}

TEST_F(InrTest, GzipHeaderReadsLikeThePlainOne) {
    const std::string text = "#INRIMAGE-4#{\nXDIM=4\nYDIM=5\nZDIM=6\nVDIM=2\nTYPE=signed fixed\nPIXSIZE=16 "
                             "bits\nVX=0.5\nVY=1.5\nVZ=3\n";
    // Written out to a complete 256-byte block, so the plain and the compressed file carry
    // identical contents and differ only in the gzip wrapping.
    const std::string block = text + std::string(252 - text.size(), '\n') + "##}\n";
    writeFile(path("plain.inr"), block);
    gzipFile(path("packed.inr.gz"), block);
    const Geometry a = readHeaderOf(path("plain.inr")), b = readHeaderOf(path("packed.inr.gz"));
    EXPECT_EQ(a.ndims, 3u);
    EXPECT_EQ(a.type, Inr::SHORT);
    EXPECT_EQ(b.ndims, a.ndims);
    EXPECT_EQ(b.ncomponents, a.ncomponents);
    EXPECT_EQ(b.type, a.type);
    // Compares the three extents bit by bit, and the next line does so for the spacings. Both
    // structs began with the same markers, so a field skipped in both would also match; the checks
    // on ndims and type above guard against a header that was not read at all.
    EXPECT_EQ(std::memcmp(a.size, b.size, sizeof a.size), 0);
    EXPECT_EQ(std::memcmp(a.spacing, b.spacing, sizeof a.spacing), 0);
}

// ---------------------------------------------------------------------------------------------------
// Voxels.

std::string plainHeader(const std::string& lines) {
    // Builds one header block independently of the writer under test. The first line takes 14
    // bytes, so lines may hold at most 238; beyond that the unsigned subtraction wraps and
    // std::string throws.
    const std::string text = "#INRIMAGE-4#{\n" + lines;
    return text + std::string(252 - text.size(), '\n') + "##}\n";
}

TEST_F(InrTest, PlainAndGzipVoxelsReadTheSame) {
    // 4 x 3 x 2 voxels with 2 components each, 48 values. They are multiples of a quarter from -3
    // to 8.75, which a float holds exactly.
    std::vector<float> values(4 * 3 * 2 * 2);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.25f * static_cast<float>(i) - 3.0f;
    const std::string bytes =
        plainHeader("XDIM=4\nYDIM=3\nZDIM=2\nVDIM=2\nTYPE=float\nPIXSIZE=32 bits\nVX=2\nVY=3\nVZ=4\n") +
        bytesOf(values);
    writeFile(path("plain.inr"), bytes);
    gzipFile(path("packed.inr.gz"), bytes);
    for (const std::string& name : {path("plain.inr"), path("packed.inr.gz")}) {
        // Has to be null or an array from new[] on entry, because read releases what the pointer
        // refers to before storing its own buffer there.
        float* data = nullptr;
        Geometry g;
        Inr::read<float>(name.c_str(), data, g.ndims, g.ncomponents, g.size, g.spacing);
        // Copied and released before the checks, so a failing expectation does not leak the
        // buffer. The later tests follow the same pattern.
        const std::vector<float> got(data, data + values.size());
        delete[] data;
        EXPECT_EQ(bytesOf(got), bytesOf(values)) << name;
        EXPECT_EQ(g.ndims, 3u);
        EXPECT_EQ(g.ncomponents, 2u);
        EXPECT_EQ(std::vector<unsigned>(g.size, g.size + 3), (std::vector<unsigned>{4, 3, 2}));
        EXPECT_EQ(std::vector<float>(g.spacing, g.spacing + 3), (std::vector<float>{2, 3, 4}));
    }
}

TEST_F(InrTest, WriteMakesTwoGzipMembersOfHeaderAndVoxels) {
    const std::string name = path("tensor.inr.gz");
    // 8 voxels of 6 doubles, 48 values or 384 bytes, which is the second term of the size checked
    // below.
    std::vector<double> values(2 * 2 * 2 * 6);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 1.0 / (1.0 + static_cast<double>(i));
    Inr::write<double>(name.c_str(), values.data(), 3, 6, kSize222, kUnit3);

    // The inflated contents of both members in a row: 256 header bytes followed by the voxels.
    // This view cannot tell where one member ends, hence the manual inflation further down.
    const std::string all = inflateFile(name);
    ASSERT_EQ(all.size(), 256u + 384u);
    EXPECT_EQ(all.substr(256), bytesOf(values));
    EXPECT_NE(all.find("VDIM=6\nTYPE=float\nPIXSIZE=64 bits\n"), std::string::npos);

    // The first member holds exactly the header; the second starts right behind it.
    const std::string raw = readFile(name);
    z_stream s{};
    // Adding 16 to the window bits makes zlib expect a gzip wrapper and check its trailer.
    ASSERT_EQ(inflateInit2(&s, 16 + MAX_WBITS), Z_OK);
    // Large enough for header and voxels together (640 bytes). If they shared one member, inflate
    // would also finish, but total_out would be 640 instead of 256.
    char out[1024];
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    s.avail_in = static_cast<uInt>(raw.size());
    s.next_out = reinterpret_cast<Bytef*>(out);
    s.avail_out = sizeof out;
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(s.total_out, 256u);
    // inflate stops at the end of a member, so the bytes consumed so far, trailer included, are
    // the offset of the next one. It is taken before inflateEnd gives up the stream.
    const std::size_t second = s.total_in;
    inflateEnd(&s);
    ASSERT_LT(second + 2, raw.size());
    EXPECT_EQ(static_cast<unsigned char>(raw[second]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(raw[second + 1]), 0x8b);
}

// Writes random values and requires the identical bits back along with the component count and
// spacing. The fixed seed makes each run use the same values. T has to be both the written and the
// requested type, since a conversion would rescale or round.
template <class T>
void expectRoundTrip(const std::string& name, unsigned ncomponents) {
    const unsigned size[3] = {3, 4, 5};
    const float spacing[3] = {0.5f, 0.75f, 1.25f};
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1e6, 1e6);
    std::vector<T> values(3 * 4 * 5 * ncomponents);
    for (T& v : values) v = static_cast<T>(u(rng));
    Inr::write<T>(name.c_str(), values.data(), 3, ncomponents, size, spacing);
    // A small live buffer instead of null, so this path also covers replacing an existing array by
    // one of 60 x ncomponents values.
    T* data = new T[3];  // released by read
    Geometry g;
    Inr::read<T>(name.c_str(), data, g.ndims, g.ncomponents, g.size, g.spacing);
    EXPECT_EQ(bytesOf(std::vector<T>(data, data + values.size())), bytesOf(values));
    delete[] data;
    EXPECT_EQ(g.ncomponents, ncomponents);
    EXPECT_EQ(std::memcmp(g.spacing, spacing, sizeof spacing), 0);
}

TEST_F(InrTest, WriteThenReadReturnsTheIdenticalBuffer) {
    expectRoundTrip<float>(path("f1.inr.gz"), 1);
    expectRoundTrip<float>(path("f3.inr.gz"), 3);
    expectRoundTrip<double>(path("d6.inr.gz"), 6);
    expectRoundTrip<double>(path("d1.inr.gz"), 1);
}

TEST_F(InrTest, ZeroComponentsGiveAnEmptyBuffer) {
    const std::string name = path("empty.inr");
    // No VDIM line, so the component count is the one the caller passes in.
    writeFile(name, plainHeader("XDIM=4\nYDIM=4\nZDIM=4\nTYPE=float\nPIXSIZE=32 bits\n"));
    float* data = nullptr;
    Geometry g;
    // Zero components make the product 4 x 4 x 4 x 0 = 0. read must then succeed without voxel
    // bytes in the file and still hand out an array that can be deleted.
    g.ncomponents = 0;
    Inr::read<float>(name.c_str(), data, g.ndims, g.ncomponents, g.size, g.spacing);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(g.ncomponents, 0u);
    delete[] data;
}

TEST_F(InrTest, FloatBitsSurviveAndWidenExactly) {
    const std::string name = path("bits.inr.gz");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> values = {-0.0f, 1e-45f, 3.4028235e38f, -std::numeric_limits<float>::infinity(), nan, 0.1f};
    // A quiet NaN with extra payload bits. It is copied in as bytes, so the pattern stored in the
    // vector is exactly this one, and it has to come back unchanged.
    std::uint32_t payload = 0x7fc01234u;
    std::memcpy(&values[4], &payload, 4);
    const unsigned size[3] = {6, 1, 1};
    Inr::write<float>(name.c_str(), values.data(), 3, 1, size, kUnit3);

    float* f = nullptr;
    double* d = nullptr;
    Geometry g;
    Inr::read<float>(name.c_str(), f, g.ndims, g.ncomponents, g.size, g.spacing);
    // Between float and double there is no rescaling. The result must be bit-identical to a plain
    // widening cast, which is why memcmp is used rather than ==, under which the NaN would differ
    // from itself.
    Inr::read<double>(name.c_str(), d, g.ndims, g.ncomponents, g.size, g.spacing);
    EXPECT_EQ(bytesOf(std::vector<float>(f, f + 6)), bytesOf(values));
    for (std::size_t i = 0; i < 6; ++i) {
        const double widened = static_cast<double>(values[i]);
        EXPECT_EQ(std::memcmp(&d[i], &widened, sizeof widened), 0) << i;
    }
    delete[] f;
    delete[] d;
}

// Stores the values as U and reads them back as T, so the result shows what the reader's
// conversion does. The volume has one dimension: the header names XDIM alone, and the other two
// extents do not enter the count.
template <class U, class T>
std::vector<T> convertThroughFile(const std::string& name, const std::vector<U>& values) {
    const unsigned size[3] = {static_cast<unsigned>(values.size()), 1, 1};
    Inr::write<U>(name.c_str(), values.data(), 1, 1, size, kUnit3);
    T* data = nullptr;
    Geometry g;
    Inr::read<T>(name.c_str(), data, g.ndims, g.ncomponents, g.size, g.spacing);
    std::vector<T> result(data, data + values.size());
    delete[] data;
    return result;
}

TEST_F(InrTest, ConversionsGiveTheWorkedValues) {
    const std::string n = path("convert.inr.gz");
    // Integers are divided by the full scale of their type and multiplied by that of the target:
    // 65535 / 65535 * 255 = 255.
    EXPECT_EQ((convertThroughFile<unsigned short, unsigned char>(n, {65535, 0})),
              (std::vector<unsigned char>{255, 0}));
    EXPECT_EQ((convertThroughFile<unsigned char, float>(n, {255, 0})), (std::vector<float>{1.0f, 0.0f}));
    // 0.5 * 255 = 127.5 is cut to 127, not rounded.
    EXPECT_EQ((convertThroughFile<float, unsigned char>(n, {0.5f})), (std::vector<unsigned char>{127}));
    EXPECT_EQ((convertThroughFile<short, float>(n, {-32767})), (std::vector<float>{-1.0f}));
    // -127 / 127 = -1, times 255 is -255. Values are not clamped: the low 8 bits of -255 are kept,
    // which gives 1.
    EXPECT_EQ((convertThroughFile<signed char, unsigned char>(n, {-127})), (std::vector<unsigned char>{1}));
    // 131070 is twice the full scale of 65535 and keeps its low 16 bits: 131070 - 65536 = 65534.
    EXPECT_EQ((convertThroughFile<unsigned int, unsigned short>(n, {65535, 131070})),
              (std::vector<unsigned short>{65535, 65534}));
    // 1 / 255 * 127 is about 0.498 and is cut to 0.
    EXPECT_EQ((convertThroughFile<unsigned char, signed char>(n, {255, 1})), (std::vector<signed char>{127, 0}));
    // 65535 is the full scale of both 32-bit types: no rescaling between them or to 16 bits.
    EXPECT_EQ((convertThroughFile<int, unsigned int>(n, {65535, 70000})),
              (std::vector<unsigned int>{65535, 70000}));
    EXPECT_EQ((convertThroughFile<unsigned short, int>(n, {65535})), (std::vector<int>{65535}));
}

TEST_F(InrTest, ConversionsRunInSinglePrecisionUnlessTheFileHoldsDoubles) {
    const std::string n = path("precision.inr.gz");
    // Integers beyond 2^24 lose their low bits on the way through float.
    EXPECT_EQ((convertThroughFile<int, unsigned int>(n, {16777217})), (std::vector<unsigned int>{16777216}));
    // The expected value repeats the float arithmetic, a product with the reciprocal of 65535, and
    // widens it afterwards. A division in double would give other digits.
    EXPECT_EQ((convertThroughFile<unsigned int, double>(n, {16777217})),
              (std::vector<double>{static_cast<double>(16777216.0f * (1.0f / 65535.0f))}));
    // A double just below 1 stays below full scale: the product is formed in double.
    EXPECT_EQ((convertThroughFile<double, unsigned char>(n, {1.0 - 1e-12})), (std::vector<unsigned char>{254}));
    EXPECT_EQ((convertThroughFile<float, unsigned char>(n, {static_cast<float>(1.0 - 1e-12)})),
              (std::vector<unsigned char>{255}));
    // double to float rounds to nearest.
    EXPECT_EQ((convertThroughFile<double, float>(n, {0.1, 1e300})),
              (std::vector<float>{0.1f, std::numeric_limits<float>::infinity()}));
    // Cut toward zero, and the low bits of the 32-bit integer wrap.
    EXPECT_EQ((convertThroughFile<float, short>(n, {-0.99999f, 1.5f})), (std::vector<short>{-32766, -16386}));
    // -0.5 * 255 = -127.5 is cut to -127, whose low byte is 129. 2 * 255 = 510 keeps 510 - 256 =
    // 254.
    EXPECT_EQ((convertThroughFile<double, unsigned char>(n, {-0.5, 2.0})), (std::vector<unsigned char>{129, 254}));
}

TEST_F(InrTest, ProductsBeyondTheIntermediateIntegerBecomeItsMinimum) {
    const std::string n = path("range.inr.gz");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 30000 * 65535 = 1966050000 is rounded to float (a multiple of 128) before it is cut.
    EXPECT_EQ((convertThroughFile<float, int>(n, {1e10f, -1e10f, nan, 3.0e4f})),
              (std::vector<int>{INT_MIN, INT_MIN, INT_MIN, 1966050048}));
    // Narrow targets pass through the same 32-bit integer. Its minimum has zeros in the low byte,
    // so both the huge value and the NaN end up as 0.
    EXPECT_EQ((convertThroughFile<float, unsigned char>(n, {1e10f, nan})), (std::vector<unsigned char>{0, 0}));
    // unsigned 32-bit goes through a 64-bit integer: 1e10 keeps its low 32 bits.
    EXPECT_EQ((convertThroughFile<double, unsigned int>(n, {152590.0, 1e30})),
              (std::vector<unsigned int>{static_cast<unsigned int>(9999985650ull), 0u}));
}

// ---------------------------------------------------------------------------------------------------
// Errors, with the location of their raise site.

TEST_F(InrTest, OpenFailures) {
    // The folder "missing" is not created, so opening fails for reading and for writing alike.
    const std::string missing = path("missing/volume.inr");
    Geometry g;
    float* data = nullptr;
    const unsigned size[3] = {2, 2, 2};
    float values[8] = {0};
    // The numbers tell the entry points apart. read reports the position of readHeader and write
    // that of writeHeader, because each opens the file for the header first; readVoxels and
    // appendVoxels have positions of their own.
    EXPECT_EQ(messageOf([&] { readHeaderOf(missing); }), "open: " + missing + "\n\tio/ioinr:308");
    EXPECT_EQ(
        messageOf([&] { Inr::read<float>(missing.c_str(), data, g.ndims, g.ncomponents, g.size, g.spacing); }),
        "open: " + missing + "\n\tio/ioinr:308");
    EXPECT_EQ(messageOf([&] { Inr::readVoxels(missing.c_str(), values, 8); }),
              "open: " + missing + "\n\tio/ioinr:175");
    EXPECT_EQ(messageOf([&] { Inr::writeHeader<float>(missing.c_str(), 3, 1, size, kUnit3); }),
              "open: " + missing + "\n\tio/ioinr:385");
    // The null data pointer is harmless here: the count is zero and the open for the header fails
    // before any voxel is touched.
    EXPECT_EQ(messageOf([&] { Inr::write<double>(missing.c_str(), nullptr, 3, 0, size, kUnit3); }),
              "open: " + missing + "\n\tio/ioinr:385");
    EXPECT_EQ(messageOf([&] { Inr::appendVoxels(missing.c_str(), values, 8); }),
              "open: " + missing + "\n\tio/ioinr:288");
}

TEST_F(InrTest, CloseFailuresOfTruncatedGzipFiles) {
    // A gzip stream that ends early makes gzclose report Z_BUF_ERROR.
    std::vector<float> values(20000);
    std::mt19937 rng(1);
    for (float& v : values) v = static_cast<float>(rng());
    const unsigned size[3] = {100, 200, 1};
    Inr::write<float>(path("whole.inr.gz").c_str(), values.data(), 3, 1, size, kUnit3);
    const std::string raw = readFile(path("whole.inr.gz"));

    const std::string header = path("header.inr.gz");
    // Thirty bytes end inside the header member, so the failure already shows while the header is
    // read.
    writeFile(header, raw.substr(0, 30));
    EXPECT_EQ(messageOf([&] { readHeaderOf(header); }), "close: " + header + " (error -5)\n\tio/ioinr:313");

    const std::string voxels = path("voxels.inr.gz");
    writeFile(voxels, raw.substr(0, raw.size() - 1000));
    float* data = nullptr;
    Geometry g;
    EXPECT_EQ(
        messageOf([&] { Inr::read<float>(voxels.c_str(), data, g.ndims, g.ncomponents, g.size, g.spacing); }),
        "close: " + voxels + " (error -5)\n\tio/ioinr:182");
    EXPECT_NE(data, nullptr) << "the buffer is the caller's after a failed voxel read";
    delete[] data;
}

TEST_F(InrTest, DamagedCompressedVoxelsAreReported) {
    // Every single damaged byte near the end of the voxel member is an error: a damaged checksum,
    // and damaged deflate data, some of which still yields every voxel (wrong) when read exactly.
    std::vector<float> values(64 * 64 * 16);
    // A fixed pattern, so the compressed file and the positions damaged below do not change
    // between runs with the same zlib.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>((i * 7919) % 1000);
    const unsigned size[3] = {64, 64, 16};
    const std::string name = path("damaged.inr.gz");
    Inr::write<float>(name.c_str(), values.data(), 3, 1, size, kUnit3);
    const std::string raw = readFile(name);
    // A gzip member ends in a 4-byte checksum and a 4-byte length. Eight bytes from the end is the
    // first byte of the checksum; the larger distances reach back into the deflate data.
    for (std::size_t fromEnd = 8; fromEnd < 200; ++fromEnd) {
        std::string damaged = raw;
        // XOR with a nonzero value changes the byte whatever it was, so no round works on an
        // undamaged file.
        damaged[damaged.size() - fromEnd] ^= 0x5a;
        writeFile(name, damaged);
        float* data = nullptr;
        Geometry g;
        const std::string message =
            messageOf([&] { Inr::read<float>(name.c_str(), data, g.ndims, g.ncomponents, g.size, g.spacing); });
        // Depending on where the read failed the pointer is null or a buffer; delete[] accepts
        // both.
        delete[] data;
        // Which error appears depends on the damaged byte: zlib may reject the data, the stream
        // may seem to end early, or too few bytes may come out. rfind with position 0 tests for a
        // prefix.
        const bool reported = message.rfind("corrupt data: " + name + " (", 0) == 0 ||
                              message.rfind("close: " + name + " (error -5)", 0) == 0 ||
                              message.rfind("short read: " + name, 0) == 0;
        EXPECT_TRUE(reported) << fromEnd << " bytes from the end: " << message;
    }
    std::string crc = raw;
    crc[crc.size() - 8] ^= 0x5a;
    writeFile(name, crc);
    float* data = nullptr;
    Geometry g;
    EXPECT_EQ(messageOf([&] { Inr::read<float>(name.c_str(), data, g.ndims, g.ncomponents, g.size, g.spacing); }),
              "corrupt data: " + name + " (incorrect data check)\n\tio/ioinr:186");
    delete[] data;
    // read releases the array it is given, so the pointer just deleted must be cleared before it
    // is passed in again.
    data = nullptr;

    // Trailing bytes after the voxels of a plain file are no damage.
    const std::string plain = path("tail.inr");
    writeFile(plain, plainHeader("XDIM=2\nYDIM=1\nZDIM=1\nVDIM=1\nTYPE=float\nPIXSIZE=32 bits\n") +
                         bytesOf(std::vector<float>{1.0f, 2.0f}) + "tail");
    EXPECT_EQ(messageOf([&] { Inr::read<float>(plain.c_str(), data, g.ndims, g.ncomponents, g.size, g.spacing); }),
              "(no error)");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[1], 2.0f);
    delete[] data;
}

TEST_F(InrTest, ShortVoxelDataNamesTheFile) {
    const std::string name = path("short.inr");
    // Five floats and two stray bytes make 22 bytes where 3 x 2 x 1 floats need 24.
    const std::vector<float> values(5, 1.0f);
    writeFile(name, plainHeader("XDIM=3\nYDIM=2\nZDIM=1\nVDIM=1\nTYPE=float\nPIXSIZE=32 bits\n") +
                        bytesOf(values) + "xy");
    float* f = nullptr;
    short* s = nullptr;
    Geometry g;
    EXPECT_EQ(messageOf([&] { Inr::read<float>(name.c_str(), f, g.ndims, g.ncomponents, g.size, g.spacing); }),
              "short read: " + name + " (22 of 24 voxel bytes)\n\tio/ioinr:184");
    // Still 24 bytes although shorts are requested: the amount to read follows from the type in
    // the file, not from the type in memory.
    EXPECT_EQ(messageOf([&] { Inr::read<short>(name.c_str(), s, g.ndims, g.ncomponents, g.size, g.spacing); }),
              "short read: " + name + " (22 of 24 voxel bytes)\n\tio/ioinr:184");
    delete[] f;
    delete[] s;

    // A header shorter than 256 bytes leaves no voxels at all.
    const std::string bare = path("bare.inr");
    writeFile(bare, "XDIM=2\nYDIM=1\nZDIM=1\nVDIM=1\nTYPE=float\nPIXSIZE=64 bits\n");
    double* d = nullptr;
    EXPECT_EQ(messageOf([&] { Inr::read<double>(bare.c_str(), d, g.ndims, g.ncomponents, g.size, g.spacing); }),
              "short read: " + bare + " (0 of 16 voxel bytes)\n\tio/ioinr:184");
    delete[] d;
}

TEST_F(InrTest, UnknownFileTypeCannotBeCast) {
    const std::string name = path("complex.inr");
    // 64 bytes are just what 8 voxels of 64 bits would take, so the voxel data is not too short
    // and the unknown type is what fails.
    writeFile(name, plainHeader("XDIM=2\nYDIM=2\nZDIM=2\nVDIM=1\nTYPE=complex\nPIXSIZE=64 bits\n") +
                        std::string(64, '\0'));
    float* f = nullptr;
    unsigned char* u = nullptr;
    Geometry g;
    // The message prints enum values: -1 for the unknown type in the file, then the requested
    // type, 6 for float and 0 for unsigned char in the next check.
    EXPECT_EQ(messageOf([&] { Inr::read<float>(name.c_str(), f, g.ndims, g.ncomponents, g.size, g.spacing); }),
              "Could not cast file type -1 to variable 6\n\n\tio/ioinr:274");
    EXPECT_EQ(
        messageOf([&] { Inr::read<unsigned char>(name.c_str(), u, g.ndims, g.ncomponents, g.size, g.spacing); }),
        "Could not cast file type -1 to variable 0\n\n\tio/ioinr:274");
    delete[] f;
    delete[] u;
}

TEST_F(InrTest, CountsBeyondTheLimitsAreRefusedBeforeAllocating) {
    const std::string name = path("huge.inr");
    const std::string tooLarge =
        "too large: " + name + " (volumes must stay below 2^31 values and 2^32 bytes)\n\tio/ioinr:160";
    struct Case {
        const char* lines;
        // False for the last row alone: 1073741823 floats take 4294967292 bytes, 4 below the
        // limit, so the float check is skipped there. As doubles the same count needs about 8 GiB
        // and is refused.
        bool refusedAsFloat;
    } cases[] = {
        {"XDIM=65536\nYDIM=32768\nZDIM=1\nVDIM=1\n", true},   // 2^31 values
        {"XDIM=65536\nYDIM=32767\nZDIM=1\nVDIM=1\n", true},   // below 2^31 values, 8 GiB
        {"XDIM=1073741824\nYDIM=1\nZDIM=1\nVDIM=1\n", true},  // exactly 2^32 bytes
        {"XDIM=2147483647\nYDIM=2147483647\nZDIM=2147483647\nVDIM=2147483647\n", true},  // no overflow
        {"XDIM=1073741823\nYDIM=1\nZDIM=1\nVDIM=1\n", false},  // just below: 2^32 - 4 bytes
    };
    for (const Case& c : cases) {
        writeFile(name, plainHeader(std::string(c.lines) + "TYPE=float\nPIXSIZE=32 bits\n"));
        float* f = nullptr;
        double* d = nullptr;
        Geometry g;
        if (c.refusedAsFloat) {
            EXPECT_EQ(
                messageOf([&] { Inr::read<float>(name.c_str(), f, g.ndims, g.ncomponents, g.size, g.spacing); }),
                tooLarge)
                << c.lines;
            EXPECT_EQ(f, nullptr) << c.lines;
        }
        // A converting read also holds the file's values: 4-byte floats as 8-byte doubles.
        EXPECT_EQ(
            messageOf([&] { Inr::read<double>(name.c_str(), d, g.ndims, g.ncomponents, g.size, g.spacing); }),
            tooLarge)
            << c.lines;
        EXPECT_EQ(d, nullptr) << c.lines;
    }
    const unsigned size[3] = {65536, 32768, 1};
    // The null pointer shows that the count is checked before the values are looked at. 65536 *
    // 32768 is exactly 2^31, the first count refused.
    EXPECT_EQ(messageOf([&] { Inr::write<float>(name.c_str(), nullptr, 3, 1, size, kUnit3); }), tooLarge);
    EXPECT_EQ(messageOf([&] { Inr::writeHeader<float>(name.c_str(), 3, 1, size, kUnit3); }), tooLarge);
    // An extent beyond what the hosts index, even where the product is zero.
    const unsigned wide[3] = {2147483648u, 0, 1};
    // The product is zero here, so checking the product alone would let this extent of 2^31
    // through.
    EXPECT_EQ(messageOf([&] { Inr::count(name.c_str(), 3, 1, wide, 1); }), tooLarge);
    EXPECT_EQ(messageOf([&] { Inr::count(name.c_str(), 3, 2147483648u, kSize222, 1); }), tooLarge);
    // Only the first ndims extents count, and never more than three.
    const unsigned flat[3] = {0, 2147483648u, 2147483648u};
    // ndims = 1 uses just the first extent: 0 * 2 components = 0. The two oversized extents behind
    // it are ignored.
    EXPECT_EQ(Inr::count(name.c_str(), 1, 2, flat, 8), 0u);
    // ndims = 7 is treated as 3, which also keeps the loop inside the array: 2 * 2 * 2 * 3
    // components = 24.
    EXPECT_EQ(Inr::count(name.c_str(), 7, 3, kSize222, 8), 24u);
}

// A header announcing 2 GiB of doubles under a 1 GiB address space: compressed, the buffer is
// allocated and the runtime's exception leaves the reader; plain, the file's length refuses it first.
TEST_F(InrTest, AllocationFailureIsTheRuntimes) {
    if (!kCanLimitMemory) GTEST_SKIP() << "no address-space limit on this system";
#if defined(__linux__)
    // 16384 * 16384 = 2^28 doubles, 2147483648 bytes. Neither file holds voxels, so they cost next
    // to nothing on disk.
    const std::string header =
        plainHeader("XDIM=16384\nYDIM=16384\nZDIM=1\nVDIM=1\nTYPE=float\nPIXSIZE=64 bits\n");
    const std::string packed = path("alloc.inr.gz"), plain = path("alloc.inr");
    gzipFile(packed, header);
    writeFile(plain, header);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    // Copied so that the hard limit stays as it is and only the soft one drops; a process may
    // raise its soft limit again up to the hard one.
    rlimit tight = old;
    tight.rlim_cur = 1ull << 30;  // 2 GiB of doubles cannot be had
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    double* d = nullptr;
    Geometry g;
    bool badAlloc = false;
    // Caught by hand because messageOf handles Error only and would let std::bad_alloc through.
    try {
        Inr::read<double>(packed.c_str(), d, g.ndims, g.ncomponents, g.size, g.spacing);
    } catch (const std::bad_alloc&) {
        badAlloc = true;
    }
    const std::string message =
        messageOf([&] { Inr::read<double>(plain.c_str(), d, g.ndims, g.ncomponents, g.size, g.spacing); });
    // The old limit returns before the expectations run. An ASSERT placed between the two
    // setrlimit calls could leave the test early with the limit still in force for those that
    // follow.
    setrlimit(RLIMIT_AS, &old);
    EXPECT_TRUE(badAlloc);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(message, "short read: " + plain + " (0 of 2147483648 voxel bytes)\n\tio/ioinr:184");
#endif
}

// Writes beyond a file-size limit fail as a full disk would.
TEST_F(InrTest, WriteFailuresAreReported) {
    if (!quortest::kCanLimitFileSize || !quortest::haveFullDevice())
        GTEST_SKIP() << "no file-size limit or no " << quortest::kFullDevice << " on this system";
    std::mt19937 rng(3);
    // 512 x 512 random floats, 1048576 bytes. Random data hardly compresses, so the output is sure
    // to pass the 4096-byte limit.
    std::vector<float> noise(1 << 18);
    for (float& v : noise) v = static_cast<float>(rng());
    const unsigned big[3] = {512, 512, 1}, small[3] = {2000, 1, 1};
    const std::string a = path("a.inr.gz"), b = path("b.inr.gz");
    {
        // The limit lasts until the end of this block, so the write to the full device below runs
        // without it.
        const quortest::FileSizeLimit limit(4096);
        // The voxels go straight to the file and the first block already fails.
        EXPECT_EQ(messageOf([&] { Inr::write<float>(a.c_str(), noise.data(), 3, 1, big, kUnit3); }),
                  "short write: " + a + " (0 of 1048576 voxel bytes)\n\tio/ioinr:291");
        // 8000 bytes stay in zlib's buffer until closing flushes them.
        EXPECT_EQ(messageOf([&] { Inr::write<float>(b.c_str(), noise.data(), 3, 1, small, kUnit3); }),
                  "close: " + b + " (error -1)\n\tio/ioinr:295");
    }
    // A header is just 256 bytes and stays in zlib's buffer, so the failure comes from the flush
    // in the close, not from the write.
    EXPECT_EQ(messageOf([&] { Inr::writeHeader<float>(quortest::kFullDevice, 3, 1, small, kUnit3); }),
              "close: " + std::string(quortest::kFullDevice) + " (error -1)\n\tio/ioinr:390");
}

TEST_F(InrTest, BlocksOfTwoGigabytesAndMore) {
    // gzread and gzwrite take at most 2^31 - 1 bytes per call; such voxel blocks must pass in full.
    if (sizeof(void*) < 8) GTEST_SKIP() << "a 32-bit process cannot hold a block of 2 GiB";
    // Two floats more than 2^29 make 2^31 + 8 bytes, just past the largest int, so a single call
    // cannot carry the block.
    const std::size_t n = (std::size_t(1) << 29) + 2;
    ASSERT_GT(n * sizeof(float), std::size_t(INT_MAX));

    // Reading: a sparse plain file, zeros but for the first and the last value.
    const std::string plain = path("big.inr");
    writeFile(plain, plainHeader("XDIM=" + std::to_string(n) +
                                 "\nYDIM=1\nZDIM=1\nVDIM=1\nTYPE=float\nPIXSIZE=32 bits\n"));
    {
        // Mode r+b keeps the header written above; w+b would empty the file.
        FILE* f = std::fopen(plain.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        const float first = 1.0f, last = 3.0f;
        ASSERT_EQ(std::fseek(f, 256, SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(&first, 4, 1, f), 1u);
        // The last value sits at byte 2147483908, which does not fit into a 32-bit long as taken
        // by std::fseek, hence the helper with its 64-bit offset. The skipped range reads as
        // zeros.
        ASSERT_TRUE(Quor::IO::seekTo(f, 256 + 4 * std::uint64_t(n - 1)));
        ASSERT_EQ(std::fwrite(&last, 4, 1, f), 1u);
        ASSERT_EQ(std::fclose(f), 0);
    }
    float* data = nullptr;
    Geometry g;
    Inr::read<float>(plain.c_str(), data, g.ndims, g.ncomponents, g.size, g.spacing);
    EXPECT_EQ(data[0], 1.0f);
    // The middle and last values lie far apart, so a read that stopped early or put its pieces in
    // the wrong place would show up.
    EXPECT_EQ(data[n / 2], 0.0f);
    EXPECT_EQ(data[n - 1], 3.0f);
    delete[] data;
    std::remove(plain.c_str());

    // Writing: the trailer of the voxel member records how many bytes went in (modulo 2^32).
    const std::string packed = path("big.inr.gz");
    {
        const std::vector<float> zeros(n, 0.0f);
        const unsigned size[3] = {static_cast<unsigned>(n), 1, 1};
        Inr::write<float>(packed.c_str(), zeros.data(), 3, 1, size, kUnit3);
    }
    FILE* f = std::fopen(packed.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The last four bytes of a gzip file are the uncompressed length of its last member, here the
    // voxels, with the lowest byte first.
    ASSERT_EQ(std::fseek(f, -4, SEEK_END), 0);
    unsigned char isize[4];
    ASSERT_EQ(std::fread(isize, 1, 4, f), 4u);
    std::fclose(f);
    // The top byte is widened to unsigned before the shift: as an int, a value of 128 or more
    // shifted by 24 bits would overflow.
    const std::uint32_t written = isize[0] | isize[1] << 8 | isize[2] << 16 | std::uint32_t(isize[3]) << 24;
    EXPECT_EQ(written, static_cast<std::uint32_t>(n * sizeof(float)));
}

// ---------------------------------------------------------------------------------------------------
// Damage in the header, headers of several blocks, byte order, directories.

template <class T>
std::vector<T> readAs(const std::string& name, Geometry& g) {
    T* data = nullptr;
    Inr::read<T>(name.c_str(), data, g.ndims, g.ncomponents, g.size, g.spacing);
    std::vector<T> values(data, data + g.ncomponents * g.size[0] * g.size[1] * g.size[2]);
    delete[] data;
    return values;
}

TEST_F(InrTest, DamageInTheHeaderIsCorruptData) {
    // Reported like damage in the voxels, not read as an empty header (which made the read gateway
    // print "Only 3D images are supported").
    const std::string lines = "XDIM=2\nYDIM=1\nZDIM=1\nVDIM=1\nTYPE=float\nPIXSIZE=32 bits\n";
    const std::string header = plainHeader(lines);
    const std::string voxels = bytesOf(std::vector<float>{1.0f, 2.0f});
    const std::string name = path("damaged.inr.gz");
    // Checks both entry points with one damaged file. read gets its header through readHeader, so
    // the same position is expected from both, and the pointer must still be null.
    auto expectCorrupt = [&](const std::string& file, const char* reason) {
        writeFile(name, file);
        const std::string expected = "corrupt data: " + name + " (" + reason + ")\n\tio/ioinr:315";
        EXPECT_EQ(messageOf([&] { readHeaderOf(name); }), expected) << reason;
        float* data = nullptr;
        Geometry g;
        EXPECT_EQ(
            messageOf([&] { Inr::read<float>(name.c_str(), data, g.ndims, g.ncomponents, g.size, g.spacing); }),
            expected)
            << reason;
        EXPECT_EQ(data, nullptr) << "nothing allocated";
    };
    // The header member of a file this library writes, its checksum or its length damaged.
    std::string written = gzipMember(header);
    // The length of the header member alone. Its checksum starts at end - 8 and its length field
    // at end - 4, so these offsets must be taken before the voxel member is appended.
    const std::size_t end = written.size();
    written += gzipMember(voxels);
    std::string crc = written;
    crc[end - 8] ^= 0x5a;
    expectCorrupt(crc, "incorrect data check");
    std::string length = written;
    length[end - 4] ^= 0x01;
    expectCorrupt(length, "incorrect length check");
    // A small file of one member (another writer's), its checksum damaged: the first read of the
    // header already inflates it to its end.
    std::string single = gzipMember(header + voxels);
    single[single.size() - 8] ^= 0x5a;
    expectCorrupt(single, "incorrect data check");
    // Damage early in a large stream: whatever zlib's reason, it is corrupt data.
    std::string large = gzipMember(header + std::string(1 << 20, 'v'));
    // Index 12 lies behind the ten fixed bytes that open a gzip member.
    large[12] ^= 0x5a;
    writeFile(name, large);
    const std::string message = messageOf([&] { readHeaderOf(name); });
    // Only the start and the end of the message are compared, because the reason in between is
    // zlib's and depends on how the damaged bits decode.
    EXPECT_EQ(message.rfind("corrupt data: " + name + " (", 0), 0u) << message;
    EXPECT_EQ(message.substr(message.size() - 15), ")\n\tio/ioinr:315") << message;
}

TEST_F(InrTest, HeadersOfSeveralBlocks) {
    // Other writers make the header as long as its lines need, in 256-byte blocks; the last one ends
    // in "##}\n". Every block's keys count, a line may run across a block's end, and the voxels start
    // behind the last block.
    const std::vector<float> values = {1.5f, -2.0f, 3.25f, 4.0f, 5.0f, 6.0f};
    const std::string first = "#INRIMAGE-4#{\nXDIM=3\nYDIM=2\nZDIM=1\nTYPE=float\nPIXSIZE=32 bits\n";
    struct Case {
        const char* label;
        std::string header;
    } cases[] = {
        {"two blocks",
         [&] {
             std::string text = first + "#" + std::string(240 - first.size(), 'c') + "\nVDIM=1\nVX=0.5\n";
             return text + std::string(512 - 4 - text.size(), '\n') + "##}\n";
         }()},
        {"a line across the blocks' end",
         [&] {
             // Padding up to byte 251 lets "VDIM=" end the first block, while its value "1" opens
             // the second. Parsing block by block would lose the component count.
             std::string text = first + std::string(251 - first.size(), '\n') + "VDIM=1\nVX=0.5\n";
             return text + std::string(512 - 4 - text.size(), '\n') + "##}\n";
         }()},
        {"three blocks, '##}' inside a block",
         [&] {
             // The "##}\n" here begins at byte 364, in the middle of the second block, and must
             // not end the header. VX lands in the third block, so its value shows that reading
             // went on to the real end.
             std::string text =
                 first + "#" + std::string(300, 'c') + "\n##}\nVDIM=1\n" + std::string(300, '\n') + "VX=0.5\n";
             return text + std::string(768 - 4 - text.size(), '\n') + "##}\n";
         }()},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.header.size() % 256, 0u) << c.label;
        const std::string bytes = c.header + bytesOf(values);
        writeFile(path("long.inr"), bytes);
        writeFile(path("long.inr.gz"), gzipMember(bytes));
        for (const std::string& name : {path("long.inr"), path("long.inr.gz")}) {
            Geometry g;
            // Receives where the voxels begin and whether their bytes need swapping. readPlanar
            // takes it as its last argument, so it does not assume a header of 256 bytes.
            Inr::Storage storage;
            Inr::readHeader(name.c_str(), g.ndims, g.ncomponents, g.type, g.size, g.spacing, &storage);
            EXPECT_EQ(storage.offset, c.header.size()) << c.label;
            EXPECT_FALSE(storage.swapped);
            EXPECT_EQ(g.ncomponents, 1u) << c.label;
            EXPECT_EQ(g.spacing[0], 0.5f) << c.label;
            EXPECT_EQ(readAs<float>(name, g), values) << c.label << " " << name;
            EXPECT_EQ(readAs<double>(name, g), std::vector<double>(values.begin(), values.end())) << c.label;
            std::vector<double> planar(values.size());
            Inr::readPlanar<float>(name.c_str(), planar.data(), values.size(), 1, storage);
            EXPECT_EQ(planar, std::vector<double>(values.begin(), values.end())) << c.label;
        }
    }
    // A first block that does not end the header, and no later one that does: the first block alone
    // is the header, as it always was read.
    const std::string open = first + "VDIM=1\n" + std::string(256 - first.size() - 7, '\n');
    writeFile(path("open.inr"), open + bytesOf(values));
    Geometry g;
    Inr::Storage storage;
    Inr::readHeader(path("open.inr").c_str(), g.ndims, g.ncomponents, g.type, g.size, g.spacing, &storage);
    EXPECT_EQ(storage.offset, 256u);
    EXPECT_EQ(readAs<float>(path("open.inr"), g), values);
}

TEST_F(InrTest, VoxelsInTheByteOrderTheCpuKeyNames) {
    // decm, alpha and pc are little-endian, sun and sgi big-endian (as INR writers spell them); an
    // absent or unknown CPU is read in the host's order, as it always was.
    auto swapped = [](std::string bytes, std::size_t width) {
        for (std::size_t i = 0; i < bytes.size(); i += width)
            std::reverse(bytes.begin() + i, bytes.begin() + i + width);
        return bytes;
    };
    // The subnormal and the very large values have to keep their exact bits, which shows that
    // bytes are swapped before they are treated as numbers.
    const std::vector<float> floats = {1.0f, -2.5f, 3e-41f, 1e30f};
    const std::vector<double> doubles = {1.0, -0.1, 1e300, 4.9e-324};
    const std::vector<short> shorts = {1, -2, 32767, -32768};
    // The last two rows name two processors; as with other repeated keys the later one decides.
    // The rows presume a little-endian host: bytesOf gives host order, and only rows marked big
    // are swapped.
    struct Case {
        const char* cpu;
        bool big;
    } cases[] = {{"CPU=decm\n", false}, {"CPU=alpha\n", false},        {"CPU=pc\n", false},
                 {"", false},           {"CPU=vax\n", false},          {"CPU=sun\n", true},
                 {"CPU=sgi\n", true},   {"CPU=decm\nCPU=sun\n", true}, {"CPU=sun\nCPU=decm\n", false}};
    for (const Case& c : cases) {
        const std::string geometry = "XDIM=2\nYDIM=2\nZDIM=1\nVDIM=1\n" + std::string(c.cpu);
        auto file = [&](const char* type, const std::string& data, std::size_t width) {
            return plainHeader(geometry + type) + (c.big ? swapped(data, width) : data);
        };
        Geometry g;
        writeFile(path("f.inr"), file("TYPE=float\nPIXSIZE=32 bits\n", bytesOf(floats), 4));
        EXPECT_EQ(bytesOf(readAs<float>(path("f.inr"), g)), bytesOf(floats)) << c.cpu;
        std::vector<double> planar(4);
        Inr::Storage storage;
        Inr::readHeader(path("f.inr").c_str(), g.ndims, g.ncomponents, g.type, g.size, g.spacing, &storage);
        EXPECT_EQ(storage.swapped, c.big) << c.cpu;
        Inr::readPlanar<float>(path("f.inr").c_str(), planar.data(), 4, 1, storage);
        EXPECT_EQ(planar, std::vector<double>(floats.begin(), floats.end())) << c.cpu;

        gzipFile(path("d.inr.gz"), file("TYPE=float\nPIXSIZE=64 bits\n", bytesOf(doubles), 8));
        EXPECT_EQ(bytesOf(readAs<double>(path("d.inr.gz"), g)), bytesOf(doubles)) << c.cpu;
        Inr::readHeader(path("d.inr.gz").c_str(), g.ndims, g.ncomponents, g.type, g.size, g.spacing, &storage);
        Inr::readPlanar<double>(path("d.inr.gz").c_str(), planar.data(), 4, 1, storage);
        EXPECT_EQ(planar, doubles) << c.cpu;

        // Swapped before a converting read rescales them.
        writeFile(path("s.inr"), file("TYPE=signed fixed\nPIXSIZE=16 bits\n", bytesOf(shorts), 2));
        // Dividing by 32767 takes -32768 slightly below -1, and the reader does not clip it.
        // Scaling before the swap would give quite different numbers.
        EXPECT_EQ(readAs<float>(path("s.inr"), g),
                  (std::vector<float>{1.0f / 32767.0f, -2.0f / 32767.0f, 1.0f, -32768.0f / 32767.0f}))
            << c.cpu;
        // Requested in the type of the file, the shorts are swapped but not rescaled.
        EXPECT_EQ(readAs<short>(path("s.inr"), g), shorts) << c.cpu;
    }
    // A 3-component big-endian field streamed in pieces into the planar layout.
    std::vector<float> field(3 * 40000);
    for (std::size_t i = 0; i < field.size(); ++i) field[i] = static_cast<float>(i) * 0.5f;
    writeFile(path("field.inr"),
              plainHeader("XDIM=200\nYDIM=200\nZDIM=1\nVDIM=3\nTYPE=float\nPIXSIZE=32 bits\nCPU=sgi\n") +
                  swapped(bytesOf(field), 4));
    Geometry g;
    Inr::Storage storage;
    Inr::readHeader(path("field.inr").c_str(), g.ndims, g.ncomponents, g.type, g.size, g.spacing, &storage);
    std::vector<double> planar(field.size());
    Inr::readPlanar<float>(path("field.inr").c_str(), planar.data(), 40000, 3, storage);
    // The file keeps the components of a voxel together, the planar array keeps each component
    // together. For voxel 12345 and component 2, planar[92345] must equal field[37037], which is
    // 18518.5.
    for (std::size_t v : {std::size_t(0), std::size_t(12345), std::size_t(39999)})
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(planar[v + c * 40000], field[c + 3 * v]) << v << " " << c;
}

TEST_F(InrTest, DirectoryIsAnOpenError) {
    const std::string dir = path("volume.inr");
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    // Reading and writing each test for a directory ahead of the plain open, hence positions just
    // before those of the ordinary open errors.
    const std::string reading = "open: " + dir + " (is a directory)\n\tio/ioinr:306";
    const std::string writing = "open: " + dir + " (is a directory)\n\tio/ioinr:383";
    float* data = nullptr;
    Geometry g;
    const float values[8] = {0};
    EXPECT_EQ(messageOf([&] { readHeaderOf(dir); }), reading);
    EXPECT_EQ(messageOf([&] { Inr::read<float>(dir.c_str(), data, g.ndims, g.ncomponents, g.size, g.spacing); }),
              reading);
    EXPECT_EQ(messageOf([&] { Inr::writeHeader<float>(dir.c_str(), 3, 1, kSize222, kUnit3); }), writing);
    EXPECT_EQ(messageOf([&] { Inr::write<float>(dir.c_str(), values, 3, 1, kSize222, kUnit3); }), writing);
}

// ---------------------------------------------------------------------------------------------------
// The planar layout of the hosts.

TEST_F(InrTest, PlanarLayoutOfFieldsAndTensors) {
    const unsigned size[3] = {4, 5, 6};
    const std::size_t nvoxels = 4 * 5 * 6;
    for (unsigned ncomponents : {1u, 3u, 6u}) {
        // Each entry encodes its own place as 1000 * component + voxel + 0.5. With 120 voxels no
        // two entries coincide, so a swapped index shows, and the values are exact in a float.
        std::vector<double> planar(nvoxels * ncomponents);
        for (std::size_t c = 0; c < ncomponents; ++c)
            for (std::size_t v = 0; v < nvoxels; ++v) planar[v + c * nvoxels] = 1000.0 * c + v + 0.5;
        const std::string name = path("planar.inr.gz");
        if (ncomponents == 6) Inr::writePlanar<double>(name.c_str(), planar.data(), ncomponents, size, kUnit3);
        else Inr::writePlanar<float>(name.c_str(), planar.data(), ncomponents, size, kUnit3);

        // In the file, each voxel's components are stored together.
        const std::string all = inflateFile(name);
        for (std::size_t v : {std::size_t(0), std::size_t(1), nvoxels - 1})
            for (std::size_t c = 0; c < ncomponents; ++c) {
                // Offset of one component in the file. For a tensor, voxel 1 and component 2 lie
                // at 256 + (2 + 6 * 1) * 8 = 320, where 2001.5 is expected.
                const std::size_t at = 256 + (c + ncomponents * v) * (ncomponents == 6 ? 8 : 4);
                double stored;
                // Copied with memcpy because a position inside a string has no guaranteed
                // alignment for a double.
                if (ncomponents == 6) std::memcpy(&stored, all.data() + at, 8);
                else {
                    float f;
                    std::memcpy(&f, all.data() + at, 4);
                    stored = f;
                }
                EXPECT_EQ(stored, 1000.0 * c + v + 0.5) << ncomponents << " " << v << " " << c;
            }

        // Filled with -1, a value that does not occur in the source, so an entry the reader
        // skipped cannot pass for a correct one.
        std::vector<double> back(nvoxels * ncomponents, -1.0);
        if (ncomponents == 6) Inr::readPlanar<double>(name.c_str(), back.data(), nvoxels, ncomponents);
        else Inr::readPlanar<float>(name.c_str(), back.data(), nvoxels, ncomponents);
        EXPECT_EQ(back, planar) << ncomponents;
    }
}

TEST_F(InrTest, PlanarReadStreamsLargeVolumesInPieces) {
    // More values than one piece holds, and a count that does not divide into pieces or components.
    const unsigned size[3] = {101, 103, 7};
    // 72821 voxels with 3 components make 218463 values, each holding its own index; these stay
    // below 2^24 and so are exact as floats.
    const std::size_t nvoxels = 101 * 103 * 7;
    const unsigned ncomponents = 3;
    std::vector<float> interleaved(nvoxels * ncomponents);
    for (std::size_t i = 0; i < interleaved.size(); ++i) interleaved[i] = static_cast<float>(i);
    const std::string name = path("pieces.inr.gz");
    Inr::write<float>(name.c_str(), interleaved.data(), 3, ncomponents, size, kUnit3);
    std::vector<double> planar(interleaved.size());
    Inr::readPlanar<float>(name.c_str(), planar.data(), nvoxels, ncomponents);
    // Samples one voxel in 997 rather than the whole volume. ASSERT stops at the first mismatch,
    // which avoids a flood of messages if a piece is misplaced.
    for (std::size_t v = 0; v < nvoxels; v += 997)
        for (std::size_t c = 0; c < ncomponents; ++c)
            ASSERT_EQ(planar[v + c * nvoxels], static_cast<double>(c + ncomponents * v)) << v << " " << c;
    EXPECT_EQ(planar.back(), static_cast<double>(interleaved.size() - 1));

    // A short file fails whichever piece runs dry.
    const std::string cut = path("cut.inr");
    // Keeps the header, 70000 whole floats and 2 bytes of the next. The message must give the
    // total over the pieces, 280002 of 873852 bytes, rather than the count within the last one.
    writeFile(cut, inflateFile(name).substr(0, 256 + 4 * 70000 + 2));
    EXPECT_EQ(messageOf([&] { Inr::readPlanar<float>(cut.c_str(), planar.data(), nvoxels, ncomponents); }),
              "short read: " + cut + " (280002 of " + std::to_string(4 * interleaved.size()) +
                  " voxel bytes)\n\tio/ioinr:184");
}

}  // namespace
