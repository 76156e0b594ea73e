/* The project's stand-in of MATLAB's MEX API (libmex), written from MATLAB's public documentation:
 * the entry point every plug-in exports and the calls the toolbox's gateways make. See matrix.h. */
#ifndef QUOR_STANDIN_MEX_H
#define QUOR_STANDIN_MEX_H

#include "matrix.h"

#if defined(_WIN32)
#define QUOR_MEX_ENTRY __declspec(dllexport)
#else
#define QUOR_MEX_ENTRY __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What every plug-in defines: MATLAB calls it with the outputs requested and the inputs given. */
QUOR_MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

QUOR_MX_API int mexPrintf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
QUOR_MX_API void mexErrMsgTxt(const char* text)
#if defined(__GNUC__)
    __attribute__((noreturn))
#endif
    ;
QUOR_MX_API void mexErrMsgIdAndTxt(const char* id, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((noreturn, format(printf, 2, 3)))
#endif
    ;
QUOR_MX_API void mexWarnMsgIdAndTxt(const char* id, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
QUOR_MX_API int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name);

#ifdef __cplusplus
}
#endif

#endif
