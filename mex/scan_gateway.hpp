// What the private engines of surface_points, displacement_field and warp_volume share. Their
// M-code checks every argument a user gives and hands them on in the forms below; the engines check
// those forms again, so that a call from elsewhere ends in an error rather than a crash, with the one
// message "bad arguments; call <function> instead" (Octave puts the engine's name in front).
#ifndef QUOR_MEX_SCAN_GATEWAY_HPP
#define QUOR_MEX_SCAN_GATEWAY_HPP

#include <algorithm>
#include <cmath>
#include <cstring>

#include "grid_map.hpp"
#include "mexhost.hpp"
#include "parallel.hpp"

namespace mexhost {
namespace scan {

// Raises the one message of an engine called in a way its M-code never does.
[[noreturn]] inline void badCall(const char* function) { raise("bad arguments; call %s instead", function); }

// A finite real double scalar.
inline bool isScalar(const mxArray* a) {
    return isRealDouble(a) && mxGetNumberOfElements(a) == 1 && std::isfinite(mxGetScalar(a));
}

// A real scalar of the class of `like`.
inline bool isScalarLike(const mxArray* a, const mxArray* like) {
    return a != nullptr && mxGetClassID(a) == mxGetClassID(like) && mxGetNumberOfElements(a) == 1 &&
           !mxIsComplex(a);
}

// Whether the text `a` is `first` (true) or `second` (false); false in `known` for anything else.
inline bool isFirstOf(const mxArray* a, const char* first, const char* second, bool& known) {
    const char* text = fileName(a);
    const bool isFirst = text != nullptr && std::strcmp(text, first) == 0;
    known = isFirst || (text != nullptr && std::strcmp(text, second) == 0);
    return isFirst;
}

// A real double array of `n` finite elements.
inline bool isVector(const mxArray* a, std::size_t n) {
    if (!isRealDouble(a) || mxGetNumberOfElements(a) != n) return false;
    const double* p = mxGetPr(a);
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(p[i])) return false;
    return true;
}

// The threads to run on: a whole number >= 1 (more than 1024 run as 1024: the result is the same for
// any number), or 0 for every core of the machine; -1 when the argument is not one.
inline int threadsOf(const mxArray* a) {
    if (!isScalar(a)) return -1;
    const double t = mxGetScalar(a);
    if (t != std::floor(t) || t < 0) return -1;
    return t == 0 ? Quor::Reg::hardwareThreads() : static_cast<int>(std::min(t, 1024.0));
}

// A grid of size `size` (three whole numbers >= 0, each within the hosts' 32-bit dimensions) and
// spacing `spacing` (three positive numbers); false when the arguments are not these.
inline bool gridOf(const mxArray* size, const mxArray* spacing, Quor::Scan::Grid& g) {
    if (!isVector(size, 3) || !isVector(spacing, 3)) return false;
    double voxels = 1;
    for (int d = 0; d < 3; ++d) {
        const double n = mxGetPr(size)[d];
        if (n < 0 || n != std::floor(n) || n > static_cast<double>(kMaxCount) || !(mxGetPr(spacing)[d] > 0))
            return false;
        g.n[d] = static_cast<std::size_t>(n);
        g.spacing[d] = mxGetPr(spacing)[d];
        voxels *= n;
    }
    return voxels < 9007199254740992.0;  // 2^53: every voxel index exact in a double
}

// The grid of the volume V (a matrix is one plane) with the spacing `spacing` (three positive
// numbers); false when the spacing is not that.
inline bool volumeGridOf(const mxArray* V, const mxArray* spacing, Quor::Scan::Grid& g) {
    const mwSize* dims = mxGetDimensions(V);
    const std::size_t nd = mxGetNumberOfDimensions(V);
    for (std::size_t d = 0; d < 3; ++d) g.n[d] = d < nd ? static_cast<std::size_t>(dims[d]) : 1;
    if (!isVector(spacing, 3)) return false;
    for (int d = 0; d < 3; ++d) {
        g.spacing[d] = mxGetPr(spacing)[d];
        if (!(g.spacing[d] > 0)) return false;
    }
    return true;
}

// The engine named by `a`: "auto", "direct" or "fgt"; false for anything else.
inline bool engineOf(const mxArray* a, Quor::Scan::Engine& engine) {
    const char* name = fileName(a);
    if (name == nullptr) return false;
    if (std::strcmp(name, "auto") == 0) engine = Quor::Scan::Engine::Auto;
    else if (std::strcmp(name, "direct") == 0) engine = Quor::Scan::Engine::Direct;
    else if (std::strcmp(name, "fgt") == 0) engine = Quor::Scan::Engine::Fast;
    else return false;
    return true;
}

// The transformation as the M-code hands it on: a structure with kind "rigid" (s, R 3-by-3, t of
// 3) or "nonrigid" (W and Yorig K-by-3, beta, xd and yd of 3, xscale, yscale), every value finite;
// false when it is not one. The map points into the arrays of `a`.
inline bool mapOf(const mxArray* a, Quor::Scan::PointMap& map) {
    if (a == nullptr || !mxIsStruct(a) || mxGetNumberOfElements(a) != 1) return false;
    auto field = [a](const char* name) { return mxGetField(a, 0, name); };
    const char* kind = fileName(field("kind"));
    if (kind == nullptr) return false;
    if (std::strcmp(kind, "rigid") == 0) {
        map.kind = Quor::Scan::PointMap::Kind::Rigid;
        const mxArray* s = field("s");
        const mxArray* R = field("R");
        const mxArray* t = field("t");
        if (!isScalar(s) || !isVector(R, 9) || mxGetM(R) != 3 || !isVector(t, 3)) return false;
        map.rigid.s = mxGetScalar(s);
        std::memcpy(map.rigid.R, mxGetPr(R), sizeof map.rigid.R);
        std::memcpy(map.rigid.t, mxGetPr(t), sizeof map.rigid.t);
        return true;
    }
    if (std::strcmp(kind, "nonrigid") != 0) return false;
    map.kind = Quor::Scan::PointMap::Kind::Nonrigid;
    Quor::Scan::NonrigidMap& n = map.nonrigid;
    const mxArray* W = field("W");
    const mxArray* Y = field("Yorig");
    if (!isRealDouble(W) || !isRealDouble(Y) || mxGetN(W) != 3 || mxGetN(Y) != 3 || mxGetM(W) != mxGetM(Y) ||
        mxGetM(W) > 4294967295u || !isVector(W, mxGetNumberOfElements(W)) ||
        !isVector(Y, mxGetNumberOfElements(Y)))
        return false;
    n.K = mxGetM(W);
    n.W = mxGetPr(W);
    n.Yorig = mxGetPr(Y);
    const mxArray* xd = field("xd");
    const mxArray* yd = field("yd");
    const mxArray* scalars[3] = {field("beta"), field("xscale"), field("yscale")};
    if (!isVector(xd, 3) || !isVector(yd, 3)) return false;
    for (const mxArray* s : scalars)
        if (!isScalar(s)) return false;
    std::memcpy(n.xd, mxGetPr(xd), sizeof n.xd);
    std::memcpy(n.yd, mxGetPr(yd), sizeof n.yd);
    n.beta = mxGetScalar(scalars[0]);
    n.xscale = mxGetScalar(scalars[1]);
    n.yscale = mxGetScalar(scalars[2]);
    return true;
}

// info: engine ("direct" or "fgt") and bound (the largest error of a coordinate of T(p), mm).
inline mxArray* infoOf(const Quor::Scan::MapInfo& info) {
    const char* names[2] = {"engine", "bound"};
    mxArray* s = mxCreateStructMatrix(1, 1, 2, names);
    mxSetField(s, 0, "engine", mxCreateString(info.engine == Quor::Scan::Engine::Fast ? "fgt" : "direct"));
    mxSetField(s, 0, "bound", mxCreateDoubleScalar(info.bound));
    return s;
}

}  // namespace scan
}  // namespace mexhost

#endif
