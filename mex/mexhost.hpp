// The thin host layer that the gateways share. Gateways call the MEX API by its own names; what
// several of them do alike, and every place where GNU Octave and MATLAB differ, lives here once.
#ifndef QUOR_MEX_MEXHOST_HPP
#define QUOR_MEX_MEXHOST_HPP

#include <cstddef>

#include "mex.h"

namespace mexhost {

// Largest count the functions handle: sizes, dimensions and indices are 32-bit ints.
constexpr std::size_t kMaxCount = 2147483647u;

// Raises a MATLAB error with printf-style text (formatted into a stack buffer, so nothing is left to
// release when the host unwinds). On Octave the host prefixes the function name.
[[noreturn]] void raise(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// True for a real, full (not sparse, not complex) double array.
bool isRealDouble(const mxArray* a);

// True for a character row vector (a 1-by-n or empty char array), the form a file name takes.
bool isCharRow(const mxArray* a);

// Raises "<name> must be a real, full double array" unless `a` is one.
void requireRealDouble(const mxArray* a, const char* name);

// A host size as a 32-bit count; raises "<what> is too large ..." when it does not fit.
int count32(std::size_t n, const char* what);

// a * b as a 32-bit count; raises "<what> is too large ..." when the product does not fit.
int product32(int a, int b, const char* what);

// True when a * b fits a 32-bit count (both non-negative).
bool fitsProduct32(std::size_t a, std::size_t b);

// The dimensions of `a` as 32-bit ints into dims[0..max), padded with 1; returns how many the host
// reports (at least 2; trailing singletons are already dropped by both hosts). Raises when one does
// not fit.
int dimensions32(const mxArray* a, int* dims, int max, const char* what);

// Copies a character row vector into an mxCalloc'd, NUL-terminated buffer (released by the host when
// the call returns). Returns null when `a` is not a char row vector, without reading it: Octave's
// mxGetString raises on a cell array.
char* fileName(const mxArray* a);

// The fields of an old-style object as a plain structure. Octave's MEX interface cannot read the
// fields of a class object, so there the object goes through "struct" and `*temporary` receives the
// copy, which the caller destroys with mxDestroyArray; in MATLAB the object itself is returned and
// `*temporary` is null.
const mxArray* objectFields(const mxArray* object, mxArray** temporary);

// True when the host lets a MEX function call "class" to make an object (MATLAB). On Octave the
// class constructor is an M-file that wraps the structure the MEX function returns.
constexpr bool kMexMakesObjects =
#if defined(QUOR_HOST_OCTAVE)
    false;
#else
    true;
#endif

// The object of class `className` over the 1-by-1 structure `fields`, which it takes over. In MATLAB
// the MEX function makes it with "class"; Octave refuses that call from a MEX function, so there the
// structure itself is returned and the class constructor M-file that called the MEX function wraps it.
mxArray* makeObject(mxArray* fields, const char* className);

// `a` with every element stored: a sparse array goes through "full" and `*temporary` receives the
// copy, which the caller destroys with mxDestroyArray; otherwise `a` itself, `*temporary` null.
const mxArray* fullArray(const mxArray* a, mxArray** temporary);

}  // namespace mexhost

#endif
