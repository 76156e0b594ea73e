// The E-step kernels for the baseline instruction set of the build.
#include "estep_kernels_impl.hpp"

const Quor::Reg::detail::EstepKernels* Quor::Reg::detail::estepKernelsBaseline() { return &kKernels; }
