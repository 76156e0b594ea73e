// B = warp_points(Z, T): applies a transformation found by Coherent Point Drift to the points Z (one
// per row). T.method names the kind ("rigid", "affine" or "nonrigid") and the other fields of T carry
// its parameters. Every problem with the call is printed, and the function returns without output.
#include <cstring>
#include <memory>

#include "cpd_warp.hpp"
#include "mexhost.hpp"

namespace {

enum class Kind { Refused, Unsupported, Rigid, Nonrigid };

// What the shape test of a field finds.
enum class Shape { Fits, WrongDimension, Invalid };

constexpr std::size_t kMaxUnsigned = 4294967295u;

// The field `name` of element 0 of `s`, or null after printing why it cannot be used: "No <name>" when
// it is missing, "<name> wrong dimension" or "Invalid <name>" as `shapeOf` finds, "Invalid <name>" when
// `hasData` refuses its data (by default: unless it is a real, full double array).
template <class ShapeOf>
const mxArray* checked(const mxArray* s, const char* name, ShapeOf shapeOf,
                       bool (*hasData)(const mxArray*) = mexhost::isRealDouble) {
    const mxArray* f = mxGetField(s, 0, name);
    if (f == nullptr) {
        mexPrintf("No %s\n", name);
        return nullptr;
    }
    const Shape shape = shapeOf(f);
    if (shape == Shape::WrongDimension) {
        mexPrintf("%s wrong dimension\n", name);
        return nullptr;
    }
    if (shape == Shape::Invalid || !hasData(f)) {
        mexPrintf("Invalid %s\n", name);
        return nullptr;
    }
    return f;
}

Shape oneByOne(const mxArray* a) { return mxGetM(a) == 1 && mxGetN(a) == 1 ? Shape::Fits : Shape::Invalid; }

const mxArray* scalar(const mxArray* s, const char* name) { return checked(s, name, oneByOne); }

// Only the row count of Y is used, so any numeric array serves.
bool isNumeric(const mxArray* a) { return mxIsNumeric(a); }

// The kind that T.method names: each word selects its kind when the text begins with it.
Kind kindOf(const mxArray* T) {
    const mxArray* method = mxGetField(T, 0, "method");
    if (method == nullptr) {
        mexPrintf("No method\n");
        return Kind::Refused;
    }
    char* text = mexhost::fileName(method);  // a copy of a character row, null for anything else
    if (text == nullptr) {
        mexPrintf("Invalid transformation\n");
        return Kind::Refused;
    }
    Kind kind = Kind::Unsupported;
    if (std::strncmp(text, "rigid", 5) == 0 || std::strncmp(text, "affine", 6) == 0) kind = Kind::Rigid;
    if (std::strncmp(text, "nonrigid", 8) == 0) kind = Kind::Nonrigid;
    mxFree(text);
    return kind;
}

}  // namespace

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 2) {
        mexPrintf("Need to provide points and a transformation\n");
        return;
    }
    // Fields are read from the first element, so a structure array without one is refused here
    // (Octave's mxGetField does not check the index).
    const mxArray* T = prhs[1];
    if (!mxIsStruct(T) || mxIsEmpty(T)) {
        mexPrintf("Invalid transformation\n");
        return;
    }
    // M rows of D coordinates, D being the product of all extents after the first (an M-by-1-by-2
    // array holds M points of 2 coordinates); the result is M-by-D.
    const mxArray* Z = prhs[0];
    if (!mexhost::isRealDouble(Z) || mxGetM(Z) > kMaxUnsigned || mxGetN(Z) > kMaxUnsigned) {
        mexPrintf("Invalid points\n");
        return;
    }
    const std::size_t M = mxGetM(Z), D = mxGetN(Z);

    const Kind kind = kindOf(T);
    if (kind == Kind::Refused) return;
    if (kind == Kind::Unsupported) {
        mexPrintf("CPD: This transformation is not supported.");
        return;
    }
    const bool nonrigid = kind == Kind::Nonrigid;

    const mxArray *Y = nullptr, *beta = nullptr, *W = nullptr, *Yorig = nullptr;
    if (nonrigid) {
        Y = checked(
            T, "Y",
            [&](const mxArray* a) {
                if (mxGetN(a) != D) return Shape::WrongDimension;
                return mxGetM(a) > kMaxUnsigned ? Shape::Invalid : Shape::Fits;
            },
            isNumeric);
        if (Y == nullptr) return;
        if ((beta = scalar(T, "beta")) == nullptr) return;
        const auto likeY = [Y](const mxArray* a) {
            return mxGetM(a) == mxGetM(Y) && mxGetN(a) == mxGetN(Y) ? Shape::Fits : Shape::WrongDimension;
        };
        if ((W = checked(T, "W", likeY)) == nullptr) return;
        if ((Yorig = checked(T, "Yorig", likeY)) == nullptr) return;
    }
    const mxArray* s = scalar(T, "s");
    if (s == nullptr) return;
    const mxArray* R = nullptr;
    if (!nonrigid) {
        R = checked(T, "R", [D](const mxArray* a) {
            return mxGetM(a) == D && mxGetN(a) == mxGetM(a) ? Shape::Fits : Shape::WrongDimension;
        });
        if (R == nullptr) return;
    }
    const mxArray* t = checked(T, "t", [D](const mxArray* a) {
        return mxGetM(a) == D && mxGetN(a) == 1 ? Shape::Fits : Shape::WrongDimension;
    });
    if (t == nullptr) return;

    const mxArray *xd = nullptr, *yd = nullptr, *xscale = nullptr, *yscale = nullptr;
    if (nonrigid) {
        const mxArray* normal = mxGetField(T, 0, "normal");
        if (normal == nullptr) {
            mexPrintf("No normal\n");
            return;
        }
        if (!mxIsStruct(normal) || mxIsEmpty(normal)) {
            mexPrintf("Invalid normal\n");
            return;
        }
        xd = checked(normal, "xd", [D](const mxArray* a) {
            if (mxGetM(a) != 1) return Shape::Invalid;
            return mxGetN(a) == D ? Shape::Fits : Shape::WrongDimension;
        });
        if (xd == nullptr) return;
        yd = checked(normal, "yd", [xd](const mxArray* a) {
            if (mxGetM(a) != 1) return Shape::Invalid;
            return mxGetN(a) == mxGetN(xd) ? Shape::Fits : Shape::WrongDimension;
        });
        if (yd == nullptr) return;
        if ((xscale = scalar(normal, "xscale")) == nullptr) return;
        if ((yscale = scalar(normal, "yscale")) == nullptr) return;
    }

    std::unique_ptr<double[]> points;
    const unsigned m = static_cast<unsigned>(M), d = static_cast<unsigned>(D);
    mexhost::runCore([&] {
        if (nonrigid)
            points.reset(warp_points_nonrigid(mxGetPr(Z), m, d, static_cast<unsigned>(mxGetM(Y)), *mxGetPr(beta),
                                              mxGetPr(W), mxGetPr(Yorig), *mxGetPr(s), mxGetPr(xd), mxGetPr(yd),
                                              *mxGetPr(xscale), *mxGetPr(yscale)));
        else points.reset(warp_points_rigid(mxGetPr(Z), m, d, *mxGetPr(s), mxGetPr(R), mxGetPr(t)));
    });
    mxArray* out = mxCreateDoubleMatrix(M, D, mxREAL);
    if (M * D > 0) std::memcpy(mxGetPr(out), points.get(), M * D * sizeof(double));
    plhs[0] = out;
}
