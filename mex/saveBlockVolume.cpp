// saveBlockVolume(filename, I) or saveBlockVolume(filename, I, spacing): stores a 3-D volume (X by Y
// by Z), vector field or tensor field (X by Y by Z by C) as a gzip-compressed INR file. Six
// components (tensors) are stored as 64-bit floats, everything else as 32-bit floats. I may be of any
// real numeric class or logical, the spacing of any real numeric class: their values are converted to
// the stored floating type, rounded to nearest where it cannot hold them exactly.
#include <cstddef>

#include "ioinr.hpp"
#include "volume_gateway.hpp"

using Quor::IO::Inr;

namespace {

// Prints what is about to be written and writes the image, whose values are S, as a file of T.
template <class T, class S>
void writeAs(const char* filename, const S* in, unsigned ncomponents, const unsigned size[3],
             const float spacing[3]) {
    // Refuse what the library cannot write before anything is printed or allocated.
    Inr::count(filename, 3, ncomponents, size, sizeof(T));

    mexhost::printVolume("Writing", filename, size, spacing);
    mexhost::printLayout(3, ncomponents);
    mexPrintf("Type:       %s %s\n", Inr::InfoText<T>::type_text, Inr::InfoText<T>::pixtype_text);
    Inr::writePlanar<T>(filename, in, ncomponents, size, spacing);
}

void save(int nlhs, int nrhs, const mxArray* prhs[]) {
    if (nrhs < 2) {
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
    if (!mexhost::isRealNumeric(image) && !(mxIsLogical(image) && !mxIsSparse(image))) {
        mexPrintf("Image must be a real, full numeric or logical array\n");
        return;
    }
    const mwSize nd = mxGetNumberOfDimensions(image);
    if (nd != 3 && nd != 4) {
        mexPrintf("Only 3D images/fields/tensors are supported (got %d dimensions)\n",
                  static_cast<int>(nd));
        return;
    }
    const mwSize* dims = mxGetDimensions(image);
    const unsigned size[3] = {mexhost::volumeExtent(dims[0]), mexhost::volumeExtent(dims[1]),
                              mexhost::volumeExtent(dims[2])};
    const unsigned ncomponents = nd == 4 ? mexhost::volumeExtent(dims[3]) : 1;

    float spacing[3] = {1, 1, 1};
    if (nrhs == 3) {
        const mxArray* given = prhs[2];
        if (!mexhost::isRealNumeric(given)) {
            mexPrintf("Spacing must be a real, full numeric array\n");
            return;
        }
        const std::size_t m = mxGetM(given), n = mxGetN(given);
        if (m != 1 || n != 3) {
            // As they are: a host count of 2^32 or more would show cut to 32 bits.
            mexPrintf("Spacing matrix must be 1x3 (it is %llux%llu)\n",
                      static_cast<unsigned long long>(m), static_cast<unsigned long long>(n));
            return;
        }
        mexhost::numericValues(given, spacing, 3);
    }

    // 64-bit floats for six components, 32-bit floats otherwise, whatever the image's class.
    mexhost::visitNumeric(image, [&](const auto* in) {
        if (ncomponents == 6) writeAs<double>(filename, in, ncomponents, size, spacing);
        else writeAs<float>(filename, in, ncomponents, size, spacing);
    });
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)plhs;
    mexhost::runVolumeGateway([&] { save(nlhs, nrhs, prhs); });
}
