// Exceptions of the volume I/O library.
//
// `Error` is a fixed-size formatted message: building and throwing one never allocates beyond the
// exception object itself, so it also works when the heap is exhausted. `LocateError` appends the
// raise site ("\t<unit>:<line>") and throws; raise sites pass stable identifiers, not __LINE__, so the
// location a user sees does not move with edits.
#ifndef QUOR_IO_ERROR_HPP
#define QUOR_IO_ERROR_HPP

#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(__GNUC__)
#define QUOR_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QUOR_PRINTF(fmt, args)
#endif

class Error {
public:
    char message[1024];

    explicit Error(const char* format, ...) QUOR_PRINTF(2, 3) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
        message[sizeof message - 1] = '\0';
    }

    // Appends a line to the message; what does not fit into 1023 characters is cut from the end.
    void tag(const char* format, ...) QUOR_PRINTF(2, 3) {
        char line[sizeof message];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        line[sizeof line - 1] = '\0';

        // The message, a line feed and the new line, cut at 1023 characters; every byte behind the
        // terminator is zero.
        std::size_t length = std::strlen(message);
        if (length < sizeof message - 1) message[length++] = '\n';
        const std::size_t room = sizeof message - 1 - length;
        std::size_t added = std::strlen(line);
        if (added > room) added = room;
        std::memcpy(message + length, line, added);
        length += added;
        std::memset(message + length, 0, sizeof message - length);
    }
};

class LocateError {
public:
    template <class E>
    [[noreturn]] LocateError(E error, const char* file, int line) {
        error.tag("\t%s:%d", file, line);
        throw error;
    }
};

#endif
