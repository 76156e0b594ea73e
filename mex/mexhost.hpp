// The thin host layer that the gateways share. Gateways call the MEX API by its own names; what
// several of them do alike, and every place where GNU Octave and MATLAB differ, lives here once.
#ifndef QUOR_MEX_MEXHOST_HPP
#define QUOR_MEX_MEXHOST_HPP

#include <cstddef>
#include <new>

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

// The same with an error identifier (component:function:what) that callers can catch by.
[[noreturn]] void raiseId(const char* id, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Issues a host warning with the identifier `id` (so that the user can turn it off) and printf-style
// text. On Octave the host prefixes the function name. Call it outside runVolumeGateway's body: a
// warning the user turned into an error is raised as an error, which the body's handler would catch.
void warn(const char* id, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// True for a real, full (not sparse, not complex) double array.
bool isRealDouble(const mxArray* a);

// True for a character row vector (a 1-by-n or empty char array), the form a file name takes.
bool isCharRow(const mxArray* a);

// Raises "<name> must be a real, full double array" unless `a` is one.
void requireRealDouble(const mxArray* a, const char* name);

// True for a real, full array of a numeric class: double, single or an integer class (not logical,
// char, cell, struct or an object).
bool isRealNumeric(const mxArray* a);

// Raises "<name> must be a real, full numeric array" unless `a` is one: an argument that is read by
// its value, not through its data.
void requireRealNumeric(const mxArray* a, const char* name);

// Calls f(data) with the data of `a` as a pointer to its element type (double, float, the integer
// types, mxLogical) when `a` is of a numeric class or logical, and returns true; returns false
// without calling f for every other class.
template <class F>
bool visitNumeric(const mxArray* a, F&& f) {
    const void* data = mxGetData(a);
    switch (mxGetClassID(a)) {
        case mxDOUBLE_CLASS: f(static_cast<const double*>(data)); return true;
        case mxSINGLE_CLASS: f(static_cast<const float*>(data)); return true;
        case mxINT8_CLASS: f(static_cast<const int8_T*>(data)); return true;
        case mxUINT8_CLASS: f(static_cast<const uint8_T*>(data)); return true;
        case mxINT16_CLASS: f(static_cast<const int16_T*>(data)); return true;
        case mxUINT16_CLASS: f(static_cast<const uint16_T*>(data)); return true;
        case mxINT32_CLASS: f(static_cast<const int32_T*>(data)); return true;
        case mxUINT32_CLASS: f(static_cast<const uint32_T*>(data)); return true;
        case mxINT64_CLASS: f(static_cast<const int64_T*>(data)); return true;
        case mxUINT64_CLASS: f(static_cast<const uint64_T*>(data)); return true;
        case mxLOGICAL_CLASS: f(static_cast<const mxLogical*>(data)); return true;
        default: return false;
    }
}

// The first n elements of the real numeric array `a` (isRealNumeric), each converted to T once (an
// integer beyond what T holds exactly rounds to the nearest value of a floating T).
template <class T>
void numericValues(const mxArray* a, T* out, std::size_t n) {
    visitNumeric(a, [&](const auto* in) {
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<T>(in[i]);
    });
}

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

// Runs a call of a core; when the core cannot obtain its memory (std::bad_alloc) the call ends with
// the MATLAB error "Unknown Error\n". The error is raised after the handler has finished: Octave's
// mexErrMsgTxt is itself a C++ exception.
template <class Call>
void runCore(Call&& call) {
    bool allocated = true;
    try {
        call();
    } catch (const std::bad_alloc&) {
        allocated = false;
    }
    if (!allocated) mexErrMsgTxt("Unknown Error\n");
}

// Hands outputs[0..count) to the slots MATLAB provides (at least the first, which fills ans) and
// destroys the others.
void assignOutputs(int nlhs, mxArray* plhs[], mxArray* const outputs[], int count);

}  // namespace mexhost

namespace mexhost {

// Argument i (0-based) when the caller gave it and it is not empty, else null: an empty array stands
// for an omitted optional argument.
const mxArray* optionalArgument(int nrhs, const mxArray* const prhs[], int i);

// The first element of optional argument i, or `absent` when it is omitted (or empty).
double optionalScalar(int nrhs, const mxArray* const prhs[], int i, double absent);

// n elements of T from the MEX allocator, released with mxFree. Never null: an empty request still
// gets one element. Raises "<what> is too large ..." when the byte count does not fit a size_t (a
// 32-bit build); the host itself raises when memory runs out.
void* allocateBytes(std::size_t n, std::size_t size, const char* what);
template <typename T>
T* allocate(int n, const char* what) {
    return static_cast<T*>(allocateBytes(n < 1 ? 1 : static_cast<std::size_t>(n), sizeof(T), what));
}

// A zero-filled real numeric array, made to be handed back as an output. Octave copies the data of
// an array made with mxCreateNumericArray when the MEX function returns (for a large volume that
// costs as much time as reading it, and twice its memory); an array its interpreter makes is handed
// back as it is, so on Octave this asks the built-in "zeros" for it. MATLAB copies neither.
mxArray* createOutputArray(mwSize ndims, const mwSize* dims, mxClassID classID);

// The data of a real numeric output array that the caller fills in full before taking the array.
// MATLAB takes a block of its allocator as the data of an array (mxSetData), so there the block is
// allocated as it is, without the zero-fill, and `headroom` bytes in front of the data come with it,
// which the filler may overwrite (a reader may inflate what precedes the voxels there); release()
// moves the data to the start of the block when there was headroom and hands the block to the array.
// Octave copies such a block into an array of its own when the MEX function returns, which costs more
// than the zero-fill of an array its interpreter makes: there this keeps to createOutputArray, and
// headroom() is 0. So does a caller that may leave elements unwritten (`zeroed`) on either host.
class OutputBlock {
public:
    OutputBlock(mwSize ndims, const mwSize* dims, mxClassID classID, std::size_t headroom, bool zeroed = false);
    ~OutputBlock();
    OutputBlock(const OutputBlock&) = delete;
    OutputBlock& operator=(const OutputBlock&) = delete;

    // Where element 0 goes, and the bytes in front of it that may be overwritten.
    void* data() const { return data_; }
    std::size_t headroom() const { return headroom_; }
    // The array holding the data; the block then belongs to it.
    mxArray* release();

private:
    static constexpr mwSize kMaxDims = 8;
    mxArray* array_ = nullptr;
    void* block_ = nullptr;  // the allocator block that becomes the array's data, or null
    void* data_ = nullptr;
    std::size_t headroom_ = 0, bytes_ = 0;
    mwSize ndims_ = 0;
    mwSize dims_[kMaxDims] = {};
};

}  // namespace mexhost

namespace mexhost {

// True when the character array `a` holds a NUL character. Such a name cannot reach the file system
// whole: its copy ends at the NUL, so a file of another name would be read or written.
bool containsNul(const mxArray* a);

// The object of class `className` over the 1-by-1 structure `fields`, which it takes over. In MATLAB
// the MEX function makes it with "class"; Octave refuses that call from a MEX function, so there the
// structure itself is returned and the class constructor M-file that called the MEX function wraps it.
mxArray* makeObject(mxArray* fields, const char* className);

// `a` with every element stored: a sparse array goes through "full" and `*temporary` receives the
// copy, which the caller destroys with mxDestroyArray; otherwise `a` itself, `*temporary` null.
const mxArray* fullArray(const mxArray* a, mxArray** temporary);

}  // namespace mexhost

#endif
