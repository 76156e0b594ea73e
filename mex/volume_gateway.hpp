// The rule every volume gateway follows: its whole body runs under one handler; an `Error` from the
// volume library becomes a MATLAB error whose text is the full message (location line included), any
// other exception becomes "Unknown Error\n". Usage problems are printed by the body, which then returns
// normally.
//
// The MATLAB error is raised only after the handler has finished: Octave's mexErrMsgTxt is itself a
// C++ exception, which a catch-all around the body would otherwise swallow. For the same reason a body
// never calls mexErrMsgTxt (or mexhost::raise) itself; it throws an `Error` instead.
#ifndef QUOR_MEX_VOLUME_GATEWAY_HPP
#define QUOR_MEX_VOLUME_GATEWAY_HPP

#include <cstring>

#include "error.hpp"
#include "mexhost.hpp"

namespace mexhost {

template <class Body>
void runVolumeGateway(Body&& body) {
    char text[sizeof(Error::message)];
    try {
        body();
        return;
    } catch (const Error& error) {
        std::memcpy(text, error.message, sizeof text);
    } catch (...) {
        std::strcpy(text, "Unknown Error\n");
    }
    mexErrMsgTxt(text);
}

// The file name a volume gateway takes as its first argument, or null after printing why `a` cannot
// be one (`usage`, when given, is printed first). A name holding a NUL is refused: its copy would end
// there and name another file.
inline const char* volumeFileName(const mxArray* a, void (*usage)() = nullptr) {
    const char* filename = fileName(a);
    const char* problem = filename == nullptr ? "Filename must be a character row vector\n"
                          : containsNul(a)    ? "Filename must not hold a NUL character\n"
                                              : nullptr;
    if (problem == nullptr) return filename;
    if (usage != nullptr) usage();
    mexPrintf("%s", problem);
    return nullptr;
}

// A host extent as the volume library's unsigned extent; one beyond 32 bits saturates, so that the
// library's checks refuse it rather than see it wrapped.
inline unsigned volumeExtent(mwSize n) {
    return static_cast<std::size_t>(n) > 0xffffffffu ? 0xffffffffu : static_cast<unsigned>(n);
}

// The first progress lines of a volume gateway, labels padded so that every value starts in column 13:
// "Reading     <file>" (or "Writing"), then the size and the spacing.
inline void printVolume(const char* action, const char* filename, const unsigned size[3],
                        const float spacing[3]) {
    mexPrintf("%-12s%s\n", action, filename);
    // Unsigned: an extent of 2^31 or more shows as it is, before the writer refuses it.
    mexPrintf("Size:       (%u,%u,%u)\n", size[0], size[1], size[2]);
    mexPrintf("Spacing:    (%f,%f,%f)\n", static_cast<double>(spacing[0]),
              static_cast<double>(spacing[1]), static_cast<double>(spacing[2]));
}

// The lines that follow for a gateway that knows the layout: dimensions and components per voxel.
inline void printLayout(unsigned ndims, unsigned ncomponents) {
    mexPrintf("Dimensions: %dD\n", static_cast<int>(ndims));
    mexPrintf("Components: %d\n", static_cast<int>(ncomponents));
}

}  // namespace mexhost

#endif
