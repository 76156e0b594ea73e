// I = loadBlockVolume(filename) or [I, spacing] = loadBlockVolume(filename): an INR volume, vector
// field or tensor field as a double array (X by Y by Z, by C when there are C > 1 components), and
// the voxel spacing as a 1-by-3 row vector.
#include <cstddef>
#include <type_traits>

#include "ioinr.hpp"
#include "volume_gateway.hpp"

using Quor::IO::Inr;

namespace {

void load(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const char* filename = mexhost::volumeToRead(nlhs, nrhs, prhs);
    if (filename == nullptr) return;

    unsigned size[3] = {0, 0, 0}, ndims = 0, ncomponents = 0;
    float spacing[3] = {0, 0, 0};
    Inr::PixelType type = Inr::UNKNOWN;
    Inr::Storage storage;  // where the voxels start, and their byte order
    Inr::readHeader(filename, ndims, ncomponents, type, size, spacing, &storage);
    if (ndims != 3) {
        mexPrintf("Only 3D images are supported\n");
        return;
    }

    const char* typeText = "unknown";
    const char* pixsizeText = nullptr;
    std::size_t elementSize = 1;
    Inr::visit(type, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        typeText = Inr::InfoText<T>::type_text;
        pixsizeText = Inr::InfoText<T>::pixtype_text;
        elementSize = sizeof(T);
    });
    // The output holds at least one component per voxel. Refuse what the host or the reader cannot
    // index before anything is printed or allocated.
    const unsigned planes = ncomponents > 1 ? ncomponents : 1;
    const std::size_t nvoxels = Inr::count(filename, 3, planes, size, elementSize) / planes;
    if (type == Inr::FLOAT || type == Inr::DOUBLE)
        Inr::requireVoxels(filename, storage, nvoxels * ncomponents * elementSize);

    mexhost::printVolume("Reading", filename, size, spacing);
    mexhost::printLayout(ndims, ncomponents);
    if (pixsizeText != nullptr) mexPrintf("Type:       %s %s\n", typeText, pixsizeText);
    else mexPrintf("Type:       %s\n", typeText);

    // Inr::count refused extents beyond 2^31 - 1, so each fits an mwSize of either API.
    const mwSize dims[4] = {static_cast<mwSize>(size[0]), static_cast<mwSize>(size[1]),
                            static_cast<mwSize>(size[2]), static_cast<mwSize>(planes)};
    // An unsupported type, or no component, is returned as zeros: only then does the array need the
    // host's zero-fill. Doubles of one component inflate straight into the array, and what a member
    // holds before them (the header, in one-member files) may land in front of it where the host
    // gives room there.
    const bool filled = (type == Inr::FLOAT || type == Inr::DOUBLE) && ncomponents != 0;
    const std::size_t headroom = type == Inr::DOUBLE && ncomponents == 1 ? storage.offset : 0;
    mexhost::OutputBlock image(ncomponents > 1 ? 4 : 3, dims, mxDOUBLE_CLASS, headroom, !filled);
    double* out = static_cast<double*>(image.data());
    if (type == Inr::FLOAT) Inr::readPlanar<float>(filename, out, nvoxels, ncomponents, storage);
    else if (type == Inr::DOUBLE)
        Inr::readPlanar<double>(filename, out, nvoxels, ncomponents, storage, image.headroom());
    else mexPrintf("Unsupported pixel type (%d)\n", static_cast<int>(type));

    plhs[0] = image.release();
    if (nlhs == 2) plhs[1] = mexhost::spacingArray(spacing);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    mexhost::runVolumeGateway([&] { load(nlhs, plhs, nrhs, prhs); });
}
