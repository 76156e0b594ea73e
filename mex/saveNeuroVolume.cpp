// saveNeuroVolume(filename, image, spacing): stores a three-dimensional numeric array as a NIfTI-1
// file, gzip-compressed when the name ends in ".gz". uint8, uint16, single and double arrays are
// stored as they are; the other integer classes as the narrowest floating type that holds their
// values exactly (single for int8 and int16, double for int32 and uint32), and int64 and uint64 as
// double, rounded to nearest beyond 2^53.
#include <memory>
#include <type_traits>

#include "ionii.hpp"
#include "volume_gateway.hpp"

namespace Nifti = Quor::IO::Nifti;

namespace {

// Prints the progress lines and writes the volume. The header records one value per voxel, so only
// one component reaches this point, and then the voxel-major order of the file is the array's own.
// The Type line shows the bits of the image's own values (S); a class the file cannot hold as it is
// goes to the file as T, each value converted once.
template <class T, class S>
void write(const char* filename, const S* data, unsigned ndims, unsigned ncomponents,
           const unsigned* size, const float* spacing) {
    mexhost::printVolume("Writing", filename, size, spacing);
    mexhost::printLayout(ndims, ncomponents);
    mexPrintf("Type:       %d bits\n", int(8 * sizeof(S)));
    if constexpr (std::is_same<T, S>::value) {
        Nifti::write<T>(filename, data, size, spacing);
    } else {
        const std::size_t n = std::size_t(size[0]) * size[1] * size[2];
        const std::unique_ptr<T[]> converted(new T[n]);
        for (std::size_t i = 0; i < n; ++i) converted[i] = static_cast<T>(data[i]);
        Nifti::write<T>(filename, converted.get(), size, spacing);
    }
}

}  // namespace

void mexFunction(int nlhs, mxArray* /*plhs*/[], int nrhs, const mxArray* prhs[]) {
    mexhost::runVolumeGateway([&] {
        if (nrhs <= 1) {
            mexPrintf("Need to provide a filename and an image\n");
            return;
        }
        if (nlhs != 0) {
            mexPrintf("Do not provide an output\n");
            return;
        }
        const char* filename = mexhost::volumeFileName(prhs[0]);
        if (filename == nullptr) return;
        const mxArray* image = prhs[1];
        if (mxIsComplex(image) || mxIsSparse(image)) {
            mexPrintf("Image must be a real, full array\n");
            return;
        }
        const mwSize nd = mxGetNumberOfDimensions(image);
        if (nd != 3 && nd != 4) {
            mexPrintf("Only 3D images/fields/tensors are supported (got %d dimensions)\n", int(nd));
            return;
        }
        const mwSize* dims = mxGetDimensions(image);
        const unsigned size[3] = {mexhost::volumeExtent(dims[0]), mexhost::volumeExtent(dims[1]),
                                  mexhost::volumeExtent(dims[2])};
        const mwSize ncomponents = nd == 4 ? dims[3] : 1;

        float spacing[3] = {1.0f, 1.0f, 1.0f};
        if (nrhs == 3) {
            const mxArray* given = prhs[2];
            if (mxGetM(given) != 1 || mxGetN(given) != 3) {
                mexPrintf("Spacing matrix must be 1x3 (it is %llux%llu)\n",
                          static_cast<unsigned long long>(mxGetM(given)),
                          static_cast<unsigned long long>(mxGetN(given)));
                return;
            }
            if (!mexhost::isRealNumeric(given)) {
                mexPrintf("Spacing must be a real, full numeric array\n");
                return;
            }
            mexhost::numericValues(given, spacing, 3);
        }

        const mxClassID classID = mxGetClassID(image);
        if (!mxIsNumeric(image)) throw Error("Unknown pixel type (got %d)", int(classID));
        // Storing part of an interleaved buffer would leave a corrupted volume.
        if (ncomponents != 1)
            throw Error("Only one component per voxel can be stored (got %llu)",
                        static_cast<unsigned long long>(ncomponents));

        mexhost::visitNumeric(image, [&](const auto* data) {
            using S = std::remove_const_t<std::remove_pointer_t<decltype(data)>>;
            // uint8, uint16, single and double as they are; the other integers as the narrowest
            // floating type that holds every value of the class (double for the 64-bit ones, which
            // it holds up to 2^53).
            using T = std::conditional_t<
                std::is_floating_point<S>::value || std::is_same<S, uint8_T>::value ||
                    std::is_same<S, uint16_T>::value,
                S, std::conditional_t<(sizeof(S) <= 2), float, double>>;
            write<T>(filename, data, 3, 1, size, spacing);
        });
    });
}
