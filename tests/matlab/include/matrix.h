/* The project's stand-in of MATLAB's array API (libmx), written from MATLAB's public documentation of
 * the MEX/MX C API: the types, and the functions the toolbox's gateways call, with their documented
 * signatures. Not MATLAB's header: only enough to build the gateways in the MATLAB configuration and
 * run them in the stand-in host (tests/matlab).
 *
 * MX_COMPAT_32 selects the 32-bit-compatible API (mwSize and mwIndex are int, the _700 entry
 * points); without it sizes are size_t (the _730 entry points), MATLAB's large-array API. */
#ifndef QUOR_STANDIN_MATRIX_H
#define QUOR_STANDIN_MATRIX_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#include <uchar.h>
#endif

#if defined(_WIN32)
/* Gives plug-in code a C interface to arrays that it can hold only by pointer: creators return an
   mxArray*, and reading, filling, nesting and releasing go through functions. Calls whose
   signatures depend on the size type are declared twice, with int and with size_t, under suffixed
   names that stay the same in both configurations. The plain names are macros, defined last, that
   pick one set according to MX_COMPAT_32. One build of the library can therefore serve plug-ins
   compiled either way. */
#define QUOR_MX_API __declspec(dllimport)
#else
#define QUOR_MX_API __attribute__((visibility("default")))
#endif
#if defined(QUOR_BUILDING_MX_STANDIN) && defined(_WIN32)
#undef QUOR_MX_API
/* The library's own build defines QUOR_BUILDING_MX_STANDIN before including this header, which
   turns the Windows imports into exports. Elsewhere the one visibility attribute serves both
   sides. */
#define QUOR_MX_API __declspec(dllexport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The structure's body is in mx_standin.cpp, so its layout can change without recompiling code
   that sees only this header. */
typedef struct mxArray_tag mxArray;

#if defined(MX_COMPAT_32)
/* In this mode a size can be negative, which the _700 creators reject before converting it to
   size_t. */
typedef int mwSize;
typedef int mwIndex;
#else
typedef size_t mwSize;
typedef size_t mwIndex;
#endif

typedef int8_t int8_T;
typedef uint8_t uint8_T;
typedef int16_t int16_T;
typedef uint16_t uint16_T;
typedef int32_t int32_T;
typedef uint32_t uint32_T;
typedef int64_t int64_T;
typedef uint64_t uint64_T;
/* One character takes two bytes, which elementSize must match for mxCHAR_CLASS. */
typedef char16_t mxChar;
typedef bool mxLogical;

/* The order of the values is relied on: className indexes its table by them, mxIsNumeric tests the
   range from mxDOUBLE_CLASS to mxUINT64_CLASS, and readValue loops from mxCELL_CLASS to
   mxUINT64_CLASS. Insert or move a value only together with those. */
typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS,
    mxSTRUCT_CLASS,
    mxLOGICAL_CLASS,
    mxCHAR_CLASS,
    mxVOID_CLASS,
    mxDOUBLE_CLASS,
    mxSINGLE_CLASS,
    mxINT8_CLASS,
    mxUINT8_CLASS,
    mxINT16_CLASS,
    mxUINT16_CLASS,
    mxINT32_CLASS,
    mxUINT32_CLASS,
    mxINT64_CLASS,
    mxUINT64_CLASS,
    mxFUNCTION_CLASS
} mxClassID;

/* The creators accept either value but make real arrays in both cases. */
typedef enum { mxREAL = 0, mxCOMPLEX } mxComplexity;

/* Unversioned: the same in both APIs. */
QUOR_MX_API double* mxGetPr(const mxArray* a);
QUOR_MX_API void* mxGetData(const mxArray* a);
QUOR_MX_API mxChar* mxGetChars(const mxArray* a);
QUOR_MX_API size_t mxGetM(const mxArray* a);
QUOR_MX_API size_t mxGetN(const mxArray* a);
QUOR_MX_API size_t mxGetNumberOfElements(const mxArray* a);
QUOR_MX_API double mxGetScalar(const mxArray* a);
QUOR_MX_API mxClassID mxGetClassID(const mxArray* a);
QUOR_MX_API int mxGetNumberOfFields(const mxArray* a);
QUOR_MX_API bool mxIsDouble(const mxArray* a);
QUOR_MX_API bool mxIsSingle(const mxArray* a);
QUOR_MX_API bool mxIsNumeric(const mxArray* a);
QUOR_MX_API bool mxIsLogical(const mxArray* a);
QUOR_MX_API bool mxIsChar(const mxArray* a);
QUOR_MX_API bool mxIsStruct(const mxArray* a);
QUOR_MX_API bool mxIsEmpty(const mxArray* a);
QUOR_MX_API bool mxIsComplex(const mxArray* a);
QUOR_MX_API bool mxIsSparse(const mxArray* a);
QUOR_MX_API bool mxIsClass(const mxArray* a, const char* name);
QUOR_MX_API mxArray* mxCreateString(const char* text);
QUOR_MX_API mxArray* mxCreateDoubleScalar(double value);
QUOR_MX_API mxArray* mxDuplicateArray(const mxArray* a);
QUOR_MX_API void mxDestroyArray(mxArray* a);
QUOR_MX_API void* mxMalloc(size_t n);
QUOR_MX_API void* mxCalloc(size_t n, size_t size);
QUOR_MX_API void mxFree(void* p);
QUOR_MX_API size_t mxGetElementSize(const mxArray* a);
/* Ownership of the block passes to the array, so the caller must not free it afterwards. */
QUOR_MX_API void mxSetData(mxArray* a, void* data);

/* Versioned: _700 takes and gives int sizes, _730 size_t ones. */
QUOR_MX_API int mxGetNumberOfDimensions_700(const mxArray* a);
/* These int sizes are a copy refreshed at each call, whereas the _730 pointer leads straight to
   the array's own sizes. */
QUOR_MX_API const int* mxGetDimensions_700(const mxArray* a);
QUOR_MX_API int mxGetString_700(const mxArray* a, char* buffer, int n);
QUOR_MX_API mxArray* mxCreateDoubleMatrix_700(int m, int n, mxComplexity complexity);
QUOR_MX_API mxArray* mxCreateNumericMatrix_700(int m, int n, mxClassID id, mxComplexity complexity);
QUOR_MX_API mxArray* mxCreateNumericArray_700(int ndims, const int* dims, mxClassID id, mxComplexity complexity);
QUOR_MX_API mxArray* mxCreateStructMatrix_700(int m, int n, int nfields, const char** names);
QUOR_MX_API mxArray* mxCreateCellMatrix_700(int m, int n);
QUOR_MX_API mxArray* mxGetField_700(const mxArray* a, int i, const char* name);
QUOR_MX_API mxArray* mxGetFieldByNumber_700(const mxArray* a, int i, int field);
QUOR_MX_API void mxSetFieldByNumber_700(mxArray* a, int i, int field, mxArray* value);
QUOR_MX_API void mxSetField_700(mxArray* a, int i, const char* name, mxArray* value);
QUOR_MX_API void mxSetCell_700(mxArray* a, int i, mxArray* value);
QUOR_MX_API int mxSetDimensions_700(mxArray* a, const int* dims, int ndims);

QUOR_MX_API size_t mxGetNumberOfDimensions_730(const mxArray* a);
QUOR_MX_API const size_t* mxGetDimensions_730(const mxArray* a);
QUOR_MX_API int mxGetString_730(const mxArray* a, char* buffer, size_t n);
QUOR_MX_API mxArray* mxCreateDoubleMatrix_730(size_t m, size_t n, mxComplexity complexity);
QUOR_MX_API mxArray* mxCreateNumericMatrix_730(size_t m, size_t n, mxClassID id, mxComplexity complexity);
QUOR_MX_API mxArray* mxCreateNumericArray_730(size_t ndims, const size_t* dims, mxClassID id,
                                              mxComplexity complexity);
QUOR_MX_API mxArray* mxCreateStructMatrix_730(size_t m, size_t n, int nfields, const char** names);
QUOR_MX_API mxArray* mxCreateCellMatrix_730(size_t m, size_t n);
QUOR_MX_API mxArray* mxGetField_730(const mxArray* a, size_t i, const char* name);
QUOR_MX_API mxArray* mxGetFieldByNumber_730(const mxArray* a, size_t i, int field);
QUOR_MX_API void mxSetFieldByNumber_730(mxArray* a, size_t i, int field, mxArray* value);
QUOR_MX_API void mxSetField_730(mxArray* a, size_t i, const char* name, mxArray* value);
QUOR_MX_API void mxSetCell_730(mxArray* a, size_t i, mxArray* value);
QUOR_MX_API int mxSetDimensions_730(mxArray* a, const size_t* dims, size_t ndims);

#ifdef __cplusplus
}
#endif

#if defined(MX_COMPAT_32)
/* The argument is an operand of ##, so it is pasted as written and not expanded first: mxGetField
   becomes mxGetField_700 here, although mxGetField is itself a macro. */
#define QUOR_MX_VERSIONED(name) name##_700
#else
#define QUOR_MX_VERSIONED(name) name##_730
#endif
/* These macros replace the bare name, not a call with arguments, so taking a function's address
   selects the version too. */
#define mxGetNumberOfDimensions QUOR_MX_VERSIONED(mxGetNumberOfDimensions)
#define mxGetDimensions QUOR_MX_VERSIONED(mxGetDimensions)
#define mxGetString QUOR_MX_VERSIONED(mxGetString)
#define mxCreateDoubleMatrix QUOR_MX_VERSIONED(mxCreateDoubleMatrix)
#define mxCreateNumericMatrix QUOR_MX_VERSIONED(mxCreateNumericMatrix)
#define mxCreateNumericArray QUOR_MX_VERSIONED(mxCreateNumericArray)
#define mxCreateStructMatrix QUOR_MX_VERSIONED(mxCreateStructMatrix)
#define mxCreateCellMatrix QUOR_MX_VERSIONED(mxCreateCellMatrix)
#define mxGetField QUOR_MX_VERSIONED(mxGetField)
#define mxGetFieldByNumber QUOR_MX_VERSIONED(mxGetFieldByNumber)
#define mxSetFieldByNumber QUOR_MX_VERSIONED(mxSetFieldByNumber)
#define mxSetField QUOR_MX_VERSIONED(mxSetField)
#define mxSetCell QUOR_MX_VERSIONED(mxSetCell)
#define mxSetDimensions QUOR_MX_VERSIONED(mxSetDimensions)

#endif
