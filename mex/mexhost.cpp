/*
 * Checks MEX arguments, narrows host sizes to 32-bit ints, obtains memory and builds output
 * arrays, with the Octave differences chosen at compile time by QUOR_HOST_OCTAVE. The predicates
 * answer with a bool, the require functions turn a false answer into an error, and the size
 * helpers report through raise(), so code after them can rely on the checked value. Output data
 * goes either straight into an array from createOutputArray() or through an OutputBlock, which is
 * constructed, filled through data() and then given up by release(). OutputBlock is the one piece
 * that keeps state between calls.
 */
#include "mexhost.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace mexhost {

void raise(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut off, since vsnprintf bounds the write and keeps room for
    // the NUL.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    mexErrMsgTxt(text);
    // mexErrMsgTxt does not return; keep the compiler convinced without relying on the host header.
    for (;;) {
    }
}

void raiseId(const char* id, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // mexErrMsgIdAndTxt expects a format of its own, so the finished text goes in as an argument;
    // a '%' in it would otherwise be read as a conversion.
    mexErrMsgIdAndTxt(id, "%s", text);
    for (;;) {
    }
}

void warn(const char* id, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    mexWarnMsgIdAndTxt(id, "%s", text);  // the text as it is: a file name may hold '%'
}

bool isRealDouble(const mxArray* a) { return a != nullptr && mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a); }

bool isCharRow(const mxArray* a) {
    // The mxIsEmpty alternative lets a 0-by-0 char array through, whose row count is 0 rather than
    // 1.
    return a != nullptr && mxIsChar(a) && mxGetNumberOfDimensions(a) == 2 && (mxGetM(a) == 1 || mxIsEmpty(a));
}

void requireRealDouble(const mxArray* a, const char* name) {
    if (!isRealDouble(a)) raise("%s must be a real, full double array", name);
}

bool isRealNumeric(const mxArray* a) {
    return a != nullptr && mxIsNumeric(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

void requireRealNumeric(const mxArray* a, const char* name) {
    if (!isRealNumeric(a)) raise("%s must be a real, full numeric array", name);
}

int count32(std::size_t n, const char* what) {
    if (n > kMaxCount) raise("%s is too large: sizes must stay below 2^31", what);
    return static_cast<int>(n);
}

bool fitsProduct32(std::size_t a, std::size_t b) {
    // Dividing avoids forming a product that could wrap in a 32-bit size_t. For a = 65536 the
    // quotient is 32767, so b = 32768 (a product of exactly 2^31) is refused; a == 0 is answered
    // before the division.
    return a <= kMaxCount && b <= kMaxCount && (a == 0 || b <= kMaxCount / a);
}

int product32(int a, int b, const char* what) {
    if (a < 0 || b < 0 || !fitsProduct32(static_cast<std::size_t>(a), static_cast<std::size_t>(b)))
        raise("%s is too large: element counts must stay below 2^31", what);
    return a * b;
}

// Dimensions past `max` are neither stored nor range-checked, yet they count in the result: a
// 3-by-4-by-5 array with max 2 gives dims {3, 4} and returns 3. A caller detects the excess by
// comparing the result with `max`.
int dimensions32(const mxArray* a, int* dims, int max, const char* what) {
    const std::size_t nd = mxGetNumberOfDimensions(a);
    const mwSize* host = mxGetDimensions(a);
    for (int i = 0; i < max; ++i) dims[i] = 1;
    for (std::size_t i = 0; i < nd && i < static_cast<std::size_t>(max); ++i)
        dims[i] = count32(static_cast<std::size_t>(host[i]), what);
    return count32(nd, what);
}

char* fileName(const mxArray* a) {
    if (!isCharRow(a)) return nullptr;
    // Sized by the characters the array holds: an empty one may still claim 2^40 columns.
    const std::size_t n = mxGetNumberOfElements(a) + 1;
    char* name = static_cast<char*>(mxCalloc(n, 1));
    mxGetString(a, name, static_cast<mwSize>(n));
    return name;
}

const mxArray* objectFields(const mxArray* object, mxArray** temporary) {
    *temporary = nullptr;
#if defined(QUOR_HOST_OCTAVE)
    if (!mxIsStruct(object)) {
        mxArray* in = const_cast<mxArray*>(object);
        // A failed conversion yields null, so on Octave the result must be tested before its
        // fields are read.
        if (mexCallMATLAB(1, temporary, 1, &in, "struct") != 0) *temporary = nullptr;
        return *temporary;
    }
#endif
    return object;
}

void assignOutputs(int nlhs, mxArray* plhs[], mxArray* const outputs[], int count) {
    // With nlhs 0 the first slot is still filled. For nlhs 2 and count 4, outputs 0 and 1 are
    // handed over while 2 and 3 are destroyed.
    const int assigned = nlhs < 1 ? 1 : nlhs;
    for (int i = 0; i < count; ++i) {
        if (i < assigned) plhs[i] = outputs[i];
        else mxDestroyArray(outputs[i]);
    }
}

}  // namespace mexhost

namespace mexhost {

const mxArray* optionalArgument(int nrhs, const mxArray* const prhs[], int i) {
    // The index test has to come first, because prhs holds just nrhs entries.
    if (i >= nrhs || prhs[i] == nullptr || mxIsEmpty(prhs[i])) return nullptr;
    return prhs[i];
}

double optionalScalar(int nrhs, const mxArray* const prhs[], int i, double absent) {
    const mxArray* a = optionalArgument(nrhs, prhs, i);
    return a != nullptr ? mxGetScalar(a) : absent;
}

void* allocateBytes(std::size_t n, std::size_t size, const char* what) {
    // The test divides so that n * size below cannot wrap: with a 32-bit size_t and 8-byte
    // elements, the largest n accepted is 536870911.
    if (size != 0 && n > static_cast<std::size_t>(-1) / size)
        raise("%s is too large for this platform's memory", what);
    return mxMalloc(n * size);
}

mxArray* createOutputArray(mwSize ndims, const mwSize* dims, mxClassID classID) {
#if defined(QUOR_HOST_OCTAVE)
    const char* name = nullptr;
    switch (classID) {
        case mxDOUBLE_CLASS: name = "double"; break;
        case mxSINGLE_CLASS: name = "single"; break;
        case mxINT8_CLASS: name = "int8"; break;
        case mxUINT8_CLASS: name = "uint8"; break;
        case mxINT16_CLASS: name = "int16"; break;
        case mxUINT16_CLASS: name = "uint16"; break;
        case mxINT32_CLASS: name = "int32"; break;
        case mxUINT32_CLASS: name = "uint32"; break;
        case mxINT64_CLASS: name = "int64"; break;
        case mxUINT64_CLASS: name = "uint64"; break;
        default: break;
    }
    // Other classes, ranks outside 2 to 8 and a failed "builtin" call fall through to
    // mxCreateNumericArray, so the fast route is optional.
    if (name != nullptr && ndims >= 2 && ndims <= 8) {
        // builtin ("zeros", d1, ..., dn, class): a zeros.m on the user's path cannot stand in.
        mxArray* in[10];
        int nin = 0;
        in[nin++] = mxCreateString("zeros");
        for (mwSize i = 0; i < ndims; ++i) in[nin++] = mxCreateDoubleScalar(static_cast<double>(dims[i]));
        in[nin++] = mxCreateString(name);
        mxArray* out = nullptr;
        const int failed = mexCallMATLAB(1, &out, nin, in, "builtin");
        for (int i = 0; i < nin; ++i) mxDestroyArray(in[i]);
        if (failed == 0 && out != nullptr) return out;
    }
#endif
    return mxCreateNumericArray(ndims, dims, classID, mxREAL);
}

OutputBlock::OutputBlock(mwSize ndims, const mwSize* dims, mxClassID classID, std::size_t headroom, bool zeroed) {
// QUOR_HANDED_BLOCKS takes MATLAB's way on Octave too, so that a test build runs it there (Octave
// copies the block on return, correctly, only slower).
#if !defined(QUOR_HOST_OCTAVE) || defined(QUOR_HANDED_BLOCKS)
    // An array of no element has nothing to fill; the host makes it as it is.
    std::size_t elements = 1;
    for (mwSize i = 0; i < ndims; ++i) elements *= static_cast<std::size_t>(dims[i]);
    // This 0-by-0 array first tells the element size, then becomes the array that release()
    // attaches the block to.
    mxArray* empty = mxCreateNumericMatrix(0, 0, classID, mxREAL);
    const std::size_t size = mxGetElementSize(empty);
    if (!zeroed && elements != 0 && size != 0 && ndims <= kMaxDims) {
        // Within the library's 32-bit counts, but a 32-bit size_t may not hold the headroom too.
        if (elements > (static_cast<std::size_t>(-1) - headroom) / size) {
            // The destructor does not run for an object whose constructor throws, so the array
            // must be destroyed here.
            mxDestroyArray(empty);
            throw std::bad_alloc();
        }
        bytes_ = elements * size;
        block_ = mxMalloc(headroom + bytes_);
        if (block_ == nullptr) {  // MATLAB raises instead; a host may return null
            mxDestroyArray(empty);
            throw std::bad_alloc();
        }
        array_ = empty;
        headroom_ = headroom;
        // With headroom 400 and 100 doubles, the block has 1200 bytes and element 0 sits at offset
        // 400.
        data_ = static_cast<char*>(block_) + headroom;
        ndims_ = ndims;
        for (mwSize i = 0; i < ndims; ++i) dims_[i] = dims[i];
        return;
    }
    mxDestroyArray(empty);
#else
    (void)headroom;
    (void)zeroed;
#endif
    // Here block_ stays null and headroom_ 0, which makes release() hand over the array without
    // moving or attaching anything.
    array_ = createOutputArray(ndims, dims, classID);
    data_ = mxGetData(array_);
}

OutputBlock::~OutputBlock() {
    // Until release() the array does not own the block, so the two are freed separately;
    // afterwards both members are null and nothing is freed.
    if (block_ != nullptr) mxFree(block_);
    if (array_ != nullptr) mxDestroyArray(array_);
}

mxArray* OutputBlock::release() {
    mxArray* array = array_;
    if (block_ != nullptr) {
        // The array must receive the pointer that mxMalloc returned, not one inside the block,
        // hence the move to its start. Source and destination overlap when the data is longer than
        // the headroom, which memmove permits and memcpy does not.
        if (headroom_ != 0) std::memmove(block_, data_, bytes_);
        mxSetData(array, block_);
        // The array has been 0-by-0 until now; its real shape comes from the dimensions saved by
        // the constructor.
        mxSetDimensions(array, dims_, ndims_);
        block_ = nullptr;
    }
    array_ = nullptr;
    return array;
}

}  // namespace mexhost

namespace mexhost {

bool containsNul(const mxArray* a) {
    const mxChar* text = mxGetChars(a);
    const std::size_t n = mxGetNumberOfElements(a);
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] == 0) return true;
    return false;
}

mxArray* makeObject(mxArray* fields, const char* className) {
    if (!kMexMakesObjects) return fields;
    mxArray* in[2] = {fields, mxCreateString(className)};
    mxArray* object = nullptr;
    mexCallMATLAB(1, &object, 2, in, "class");
    // `fields` is destroyed here but returned as it is on Octave, so a caller may go on using just
    // the returned pointer.
    mxDestroyArray(in[0]);
    mxDestroyArray(in[1]);
    return object;
}

const mxArray* fullArray(const mxArray* a, mxArray** temporary) {
    *temporary = nullptr;
    if (!mxIsSparse(a)) return a;
    mxArray* in = const_cast<mxArray*>(a);
    mexCallMATLAB(1, temporary, 1, &in, "full");
    // For a sparse input the result and `*temporary` are the same array: destroy it once, and only
    // after the last read of the result.
    return *temporary;
}

}  // namespace mexhost
