// saveNeuroVolume(filename, image, spacing): stores a three-dimensional uint8, uint16, single or
// double array as a NIfTI-1 file, gzip-compressed when the name ends in ".gz".
#include "ionii.hpp"
#include "volume_gateway.hpp"

namespace Nifti = Quor::IO::Nifti;

namespace {

// Prints the progress lines and writes the volume. The header records one value per voxel, so only
// one component reaches this point, and then the voxel-major order of the file is the array's own.
template <class T>
void write(const char* filename, const T* data, unsigned ndims, unsigned ncomponents,
           const unsigned* size, const float* spacing) {
    mexhost::printVolume("Writing", filename, size, spacing);
    mexhost::printLayout(ndims, ncomponents);
    mexPrintf("Type:       %d bits\n", int(8 * sizeof(T)));
    Nifti::write<T>(filename, data, size, spacing);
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
            if (!mexhost::isRealDouble(given)) {
                mexPrintf("Spacing must be a real, full double array\n");
                return;
            }
            const double* values = mxGetPr(given);
            for (int i = 0; i < 3; ++i) spacing[i] = static_cast<float>(values[i]);
        }

        const mxClassID classID = mxGetClassID(image);
        switch (classID) {
            case mxDOUBLE_CLASS:
            case mxSINGLE_CLASS:
            case mxUINT8_CLASS:
            case mxUINT16_CLASS: break;
            case mxINT8_CLASS:
            case mxINT16_CLASS:
            case mxINT32_CLASS:
            case mxUINT32_CLASS:
            case mxINT64_CLASS:
            case mxUINT64_CLASS:
                throw Error("Cannot store arrays of class %s: use uint8, uint16, single or double",
                            mxGetClassName(image));
            default: throw Error("Unknown pixel type (got %d)", int(classID));
        }
        // Storing part of an interleaved buffer would leave a corrupted volume.
        if (ncomponents != 1)
            throw Error("Only one component per voxel can be stored (got %llu)",
                        static_cast<unsigned long long>(ncomponents));

        const void* data = mxGetData(image);
        switch (classID) {
            case mxDOUBLE_CLASS:
                write(filename, static_cast<const double*>(data), 3, 1, size, spacing);
                break;
            case mxSINGLE_CLASS:
                write(filename, static_cast<const float*>(data), 3, 1, size, spacing);
                break;
            case mxUINT8_CLASS:
                write(filename, static_cast<const unsigned char*>(data), 3, 1, size, spacing);
                break;
            default: write(filename, static_cast<const unsigned short*>(data), 3, 1, size, spacing);
        }
    });
}
