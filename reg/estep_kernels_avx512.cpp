// The E-step kernels with AVX-512 (the build compiles this file with -mavx512f where the compiler
// takes it; compiled without AVX-512, it offers none).
#define QUOR_REG_KERNELS estepKernelsAvx512
#if defined(__AVX512F__)
#define QUOR_REG_KERNELS_BUILT true
#endif
#include "estep_kernels_impl.hpp"
