// The rule every volume gateway follows: its whole body runs under one handler; an `Error` from the
// volume library becomes a MATLAB error whose text is the full message (location line included), any
// other exception becomes "Unknown Error\n". Usage problems are printed by the body, which then returns
// normally.
//
// The MATLAB error is raised only after the handler has finished: Octave's mexErrMsgTxt is itself a
// C++ exception, which a catch-all around the body would otherwise swallow. For the same reason a body
// never calls mexErrMsgTxt (or mexhost::raise) itself; it throws an `Error` instead.
//
// Beside the rule, what the two readers and the two writers check and print alike; what only one
// format needs (its types, its layout, its own refusals) stays in its gateway.
#ifndef QUOR_MEX_VOLUME_GATEWAY_HPP
#define QUOR_MEX_VOLUME_GATEWAY_HPP

#include <cstddef>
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

// The file name of a volume reader's call, or null after printing why there is none: no input, no
// output requested, or a first input that is no usable name (`usage`, when given, is printed first).
inline const char* volumeToRead(int nlhs, int nrhs, const mxArray* const prhs[], void (*usage)() = nullptr) {
    const char* problem = nrhs < 1   ? "Need to provide a filename\n"
                          : nlhs < 1 ? "Need to provide an output\n"
                                     : nullptr;
    if (problem == nullptr) return volumeFileName(prhs[0], usage);
    if (usage != nullptr) usage();
    mexPrintf("%s", problem);
    return nullptr;
}

// A host extent as the volume library's unsigned extent; one beyond 32 bits saturates, so that the
// library's checks refuse it rather than see it wrapped.
inline unsigned volumeExtent(mwSize n) {
    return static_cast<std::size_t>(n) > 0xffffffffu ? 0xffffffffu : static_cast<unsigned>(n);
}

// A volume to write, as the arguments of saveXxxVolume(filename, image) or saveXxxVolume(filename,
// image, spacing) give it.
struct VolumeToWrite {
    const char* filename = nullptr;
    const mxArray* image = nullptr;
    unsigned size[3] = {0, 0, 0};
    mwSize ncomponents = 1;                 // the fourth extent, not saturated; 1 for a 3-D image
    float spacing[3] = {1.0f, 1.0f, 1.0f};  // unless one is given
};

// The test of a spacing argument that a writer makes first, the other one following: its shape or
// its class.
enum class SpacingCheck { ShapeFirst, ClassFirst };

// Checks the arguments of a volume writer and returns true, or prints the first problem and returns
// false: too few inputs, an output requested, no usable file name, an image that `imageFits` refuses
// (then `imageProblem` is printed), an image of neither 3 nor 4 dimensions, and with exactly three
// inputs a spacing that is not a real numeric 1-by-3 array. Further inputs are not looked at.
inline bool volumeToWrite(int nlhs, int nrhs, const mxArray* const prhs[], bool (*imageFits)(const mxArray*),
                          const char* imageProblem, SpacingCheck order, VolumeToWrite& volume) {
    if (nrhs < 2) {
        mexPrintf("Need to provide a filename and an image\n");
        return false;
    }
    if (nlhs != 0) {
        mexPrintf("Do not provide an output\n");
        return false;
    }
    volume.filename = volumeFileName(prhs[0]);
    if (volume.filename == nullptr) return false;
    volume.image = prhs[1];
    if (!imageFits(volume.image)) {
        mexPrintf("%s", imageProblem);
        return false;
    }
    const mwSize nd = mxGetNumberOfDimensions(volume.image);
    if (nd != 3 && nd != 4) {
        mexPrintf("Only 3D images/fields/tensors are supported (got %d dimensions)\n", static_cast<int>(nd));
        return false;
    }
    const mwSize* dims = mxGetDimensions(volume.image);
    for (int i = 0; i < 3; ++i) volume.size[i] = volumeExtent(dims[i]);
    volume.ncomponents = nd == 4 ? dims[3] : 1;

    if (nrhs == 3) {
        const mxArray* given = prhs[2];
        const auto wrongShape = [given] {
            const std::size_t m = mxGetM(given), n = mxGetN(given);
            if (m == 1 && n == 3) return false;
            // As they are: a host count of 2^32 or more would show cut to 32 bits.
            mexPrintf("Spacing matrix must be 1x3 (it is %llux%llu)\n", static_cast<unsigned long long>(m),
                      static_cast<unsigned long long>(n));
            return true;
        };
        const auto wrongClass = [given] {
            if (isRealNumeric(given)) return false;
            mexPrintf("Spacing must be a real, full numeric array\n");
            return true;
        };
        if (order == SpacingCheck::ShapeFirst ? wrongShape() || wrongClass() : wrongClass() || wrongShape())
            return false;
        numericValues(given, volume.spacing, 3);
    }
    return true;
}

// The spacing output of a volume reader: a 1-by-3 double row.
inline mxArray* spacingArray(const float spacing[3]) {
    mxArray* array = mxCreateDoubleMatrix(1, 3, mxREAL);
    double* out = mxGetPr(array);
    for (int i = 0; i < 3; ++i) out[i] = static_cast<double>(spacing[i]);
    return array;
}

// The first progress lines of a volume gateway, labels padded so that every value starts in column 13:
// "Reading     <file>" (or "Writing"), then the size and the spacing.
inline void printVolume(const char* action, const char* filename, const unsigned size[3], const float spacing[3]) {
    mexPrintf("%-12s%s\n", action, filename);
    // Unsigned: an extent of 2^31 or more shows as it is, before the writer refuses it.
    mexPrintf("Size:       (%u,%u,%u)\n", size[0], size[1], size[2]);
    mexPrintf("Spacing:    (%f,%f,%f)\n", static_cast<double>(spacing[0]), static_cast<double>(spacing[1]),
              static_cast<double>(spacing[2]));
}

// The lines that follow for a gateway that knows the layout: dimensions and components per voxel.
inline void printLayout(unsigned ndims, unsigned ncomponents) {
    mexPrintf("Dimensions: %dD\n", static_cast<int>(ndims));
    mexPrintf("Components: %d\n", static_cast<int>(ncomponents));
}

}  // namespace mexhost

#endif
