// [W, info] = scan_warp(V, spacing, map, outSize, outSpacing, interpolation, fill, engine, accuracy,
// threads): the engine of warp_volume. V is a real numeric volume sampled at T(p) for every voxel p
// of the output grid (outSize, outSpacing), interpolation "linear" or "nearest", fill a scalar of V's
// class for the points outside V; map, engine and threads as scan_gateway.hpp reads them, accuracy
// in mm. W has V's class and the output grid's size.
#include <type_traits>

#include "grid_map.hpp"
#include "mexhost.hpp"
#include "sample.hpp"
#include "scan_gateway.hpp"

namespace {

void bad() { mexhost::scan::badCall("warp_volume"); }

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 10 || nlhs > 2) bad();
    const mxArray* V = prhs[0];
    if (V == nullptr || !mexhost::isRealNumeric(V) || mxGetNumberOfDimensions(V) > 3) bad();
    Quor::Scan::Grid in, out;
    if (!mexhost::scan::volumeGridOf(V, prhs[1], in)) bad();
    Quor::Scan::PointMap map;
    Quor::Scan::Engine engine;
    if (!mexhost::scan::mapOf(prhs[2], map) || !mexhost::scan::gridOf(prhs[3], prhs[4], out) ||
        !mexhost::scan::engineOf(prhs[7], engine) || !mexhost::scan::isScalar(prhs[8]) ||
        !(mxGetScalar(prhs[8]) > 0))
        bad();
    bool known;
    const bool linear = mexhost::scan::isFirstOf(prhs[5], "linear", "nearest", known);
    const mxArray* fill = prhs[6];
    if (!known || !mexhost::scan::isScalarLike(fill, V)) bad();
    const int threads = mexhost::scan::threadsOf(prhs[9]);
    if (threads < 0) bad();

    const mwSize outDims[3] = {static_cast<mwSize>(out.n[0]), static_cast<mwSize>(out.n[1]),
                               static_cast<mwSize>(out.n[2])};
    mxArray* W = mexhost::createOutputArray(3, outDims, mxGetClassID(V));
    Quor::Scan::MapInfo info{};
    mexhost::runCore([&] {
        mexhost::visitNumeric(V, [&](const auto* data) {
            using T = std::remove_const_t<std::remove_pointer_t<decltype(data)>>;
            const Quor::Scan::Sampler<T> sample(data, in, linear, *static_cast<const T*>(mxGetData(fill)));
            T* result = static_cast<T*>(mxGetData(W));
            info = Quor::Scan::mapGrid(map, out, engine, mxGetScalar(prhs[8]), threads,
                                       [&](const Quor::Scan::Box& box, const double* q) {
                                           const std::size_t nb = box.voxels();
                                           std::size_t v = 0;
                                           for (std::size_t k = box.lo[2]; k < box.hi[2]; ++k)
                                               for (std::size_t j = box.lo[1]; j < box.hi[1]; ++j) {
                                                   T* o = result + out.index(box.lo[0], j, k);
                                                   for (std::size_t i = box.lo[0]; i < box.hi[0]; ++i, ++v)
                                                       *o++ = sample(q[v], q[v + nb], q[v + 2 * nb]);
                                               }
                                       });
        });
    });
    plhs[0] = W;
    if (nlhs > 1) plhs[1] = mexhost::scan::infoOf(info);
}
