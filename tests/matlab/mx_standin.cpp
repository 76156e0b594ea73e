// The stand-in of MATLAB's libmx and libmex (tests/matlab): arrays, structures, cells and objects as
// MATLAB's documentation describes them, console text and errors caught for the host program, and
// "transpose", "single" and "class" for mexCallMATLAB. Not MATLAB: enough to run the toolbox's
// gateways in their MATLAB configuration and see what they do.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "standin.hpp"

// One type stands for each kind of array, and `id` decides which vectors hold the contents: plain
// arrays use `data`, cells use `children`, structures use `fields` and `children`. An array owns
// its children, and `destroy` releases them with it. While a call runs, an array is owned either
// by `g_arrays` or by one parent, and `adopt` moves it from the first to the second.
struct mxArray_tag {
    // An object made by "class" keeps mxSTRUCT_CLASS here, so field access inside this code goes
    // on working for it; `mxGetClassID` is what hides that from the gateways.
    mxClassID id = mxDOUBLE_CLASS;
    std::string objectClass;  // the class of an object made by "class"; empty for every other array
    // Kept in the form `shape` gives, so dims[0] and dims[1] can be read without a check.
    std::vector<std::size_t> dims;
    std::vector<unsigned char> data;  // numeric, logical and char arrays
    std::vector<std::string> fields;  // structures and objects
    // Field f of element i sits at i * fields.size() + f: with 3 fields, field 2 of element 1 is
    // child 5.
    std::vector<mxArray*> children;   // structures and objects element-major, cells; null when unset
    // The dimensions narrowed to int for `mxGetDimensions_700`; mutable because that function
    // fills it through a const pointer.
    mutable std::vector<int> dims32;
    void* handed = nullptr;  // an mxMalloc block given by mxSetData, until the dimensions size it
};

namespace {

// Arrays made during the call that nothing owns yet, and the mxMalloc blocks not freed: MATLAB
// releases both when the call returns.
bool g_inCall = false;
// Holds top-level arrays. A value leaves the set when it becomes a child, is destroyed or is kept
// as an output; left in, it would be freed a second time by the sweep in `endCall`.
std::set<mxArray*> g_arrays;
// A block leaves the set through `mxFree` or `mxSetData`; the latter makes the array responsible
// for freeing it.
std::set<void*> g_blocks;
// Emptied by `beginCall` and filled while the gateway runs; `endCall` returns a copy.
standin::CallRecord g_record;

// Notes a broken ownership or index rule and returns, so the gateway runs on and one call can
// report several. Callers decide themselves whether to skip the operation.
void misuse(const std::string& what) { g_record.misuse.push_back(what); }

// Bytes per element. Zero marks classes without plain data, such as cells and structures; `make`
// then allocates no bytes for them, and "single" and `mxGetScalar` use the zero as their test.
std::size_t elementSize(mxClassID id) {
    switch (id) {
        case mxDOUBLE_CLASS:
        case mxINT64_CLASS:
        case mxUINT64_CLASS: return 8;
        case mxSINGLE_CLASS:
        case mxINT32_CLASS:
        case mxUINT32_CLASS: return 4;
        case mxINT16_CLASS:
        case mxUINT16_CLASS:
        case mxCHAR_CLASS: return 2;
        case mxINT8_CLASS:
        case mxUINT8_CLASS:
        case mxLOGICAL_CLASS: return 1;
        default: return 0;
    }
}

// The table is indexed by the enumeration's value, so its order has to follow mxClassID.
// `readValue` searches the same names to turn a stored one back into an id.
const char* className(mxClassID id) {
    static const char* const names[] = {"unknown", "cell",   "struct", "logical", "char",           "void",
                                        "double",  "single", "int8",   "uint8",   "int16",          "uint16",
                                        "int32",   "uint32", "int64",  "uint64",  "function_handle"};
    return id >= 0 && id <= mxFUNCTION_CLASS ? names[id] : "unknown";
}

// Looks at the stored `id`, not at `mxGetClassID`, so that objects pass as well as structures.
bool hasFields(const mxArray* a) { return a->id == mxSTRUCT_CLASS; }

// The product of the dimensions: 2 by 3 by 4 gives 24, and a single zero dimension makes the array
// empty.
std::size_t count(const std::vector<std::size_t>& dims) {
    std::size_t n = 1;
    for (std::size_t d : dims) n *= d;
    return n;
}

// At least two dimensions; trailing singletons beyond the second are dropped, as MATLAB does.
std::vector<std::size_t> shape(std::vector<std::size_t> dims) {
    while (dims.size() < 2) dims.push_back(dims.empty() ? 0 : 1);
    while (dims.size() > 2 && dims.back() == 1) dims.pop_back();
    // For example {5} becomes 5 by 1 and {2, 3, 1, 1} becomes 2 by 3, while {2, 1, 3} keeps its
    // inner singleton.
    return dims;
}

// Outside a call nothing is registered: the host's own arrays, such as inputs made before
// `beginCall`, are not swept by `endCall`.
mxArray* track(mxArray* a) {
    if (g_inCall) g_arrays.insert(a);
    return a;
}

// Data starts as zero bytes and cells start with null children. A structure gets neither here;
// `createStruct` and `readValue` size its children once the number of fields is known.
mxArray* make(mxClassID id, std::vector<std::size_t> dims) {
    mxArray* a = new mxArray;
    a->id = id;
    a->dims = shape(std::move(dims));
    const std::size_t n = count(a->dims);
    if (id == mxCELL_CLASS) a->children.assign(n, nullptr);
    else a->data.assign(n * elementSize(id), 0);
    return track(a);
}

// Releases the whole tree below `a` without looking at `g_arrays`, so the caller must have taken
// `a` out of the set first or be about to clear it. Null children, meaning unset fields or cells,
// are accepted.
void destroy(mxArray* a) {
    if (a == nullptr) return;
    for (mxArray* child : a->children) destroy(child);
    std::free(a->handed);
    delete a;
}

// The block mxSetData handed the array becomes its data once the dimensions say how much it holds:
// the stand-in keeps every array's data in one vector.
void takeHanded(mxArray* a) {
    // With zero elements there is no telling how long the block is, so it stays in `handed` until
    // `setDimensions` calls again. A single array given a block while 0 by 0 and then resized to 2
    // by 3 copies 6 * 4 = 24 bytes.
    if (a->handed == nullptr || count(a->dims) == 0) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(a->handed);
    a->data.assign(bytes, bytes + count(a->dims) * elementSize(a->id));
    std::free(a->handed);
    a->handed = nullptr;
}

// A waiting block is sized by the new dimensions. Otherwise the existing bytes stay in place and
// growth is filled with zeros; elements are not rearranged.
int setDimensions(mxArray* a, std::vector<std::size_t> dims) {
    a->dims = shape(std::move(dims));
    if (a->handed != nullptr) takeHanded(a);
    else a->data.resize(count(a->dims) * elementSize(a->id));
    return 0;
}

// A deep copy: the member-wise copy first shares the child pointers, then the loop replaces each
// with its own copy. The result is not tracked, because a copied child belongs to its new parent;
// callers track the top array alone.
mxArray* copy(const mxArray* a) {
    if (a == nullptr) return nullptr;
    if (a->handed != nullptr) misuse("an array copied while its handed data has no dimensions");
    mxArray* c = new mxArray(*a);
    // Two arrays must not hold the same block, or `destroy` would free it twice.
    c->handed = nullptr;
    for (mxArray*& child : c->children) child = copy(child);
    return c;
}

// `value` becomes part of `parent`: it is no longer the call's to release.
void adopt(mxArray* value) {
    // The erase is the transfer itself, not just a test. Putting the same array into two places is
    // noted at the second, since the first already took it out of the set.
    if (value != nullptr && g_inCall && g_arrays.erase(value) == 0)
        misuse("an array the call does not own was put into a structure or cell");
}

// A negative int cast straight to size_t would turn into an enormous size. `mexErrMsgTxt` throws,
// so the cast sees values from zero up.
std::size_t checkedSize(long long n) {
    if (n < 0) mexErrMsgTxt("Requested array size is negative.");
    return static_cast<std::size_t>(n);
}

// All fields of all elements start as null, which `mxGetField_730` hands back for a field not yet
// set.
mxArray* createStruct(std::size_t m, std::size_t n, int nfields, const char** names) {
    mxArray* a = make(mxSTRUCT_CLASS, {m, n});
    for (int f = 0; f < nfields; ++f) a->fields.push_back(names[f]);
    a->children.assign(count(a->dims) * a->fields.size(), nullptr);
    return a;
}

// Null covers an unset field, an index past the last element and an unknown name alike, since
// `fieldNumber` reports the last as -1.
mxArray* fieldAt(const mxArray* a, std::size_t i, int field) {
    if (a == nullptr || !hasFields(a) || i >= count(a->dims) || field < 0 ||
        field >= static_cast<int>(a->fields.size()))
        return nullptr;
    return a->children[i * a->fields.size() + field];
}

// Bounds are tested before `adopt`, so a refused value remains the call's and is still released by
// `endCall`.
void setField(mxArray* a, std::size_t i, int field, mxArray* value) {
    if (a == nullptr || !hasFields(a) || i >= count(a->dims) || field < 0 ||
        field >= static_cast<int>(a->fields.size())) {
        misuse("mxSetFieldByNumber outside the structure");
        return;
    }
    adopt(value);
    a->children[i * a->fields.size() + field] = value;
}

int fieldNumber(const mxArray* a, const char* name) {
    if (a == nullptr || !hasFields(a)) return -1;
    const auto at = std::find(a->fields.begin(), a->fields.end(), name);
    return at == a->fields.end() ? -1 : static_cast<int>(at - a->fields.begin());
}

// Converts element by element from the stored type T, which must match the array's `id`; `out`
// needs room for as many floats as the array has elements.
template <class T>
void toSingle(const mxArray* in, float* out) {
    const T* values = reinterpret_cast<const T*>(in->data.data());
    for (std::size_t i = 0, n = count(in->dims); i < n; ++i) out[i] = static_cast<float>(values[i]);
}

// The MATLAB functions the gateways call back: "transpose" of a matrix, "single" of a numeric,
// logical or char array, "class" of an array (its name) or of a structure and a name (an object).
mxArray* callFunction(const std::string& name, int nrhs, mxArray* prhs[]) {
    // Accepts two-dimensional arrays with plain data; cells and structures fall through to the
    // error at the end.
    if (name == "transpose" && nrhs == 1 && prhs[0]->dims.size() == 2 && !hasFields(prhs[0]) &&
        prhs[0]->id != mxCELL_CLASS) {
        const mxArray* in = prhs[0];
        const std::size_t m = in->dims[0], n = in->dims[1], size = elementSize(in->id);
        mxArray* out = make(in->id, {n, m});
        // Both arrays are column-major. For a 2 by 3 input, row 0 of column 1 is element 0 + 1*2 =
        // 2 and moves to element 1 + 0*3 = 1 of the 3 by 2 result. Copying whole elements by size
        // keeps this independent of the class.
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < m; ++i)
                std::memcpy(&out->data[(j + i * n) * size], &in->data[(i + j * m) * size], size);
        return out;
    }
    if (name == "single" && nrhs == 1 && elementSize(prhs[0]->id) != 0) {
        const mxArray* in = prhs[0];
        mxArray* out = make(mxSINGLE_CLASS, in->dims);
        float* f = reinterpret_cast<float*>(out->data.data());
        switch (in->id) {
            case mxDOUBLE_CLASS: toSingle<double>(in, f); break;
            case mxSINGLE_CLASS: toSingle<float>(in, f); break;
            case mxINT8_CLASS: toSingle<int8_T>(in, f); break;
            case mxUINT8_CLASS: toSingle<uint8_T>(in, f); break;
            case mxINT16_CLASS: toSingle<int16_T>(in, f); break;
            case mxUINT16_CLASS: toSingle<uint16_T>(in, f); break;
            case mxINT32_CLASS: toSingle<int32_T>(in, f); break;
            case mxUINT32_CLASS: toSingle<uint32_T>(in, f); break;
            case mxINT64_CLASS: toSingle<int64_T>(in, f); break;
            case mxUINT64_CLASS: toSingle<uint64_T>(in, f); break;
            case mxLOGICAL_CLASS: toSingle<unsigned char>(in, f); break;
            case mxCHAR_CLASS: toSingle<mxChar>(in, f); break;
            default: break;
        }
        return out;
    }
    if (name == "class" && nrhs == 1) {
        const mxArray* in = prhs[0];
        return mxCreateString(in->objectClass.empty() ? className(in->id) : in->objectClass.c_str());
    }
    // The structure is copied, not converted in place, so the argument stays as it was and the
    // call keeps owning it. An array that is already an object is refused.
    if (name == "class" && nrhs == 2 && hasFields(prhs[0]) && prhs[0]->objectClass.empty() && mxIsChar(prhs[1])) {
        // One extra character leaves room for the terminator, without which `mxGetString_730`
        // would cut the last letter.
        std::vector<char> text(mxGetNumberOfElements(prhs[1]) + 1);
        mxGetString_730(prhs[1], text.data(), text.size());
        mxArray* object = track(copy(prhs[0]));
        object->objectClass = text.data();
        return object;
    }
    const std::string message = "Undefined function '" + name + "' for the arguments given.";
    // Throws, which is why no return follows.
    mexErrMsgTxt(message.c_str());
}

}  // namespace

extern "C" {

// Casts without testing the class, so the pointer is meaningful for double arrays; a caller checks
// with `mxIsDouble` first.
double* mxGetPr(const mxArray* a) { return static_cast<double*>(mxGetData(a)); }
// Null for empty arrays, cells and structures, and for an array whose handed block still waits for
// its dimensions.
void* mxGetData(const mxArray* a) {
    return a->data.empty() ? nullptr : const_cast<unsigned char*>(a->data.data());
}
mxChar* mxGetChars(const mxArray* a) {
    return a->id == mxCHAR_CLASS ? static_cast<mxChar*>(mxGetData(a)) : nullptr;
}
size_t mxGetM(const mxArray* a) { return a->dims[0]; }
// Every dimension after the first is folded into the column count: 2 by 3 by 4 reports 12 columns.
size_t mxGetN(const mxArray* a) {
    std::size_t n = 1;
    for (std::size_t i = 1; i < a->dims.size(); ++i) n *= a->dims[i];
    return n;
}
size_t mxGetNumberOfElements(const mxArray* a) { return count(a->dims); }
// Converts the first element. An empty array or one without plain data gives 0. 64-bit integers
// beyond 2^53 may be rounded, as double cannot hold them all.
double mxGetScalar(const mxArray* a) {
    if (mxIsEmpty(a) || elementSize(a->id) == 0) return 0.0;
    const void* p = a->data.data();
    switch (a->id) {
        case mxDOUBLE_CLASS: return *static_cast<const double*>(p);
        case mxSINGLE_CLASS: return *static_cast<const float*>(p);
        case mxINT8_CLASS: return *static_cast<const int8_T*>(p);
        case mxUINT8_CLASS: return *static_cast<const uint8_T*>(p);
        case mxINT16_CLASS: return *static_cast<const int16_T*>(p);
        case mxUINT16_CLASS: return *static_cast<const uint16_T*>(p);
        case mxINT32_CLASS: return *static_cast<const int32_T*>(p);
        case mxUINT32_CLASS: return *static_cast<const uint32_T*>(p);
        case mxINT64_CLASS: return static_cast<double>(*static_cast<const int64_T*>(p));
        case mxUINT64_CLASS: return static_cast<double>(*static_cast<const uint64_T*>(p));
        case mxLOGICAL_CLASS: return *static_cast<const unsigned char*>(p);
        case mxCHAR_CLASS: return *static_cast<const mxChar*>(p);
        default: return 0.0;
    }
}
// An object made by "class" reports no class of its own: it is neither a structure nor numeric.
mxClassID mxGetClassID(const mxArray* a) { return a->objectClass.empty() ? a->id : mxUNKNOWN_CLASS; }
int mxGetNumberOfFields(const mxArray* a) { return hasFields(a) ? static_cast<int>(a->fields.size()) : 0; }
bool mxIsDouble(const mxArray* a) { return mxGetClassID(a) == mxDOUBLE_CLASS; }
bool mxIsSingle(const mxArray* a) { return mxGetClassID(a) == mxSINGLE_CLASS; }
// Relies on the numeric classes being contiguous in mxClassID, from double to uint64. Logical and
// char come before that range, and so does the unknown class that objects report.
bool mxIsNumeric(const mxArray* a) {
    const mxClassID id = mxGetClassID(a);
    return id >= mxDOUBLE_CLASS && id <= mxUINT64_CLASS;
}
bool mxIsLogical(const mxArray* a) { return mxGetClassID(a) == mxLOGICAL_CLASS; }
bool mxIsChar(const mxArray* a) { return mxGetClassID(a) == mxCHAR_CLASS; }
bool mxIsStruct(const mxArray* a) { return mxGetClassID(a) == mxSTRUCT_CLASS; }
bool mxIsEmpty(const mxArray* a) { return count(a->dims) == 0; }
// An array here has no imaginary part and no sparse form, so both answers are fixed; the create
// functions likewise ignore their mxComplexity argument.
bool mxIsComplex(const mxArray*) { return false; }
bool mxIsSparse(const mxArray*) { return false; }
// An object matches its own class name and not "struct".
bool mxIsClass(const mxArray* a, const char* name) {
    return (a->objectClass.empty() ? std::string(className(a->id)) : a->objectClass) == name;
}

// Empty text gives a 0 by 0 char array, other text a single row.
mxArray* mxCreateString(const char* text) {
    const std::size_t n = std::strlen(text);
    mxArray* a = make(mxCHAR_CLASS, {n == 0 ? 0u : 1u, n});
    mxChar* chars = reinterpret_cast<mxChar*>(a->data.data());
    // Going through unsigned char keeps bytes above 127 from being sign-extended: byte 0xE9
    // becomes 233, not 65513, where char is signed.
    for (std::size_t i = 0; i < n; ++i) chars[i] = static_cast<unsigned char>(text[i]);
    return a;
}
mxArray* mxCreateDoubleScalar(double value) {
    mxArray* a = make(mxDOUBLE_CLASS, {1, 1});
    std::memcpy(a->data.data(), &value, sizeof value);
    return a;
}
mxArray* mxDuplicateArray(const mxArray* a) { return track(copy(a)); }
// During a call an input, a child or an array already destroyed is not in `g_arrays`; it is noted
// and left alone, which avoids freeing it twice. Outside a call no ownership test is made.
void mxDestroyArray(mxArray* a) {
    if (a == nullptr) return;
    if (g_inCall && g_arrays.erase(a) == 0) {
        misuse("mxDestroyArray of an array the call does not own");
        return;
    }
    destroy(a);
}

// A request for zero bytes asks for one, because malloc(0) may return null and null is taken here
// as running out of memory.
void* mxMalloc(size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) mexErrMsgTxt("Out of memory.");
    if (g_inCall) g_blocks.insert(p);
    return p;
}
void* mxCalloc(size_t n, size_t size) {
    void* p = std::calloc(n == 0 ? 1 : n, size == 0 ? 1 : size);
    if (p == nullptr) mexErrMsgTxt("Out of memory.");
    if (g_inCall) g_blocks.insert(p);
    return p;
}
// A block passed to `mxSetData` has left `g_blocks`, so freeing it afterwards is noted and the
// memory stays with the array.
void mxFree(void* p) {
    if (p == nullptr) return;
    if (g_blocks.erase(p) == 0) {
        misuse("mxFree of memory that mxMalloc did not give");
        return;
    }
    std::free(p);
}

size_t mxGetElementSize(const mxArray* a) { return elementSize(a->id); }
// The array takes the mxMalloc block (MATLAB frees it with the array); its old data goes.
void mxSetData(mxArray* a, void* data) {
    if (data != nullptr && g_blocks.erase(data) == 0) {
        misuse("mxSetData of memory that mxMalloc did not give");
        return;
    }
    // An earlier block still waiting for dimensions is replaced, and nothing else would free it.
    std::free(a->handed);
    a->handed = data;
    a->data.clear();
    takeHanded(a);
}

size_t mxGetNumberOfDimensions_730(const mxArray* a) { return a->dims.size(); }
// Points into the array itself, so it must be fetched again after the dimensions are changed.
const size_t* mxGetDimensions_730(const mxArray* a) { return a->dims.data(); }
// Returns 0 when the whole text fitted and 1 when it was cut or the array is not char. "abcd" into
// 3 bytes leaves "ab" with its terminator and returns 1. Testing n for zero first keeps n - 1 from
// wrapping round.
int mxGetString_730(const mxArray* a, char* buffer, size_t n) {
    if (a->id != mxCHAR_CLASS || n == 0) return 1;
    const std::size_t have = count(a->dims), copied = std::min(have, n - 1);
    const mxChar* chars = reinterpret_cast<const mxChar*>(a->data.data());
    for (std::size_t i = 0; i < copied; ++i) buffer[i] = static_cast<char>(chars[i]);
    buffer[copied] = '\0';
    return copied == have ? 0 : 1;
}
mxArray* mxCreateDoubleMatrix_730(size_t m, size_t n, mxComplexity) { return make(mxDOUBLE_CLASS, {m, n}); }
mxArray* mxCreateNumericMatrix_730(size_t m, size_t n, mxClassID id, mxComplexity) { return make(id, {m, n}); }
mxArray* mxCreateNumericArray_730(size_t ndims, const size_t* dims, mxClassID id, mxComplexity) {
    return make(id, std::vector<std::size_t>(dims, dims + ndims));
}
mxArray* mxCreateStructMatrix_730(size_t m, size_t n, int nfields, const char** names) {
    return createStruct(m, n, nfields, names);
}
mxArray* mxCreateCellMatrix_730(size_t m, size_t n) { return make(mxCELL_CLASS, {m, n}); }
mxArray* mxGetField_730(const mxArray* a, size_t i, const char* name) {
    return fieldAt(a, i, fieldNumber(a, name));
}
mxArray* mxGetFieldByNumber_730(const mxArray* a, size_t i, int field) { return fieldAt(a, i, field); }
void mxSetFieldByNumber_730(mxArray* a, size_t i, int field, mxArray* value) { setField(a, i, field, value); }
void mxSetField_730(mxArray* a, size_t i, const char* name, mxArray* value) {
    setField(a, i, fieldNumber(a, name), value);
}
void mxSetCell_730(mxArray* a, size_t i, mxArray* value) {
    // A negative index from `mxSetCell_700` arrives as the largest size_t, so this one comparison
    // refuses it too.
    if (a->id != mxCELL_CLASS || i >= a->children.size()) {
        misuse("mxSetCell outside the cell array");
        return;
    }
    adopt(value);
    a->children[i] = value;
}

int mxSetDimensions_730(mxArray* a, const size_t* dims, size_t ndims) {
    return setDimensions(a, std::vector<std::size_t>(dims, dims + ndims));
}

int mxGetNumberOfDimensions_700(const mxArray* a) { return static_cast<int>(a->dims.size()); }
// Refills the int copy at each call, so a pointer from an earlier call on the same array should
// not be kept.
const int* mxGetDimensions_700(const mxArray* a) {
    a->dims32.assign(a->dims.begin(), a->dims.end());
    return a->dims32.data();
}
// Buffer lengths below 1 are refused before the cast, which would make a negative one look huge.
int mxGetString_700(const mxArray* a, char* buffer, int n) {
    return n < 1 ? 1 : mxGetString_730(a, buffer, static_cast<std::size_t>(n));
}
mxArray* mxCreateDoubleMatrix_700(int m, int n, mxComplexity c) {
    return mxCreateDoubleMatrix_730(checkedSize(m), checkedSize(n), c);
}
mxArray* mxCreateNumericMatrix_700(int m, int n, mxClassID id, mxComplexity c) {
    return mxCreateNumericMatrix_730(checkedSize(m), checkedSize(n), id, c);
}
mxArray* mxCreateNumericArray_700(int ndims, const int* dims, mxClassID id, mxComplexity c) {
    std::vector<std::size_t> sizes;
    for (int i = 0; i < ndims; ++i) sizes.push_back(checkedSize(dims[i]));
    return mxCreateNumericArray_730(sizes.size(), sizes.data(), id, c);
}
mxArray* mxCreateStructMatrix_700(int m, int n, int nfields, const char** names) {
    return createStruct(checkedSize(m), checkedSize(n), nfields, names);
}
mxArray* mxCreateCellMatrix_700(int m, int n) { return mxCreateCellMatrix_730(checkedSize(m), checkedSize(n)); }
// Reading at a negative index quietly gives null, whereas the setters below note a misuse.
mxArray* mxGetField_700(const mxArray* a, int i, const char* name) {
    return i < 0 ? nullptr : mxGetField_730(a, static_cast<std::size_t>(i), name);
}
mxArray* mxGetFieldByNumber_700(const mxArray* a, int i, int field) {
    return i < 0 ? nullptr : fieldAt(a, static_cast<std::size_t>(i), field);
}
void mxSetFieldByNumber_700(mxArray* a, int i, int field, mxArray* value) {
    // Any negative index becomes the largest size_t, which fails the bounds test in `setField`.
    setField(a, static_cast<std::size_t>(i < 0 ? -1 : i), field, value);
}
void mxSetField_700(mxArray* a, int i, const char* name, mxArray* value) {
    setField(a, static_cast<std::size_t>(i < 0 ? -1 : i), fieldNumber(a, name), value);
}
void mxSetCell_700(mxArray* a, int i, mxArray* value) {
    mxSetCell_730(a, static_cast<std::size_t>(i < 0 ? -1 : i), value);
}
int mxSetDimensions_700(mxArray* a, const int* dims, int ndims) {
    std::vector<std::size_t> sizes;
    for (int i = 0; i < ndims; ++i) sizes.push_back(checkedSize(dims[i]));
    return setDimensions(a, sizes);
}

// Formats twice: the first pass measures, the second writes. A va_list cannot be reused once
// vsnprintf has walked it, hence the copy. The terminator gets room in `text` but is not added to
// the record.
int mexPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        std::vector<char> text(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        g_record.printed.append(text.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    return n;
}

// An exception ends the gateway here, so control does not come back to the caller, as the noreturn
// declaration promises, and C++ destructors run on the way out.
void mexErrMsgTxt(const char* text) { throw standin::HostError{text}; }

// The identifier is the caller's to catch by; the host records the text, as for mexErrMsgTxt.
void mexErrMsgIdAndTxt(const char*, const char* format, ...) {
    // Longer messages are cut at 4095 characters.
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw standin::HostError{text};
}

// Returns to the gateway. The record has room for one warning, so a later one replaces it.
void mexWarnMsgIdAndTxt(const char* id, const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_record.warningId = id;
    g_record.warningText = text;
}

// Produces at most one output: plhs[0] is set and further entries are left untouched. An unwanted
// result is destroyed at once. A function that is not supported throws instead of returning a
// nonzero status.
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name) {
    mxArray* out = callFunction(name, nrhs, prhs);
    if (nlhs >= 1) plhs[0] = out;
    else mxDestroyArray(out);
    return 0;
}

}  // extern "C"

namespace standin {

// From here on new arrays and blocks are tracked, until `endCall`. Inputs should exist before this
// point, so that a gateway destroying one is noticed.
void beginCall() {
    g_inCall = true;
    g_record = CallRecord();
}

// Outputs in `keep` are taken out of the set first, so the sweep passes them by and the host then
// owns them. An input returned as output, or one array returned twice, is noted as misuse. The
// record is read last and so includes these notes.
CallRecord endCall(const std::vector<mxArray*>& keep) {
    for (mxArray* a : keep)
        if (a != nullptr && g_arrays.erase(a) == 0) misuse("an output the call does not own");
    for (mxArray* a : g_arrays) destroy(a);
    for (void* p : g_blocks) std::free(p);
    g_arrays.clear();
    g_blocks.clear();
    g_inCall = false;
    return g_record;
}

// For arrays that outlived their call: it skips the ownership test, and children go with their
// parent.
void destroyKept(mxArray* a) { destroy(a); }

namespace {

// Numbers are written in the machine's own byte order, and `take` reads them back the same way.
void putU32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void putU64(std::string& out, std::uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); }
void putText(std::string& out, const std::string& s) {
    putU32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}

// Checks the remaining length before reading, then moves `at` past the value. memcpy is used
// because a value may start at an offset that is not aligned for T.
template <class T>
T take(const std::string& in, std::size_t& at) {
    T v{};
    if (at + sizeof v > in.size()) throw HostError{"the value file ends early"};
    std::memcpy(&v, in.data() + at, sizeof v);
    at += sizeof v;
    return v;
}
// The length prefix comes from the file, so it is checked against the bytes left before the text
// is cut out.
std::string takeText(const std::string& in, std::size_t& at) {
    const std::uint32_t n = take<std::uint32_t>(in, at);
    if (at + n > in.size()) throw HostError{"the value file ends early"};
    std::string s = in.substr(at, n);
    at += n;
    return s;
}

// Kinds of value in the file.
enum Kind : unsigned char { kArray = 0, kStruct = 1, kCell = 2, kObject = 3, kUnset = 4 };

}  // namespace

// Layout: a kind byte, the class name, the number of dimensions as 32 bits, each dimension as 64
// bits, then the contents. A double scalar takes 1 + (4 + 6) + 4 + 2*8 + 8 = 39 bytes. A null
// child is just the kind byte.
void writeValue(std::string& out, const mxArray* a) {
    if (a == nullptr) {
        out += static_cast<char>(kUnset);
        return;
    }
    // The object test comes first because an object also passes `hasFields` and would otherwise be
    // written as a structure, losing its class.
    const Kind kind = !a->objectClass.empty() ? kObject
                      : hasFields(a)          ? kStruct
                      : a->id == mxCELL_CLASS ? kCell
                                              : kArray;
    out += static_cast<char>(kind);
    putText(out, a->objectClass.empty() ? className(a->id) : a->objectClass);
    putU32(out, static_cast<std::uint32_t>(a->dims.size()));
    for (std::size_t d : a->dims) putU64(out, d);
    if (kind == kArray) {
        // No byte count is stored; `readValue` works it out from the dimensions and the class.
        out.append(reinterpret_cast<const char*>(a->data.data()), a->data.size());
        return;
    }
    if (kind != kCell) {
        putU32(out, static_cast<std::uint32_t>(a->fields.size()));
        for (const std::string& f : a->fields) putText(out, f);
    }
    // Children follow depth-first in storage order, which `readValue` must repeat exactly.
    for (const mxArray* child : a->children) writeValue(out, child);
}

// Mirrors `writeValue` and leaves `at` just behind the value. It belongs outside a call: nested
// values are stored in their parent without `adopt`, so tracking them would make `endCall` free
// them twice.
mxArray* readValue(const std::string& in, std::size_t& at) {
    const Kind kind = static_cast<Kind>(take<unsigned char>(in, at));
    if (kind == kUnset) return nullptr;
    const std::string name = takeText(in, at);
    std::vector<std::size_t> dims(take<std::uint32_t>(in, at));
    for (std::size_t& d : dims) d = static_cast<std::size_t>(take<std::uint64_t>(in, at));
    mxClassID id = mxUNKNOWN_CLASS;
    for (int c = mxCELL_CLASS; c <= mxUINT64_CLASS; ++c)
        if (name == className(static_cast<mxClassID>(c))) id = static_cast<mxClassID>(c);
    // An object's class name is not in the table, so its id has to be set from the kind before the
    // test for an unknown class.
    if (kind == kStruct || kind == kObject) id = mxSTRUCT_CLASS;
    if (id == mxUNKNOWN_CLASS) throw HostError{"a value of class " + name + " cannot be made"};
    mxArray* a = make(id, dims);
    if (kind == kArray) {
        if (at + a->data.size() > in.size()) throw HostError{"the value file ends early"};
        std::memcpy(a->data.data(), in.data() + at, a->data.size());
        at += a->data.size();
        return a;
    }
    if (kind == kObject) a->objectClass = name;
    if (kind != kCell) {
        a->fields.resize(take<std::uint32_t>(in, at));
        for (std::string& f : a->fields) f = takeText(in, at);
        // `make` gave the structure no children, as the number of fields was not known then; the
        // loop below reads one value for each slot.
        a->children.assign(count(a->dims) * a->fields.size(), nullptr);
    }
    for (mxArray*& child : a->children) child = readValue(in, at);
    return a;
}

}  // namespace standin
