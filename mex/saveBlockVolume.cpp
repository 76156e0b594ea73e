// saveBlockVolume(filename, I) or saveBlockVolume(filename, I, spacing): stores a 3-D volume (X by Y
// by Z), vector field or tensor field (X by Y by Z by C) as a gzip-compressed INR file. Six
// components (tensors) are stored as 64-bit floats, everything else as 32-bit floats. I may be of any
// real numeric class or logical, the spacing of any real numeric class: their values are converted to
// the stored floating type, rounded to nearest where it cannot hold them exactly.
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

bool realNumericOrLogical(const mxArray* a) {
    return mexhost::isRealNumeric(a) || (mxIsLogical(a) && !mxIsSparse(a));
}

void save(int nlhs, int nrhs, const mxArray* prhs[]) {
    mexhost::VolumeToWrite volume;
    if (!mexhost::volumeToWrite(nlhs, nrhs, prhs, realNumericOrLogical,
                                "Image must be a real, full numeric or logical array\n",
                                mexhost::SpacingCheck::ClassFirst, volume))
        return;
    const unsigned ncomponents = mexhost::volumeExtent(volume.ncomponents);

    // 64-bit floats for six components, 32-bit floats otherwise, whatever the image's class.
    mexhost::visitNumeric(volume.image, [&](const auto* in) {
        if (ncomponents == 6) writeAs<double>(volume.filename, in, ncomponents, volume.size, volume.spacing);
        else writeAs<float>(volume.filename, in, ncomponents, volume.size, volume.spacing);
    });
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)plhs;
    mexhost::runVolumeGateway([&] { save(nlhs, nrhs, prhs); });
}
