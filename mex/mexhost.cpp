#include "mexhost.hpp"

#include <cstdarg>
#include <cstdio>

namespace mexhost {

void raise(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    mexErrMsgTxt(text);
    // mexErrMsgTxt does not return; keep the compiler convinced without relying on the host header.
    for (;;) {
    }
}

bool isRealDouble(const mxArray* a) {
    return a != nullptr && mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

bool isCharRow(const mxArray* a) {
    return a != nullptr && mxIsChar(a) && mxGetNumberOfDimensions(a) == 2 &&
           (mxGetM(a) == 1 || mxIsEmpty(a));
}

void requireRealDouble(const mxArray* a, const char* name) {
    if (!isRealDouble(a)) raise("%s must be a real, full double array", name);
}

int count32(std::size_t n, const char* what) {
    if (n > kMaxCount) raise("%s is too large: sizes must stay below 2^31", what);
    return static_cast<int>(n);
}

bool fitsProduct32(std::size_t a, std::size_t b) {
    return a <= kMaxCount && b <= kMaxCount && (a == 0 || b <= kMaxCount / a);
}

int product32(int a, int b, const char* what) {
    if (a < 0 || b < 0 || !fitsProduct32(static_cast<std::size_t>(a), static_cast<std::size_t>(b)))
        raise("%s is too large: element counts must stay below 2^31", what);
    return a * b;
}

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
    const std::size_t n = mxGetN(a) + 1;
    char* name = static_cast<char*>(mxCalloc(n, 1));
    mxGetString(a, name, static_cast<mwSize>(n));
    return name;
}

const mxArray* objectFields(const mxArray* object, mxArray** temporary) {
    *temporary = nullptr;
#if defined(QUOR_HOST_OCTAVE)
    if (!mxIsStruct(object)) {
        mxArray* in = const_cast<mxArray*>(object);
        if (mexCallMATLAB(1, temporary, 1, &in, "struct") != 0) *temporary = nullptr;
        return *temporary;
    }
#endif
    return object;
}

mxArray* makeObject(mxArray* fields, const char* className) {
    if (!kMexMakesObjects) return fields;
    mxArray* in[2] = {fields, mxCreateString(className)};
    mxArray* object = nullptr;
    mexCallMATLAB(1, &object, 2, in, "class");
    mxDestroyArray(in[0]);
    mxDestroyArray(in[1]);
    return object;
}

const mxArray* fullArray(const mxArray* a, mxArray** temporary) {
    *temporary = nullptr;
    if (!mxIsSparse(a)) return a;
    mxArray* in = const_cast<mxArray*>(a);
    mexCallMATLAB(1, temporary, 1, &in, "full");
    return *temporary;
}

}  // namespace mexhost
