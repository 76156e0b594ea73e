// The E-step kernels with AVX2, for the processors that have it (the build compiles this file with
// -mavx2 where the compiler takes it). Compiled without AVX2, it offers none.
#if defined(__AVX2__)
#include "estep_kernels_impl.hpp"

const Quor::Reg::detail::EstepKernels* Quor::Reg::detail::estepKernelsAvx2() { return &kKernels; }
#else
#include "estep_kernels.hpp"

const Quor::Reg::detail::EstepKernels* Quor::Reg::detail::estepKernelsAvx2() { return nullptr; }
#endif
