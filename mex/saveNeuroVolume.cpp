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
void write(const char* filename, const S* data, unsigned ndims, unsigned ncomponents, const unsigned* size,
           const float* spacing) {
    mexhost::printVolume("Writing", filename, size, spacing);
    mexhost::printLayout(ndims, ncomponents);
    mexPrintf("Type:       %d bits\n", int(8 * sizeof(S)));
    if constexpr (std::is_same<T, S>::value) {
        Nifti::write<T>(filename, data, size, spacing);
    } else {
        const std::size_t n = std::size_t(size[0]) * size[1] * size[2];
        const std::unique_ptr<T[]> converted(new T[n]);
        Quor::IO::pixel::storeAll(data, n, converted.get());
        Nifti::write<T>(filename, converted.get(), size, spacing);
    }
}

// Real and full; an array of a class the file cannot hold is refused further on, by its pixel type.
bool realFull(const mxArray* a) { return !mxIsComplex(a) && !mxIsSparse(a); }

}  // namespace

void mexFunction(int nlhs, mxArray* /*plhs*/[], int nrhs, const mxArray* prhs[]) {
    mexhost::runVolumeGateway([&] {
        mexhost::VolumeToWrite volume;
        if (!mexhost::volumeToWrite(nlhs, nrhs, prhs, realFull, "Image must be a real, full array\n",
                                    mexhost::SpacingCheck::ShapeFirst, volume))
            return;
        const mxArray* image = volume.image;
        const mwSize ncomponents = volume.ncomponents;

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
            using T = std::conditional_t<std::is_floating_point<S>::value || std::is_same<S, uint8_T>::value ||
                                             std::is_same<S, uint16_T>::value,
                                         S, std::conditional_t<(sizeof(S) <= 2), float, double>>;
            write<T>(volume.filename, data, 3, 1, volume.size, volume.spacing);
        });
    });
}
