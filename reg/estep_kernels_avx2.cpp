// The E-step kernels with AVX2 (the build compiles this file with -mavx2 where the compiler takes
// it; compiled without AVX2, it offers none).
#define QUOR_REG_KERNELS estepKernelsAvx2
#if defined(__AVX2__)
#define QUOR_REG_KERNELS_BUILT true
#endif
#include "estep_kernels_impl.hpp"
