// Compiles and links only where libdeflate is found: the one test of it that the CMake build
// (io/CMakeLists.txt), build_toolbox.m (as a plug-in, with QUOR_PROBE_MEX) and the Octave
// package's Makefile compile, where pkg-config does not know libdeflate.
#include <libdeflate.h>

#if defined(QUOR_PROBE_MEX)
#include "mex.h"

void mexFunction(int, mxArray**, int, const mxArray**) {
    libdeflate_free_decompressor(libdeflate_alloc_decompressor());
}
#else
int main() {
    libdeflate_free_decompressor(libdeflate_alloc_decompressor());
    return 0;
}
#endif
