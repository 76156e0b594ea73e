/*
 * Checks how Error formats its text into a fixed buffer, how tag appends a line to it, and how
 * LocateError adds a source position and throws. The helper located catches what LocateError
 * throws and returns the text, so those tests can compare plain strings. The length cases rest on
 * a buffer of 1024 bytes, which leaves 1023 characters before the terminator.
 */
#include "error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

// The final return is reached only if nothing is thrown; its text then makes the caller's
// comparison fail.
std::string located(const Error& error, const char* file, int line) {
    try {
        LocateError(error, file, line);
    } catch (const Error& thrown) {
        return thrown.message;
    }
    return "(nothing thrown)";
}

TEST(Error, IsAPlainFixedSizeMessage) {
    static_assert(sizeof(Error) == 1024, "the message is the whole object");
    static_assert(std::is_trivially_copyable<Error>::value, "copied by value, nothing to release");
    static_assert(!std::is_polymorphic<Error>::value, "no virtual functions");
    const Error error("open: %s (error %d)", "a.nii.gz", -5);
    EXPECT_STREQ(error.message, "open: a.nii.gz (error -5)");
    // Equal addresses show that the text starts at the very beginning of the object.
    EXPECT_EQ(static_cast<const void*>(&error), static_cast<const void*>(error.message));
}

TEST(Error, MessageIsCutAt1023Characters) {
    const std::string exact(1023, 'a');
    EXPECT_EQ(std::string(Error("%s", exact.c_str()).message), exact);
    const std::string longer = std::string(1023, 'b') + "cdef";
    EXPECT_EQ(std::string(Error("%s", longer.c_str()).message), std::string(1023, 'b'));
}

TEST(Error, TagAppendsALine) {
    Error error("format");
    error.tag("%s %d", "line", 2);
    EXPECT_STREQ(error.message, "format\nline 2");

    // The line feed is added even when there is no text before it.
    Error empty("%s", "");
    empty.tag("\t%s:%d", "io/ionii", 423);
    EXPECT_STREQ(empty.message, "\n\tio/ionii:423");
}

TEST(Error, TagZeroesEverythingBehindTheText) {
    Error error("short");
    // The terminator of "short" is at index 5, so the filling starts behind it and leaves the
    // string itself intact.
    for (std::size_t i = 6; i < sizeof error.message; ++i) error.message[i] = 'x';
    error.tag("tag");
    EXPECT_STREQ(error.message, "short\ntag");
    // "short\ntag" occupies indices 0 to 8, so everything from 9 on must have been cleared of the
    // x characters.
    for (std::size_t i = 9; i < sizeof error.message; ++i) ASSERT_EQ(error.message[i], '\0') << i;
}

TEST(LocateError, AppendsTheSourceLineAndThrows) {
    EXPECT_EQ(located(Error("open: %s", "a.inr"), "io/ioinr", 308), "open: a.inr\n\tio/ioinr:308");
    // The throw-expression form of a raise site ends in the same thrown Error.
    std::string message;
    try {
        // LocateError throws while the operand is being evaluated, so the outer throw never takes
        // effect.
        throw LocateError(Error("format"), "io/ionii", 445);
    } catch (const Error& error) {
        message = error.message;
    }
    EXPECT_EQ(message, "format\n\tio/ionii:445");
}

TEST(LocateError, OverflowLosesTheEndOfTheLocation) {
    // 1021 characters leave room for the line feed and the tab only.
    const std::string text(1021, 'm');
    EXPECT_EQ(located(Error("%s", text.c_str()), "io/ionii", 423), text + "\n\t");
    // A full message keeps all of its text and gains nothing.
    const std::string full(1023, 'f');
    EXPECT_EQ(located(Error("%s", full.c_str()), "io/ionii", 423), full);
    // Partly fitting: the location is cut from its end.
    const std::string most(1010, 'p');
    // 1010 characters leave room for 13: the line feed, the tab, "io/ionii:" and two of the three
    // digits.
    EXPECT_EQ(located(Error("%s", most.c_str()), "io/ionii", 423), most + "\n\tio/ionii:42");
}

}  // namespace
