/*
 * Checks how a file name splits at its last dot, which endings count as compressed, and which
 * error a name without a dot raises. A table drives the first test; the second uses a helper that
 * turns the thrown error into text.
 */
#include "filename.hpp"

#include <gtest/gtest.h>

#include <string>

#include "error.hpp"

namespace {

using Quor::IO::getBasename;
using Quor::IO::getExtension;
using Quor::IO::isCompressed;

TEST(Filename, SplitsAtTheLastDot) {
    struct Case {
        const char *name, *extension, *basename;
        bool compressed;
    };
    // The last dot of the whole string decides, even one in a directory: scans.old/brain gives
    // scans and old/brain. The compressed check is case-sensitive, so GZ does not count.
    const Case cases[] = {
        {"brain.nii.gz", "gz", "brain.nii", true},
        {"brain.nii", "nii", "brain", false},
        {"brain.", "", "brain", false},
        {"scans.old/brain", "old/brain", "scans", false},
        {"/data/scans.v2/brain.nii", "nii", "/data/scans.v2/brain", false},
        {"brain.nii.GZ", "GZ", "brain.nii", false},
        {"brain.tgz", "tgz", "brain", false},
        {".gz", "gz", "", true},
        {"brain.hdr", "hdr", "brain", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getExtension(c.name), c.extension) << c.name;
        EXPECT_EQ(getBasename(c.name), c.basename) << c.name;
        EXPECT_EQ(isCompressed(c.name), c.compressed) << c.name;
    }
}

std::string raised(std::string (*function)(std::string), const std::string& name) {
    try {
        function(name);
    } catch (const Error& error) {
        return error.message;
    }
    // Differs from every expected message, so a missing throw fails the comparison.
    return "(nothing thrown)";
}

TEST(Filename, NameWithoutDotRaises) {
    EXPECT_EQ(raised(getExtension, "brain"), "Could not find extension: brain\n\tio/filename:67");
    EXPECT_EQ(raised(getBasename, "brain"), "Could not find extension: brain\n\tio/filename:75");
    EXPECT_EQ(raised(getExtension, ""), "Could not find extension: \n\tio/filename:67");
    EXPECT_THROW(isCompressed("scans/brain"), Error);
}

}  // namespace
