// [I, spacing] = loadNeuroVolume(filename, verbose): a NIfTI-1 volume (.nii or .nii.gz) as a
// three-dimensional uint8, uint16 or single array of the file's own element type, and its spacing.
#include "ionii.hpp"
#include "volume_gateway.hpp"

namespace Nifti = Quor::IO::Nifti;

namespace {

void help() { mexPrintf("[I,spacing] = loadNeuroVolume (filename, verbose)\n"); }

// A numeric 1-by-1 value (the host's own mxIsScalar also accepts logical and char values).
bool isNumericScalar(const mxArray* a) { return mxIsNumeric(a) && mxGetM(a) == 1 && mxGetN(a) == 1; }

// Creates the output array for the extents the header announced and fills it with the voxels. The
// array and the file share their layout, so the voxels go straight into it, with no staging copy;
// where the host takes an allocator block as the array's data, what a file's gzip member holds before
// the voxels (one-member files of other writers) is inflated into the block too, in front of them.
template <class T>
mxArray* read(const char* filename, unsigned voxOffset, const unsigned* size, mxClassID classID) {
    // NIfTI-1 extents are 16-bit, so each fits an mwSize of either API.
    const mwSize dims[3] = {static_cast<mwSize>(size[0]), static_cast<mwSize>(size[1]),
                            static_cast<mwSize>(size[2])};
    mexhost::OutputBlock image(3, dims, classID, voxOffset);
    Nifti::readVoxels(filename, voxOffset, static_cast<T*>(image.data()), size[0] * size[1] * size[2],
                      image.headroom());
    return image.release();
}

// Tells the user what the returned image leaves out of the file; each warning has its identifier,
// so that it can be turned off.
void warnOmissions(const char* filename, const Nifti::Omissions& omitted) {
    if (omitted.volumes > 1)
        mexhost::warn("quor:loadNeuroVolume:volumes", "%s holds %llu volumes: only the first is returned",
                      filename, static_cast<unsigned long long>(omitted.volumes));
    if (omitted.scaled)
        mexhost::warn("quor:loadNeuroVolume:scaling",
                      "%s asks for intensity scaling (scl_slope %g, scl_inter %g): the stored values "
                      "are returned unscaled",
                      filename, double(omitted.slope), double(omitted.inter));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const char* loaded = nullptr;  // the file whose image was returned
    Nifti::Omissions omitted;
    mexhost::runVolumeGateway([&] {
        const char* filename = mexhost::volumeToRead(nlhs, nrhs, prhs, help);
        if (filename == nullptr) return;

        // The header checks the extents, the voxel count and vox_offset before anything is allocated.
        unsigned ndims = 0, voxOffset = 0, size[3] = {0, 0, 0};
        float spacing[3] = {0.0f, 0.0f, 0.0f};
        Nifti::PixelType type = Nifti::UCHAR;
        Nifti::readHeader(filename, ndims, voxOffset, type, size, spacing, true, &omitted);

        if (nrhs == 2 && isNumericScalar(prhs[1]) && mxGetScalar(prhs[1]) == 1.0) {
            mexhost::printVolume("Reading", filename, size, spacing);
            mexPrintf("Type:       %d\n", int(type));
        }

        mxArray* image = nullptr;
        switch (type) {
            case Nifti::UCHAR: image = read<unsigned char>(filename, voxOffset, size, mxUINT8_CLASS); break;
            case Nifti::USHORT: image = read<unsigned short>(filename, voxOffset, size, mxUINT16_CLASS); break;
            case Nifti::FLOAT: image = read<float>(filename, voxOffset, size, mxSINGLE_CLASS); break;
            default: mexPrintf("Unsupported pixel type (%d)\n", int(type));
        }
        plhs[0] = image;
        if (image != nullptr) loaded = filename;

        if (nlhs == 2) plhs[1] = mexhost::spacingArray(spacing);
    });
    // After the handler: a warning the user made an error is raised as one.
    if (loaded != nullptr) warnOmissions(loaded, omitted);
}
