// The E-step kernels for the baseline instruction set of the build.
#define QUOR_REG_KERNELS estepKernelsBaseline
#define QUOR_REG_KERNELS_BUILT true
#include "estep_kernels_impl.hpp"
