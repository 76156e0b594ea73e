// P = scan_surface(V, spacing, mode, value, count, threads): the engine of surface_points. V is a
// real numeric or logical volume, mode "level" (value: a double) or "label" (value: a scalar of V's
// class), count the most points to keep (Inf: all), threads as scan_gateway.hpp reads it. P is
// K-by-3, millimetres.
#include <type_traits>
#include <vector>

#include "mexhost.hpp"
#include "scan_gateway.hpp"
#include "surface.hpp"

namespace {

void bad() { mexhost::scan::badCall("surface_points"); }

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 6 || nlhs > 1) bad();
    const mxArray* V = prhs[0];
    if (V == nullptr || !(mexhost::isRealNumeric(V) || mxIsLogical(V)) || mxIsSparse(V) ||
        mxGetNumberOfDimensions(V) > 3)
        bad();
    Quor::Scan::Grid g;
    if (!mexhost::scan::volumeGridOf(V, prhs[1], g)) bad();
    bool known;
    const bool label = mexhost::scan::isFirstOf(prhs[2], "label", "level", known);
    const mxArray* value = prhs[3];
    if (!known || !(label ? mexhost::scan::isScalarLike(value, V) : mexhost::scan::isScalar(value))) bad();
    if (!mexhost::isRealDouble(prhs[4]) || mxGetNumberOfElements(prhs[4]) != 1 || !(mxGetScalar(prhs[4]) >= 0))
        bad();
    const double count = mxGetScalar(prhs[4]);
    const int threads = mexhost::scan::threadsOf(prhs[5]);
    if (threads < 0) bad();

    std::vector<double> points;
    mexhost::runCore([&] {
        mexhost::visitNumeric(V, [&](const auto* data) {
            using T = std::remove_const_t<std::remove_pointer_t<decltype(data)>>;
            points = label ? Quor::Scan::labelPoints(data, g, *static_cast<const T*>(mxGetData(value)), threads)
                           : Quor::Scan::isoPoints(data, g, mxGetScalar(value), threads);
        });
    });
    const std::size_t n = points.size() / 3;
    std::vector<std::size_t> kept;
    const bool thin = count < static_cast<double>(n);
    if (thin) {
        // The thinning reads the points column by column.
        std::vector<double> columns(points.size());
        for (std::size_t r = 0; r < n; ++r)
            for (int d = 0; d < 3; ++d) columns[r + d * n] = points[3 * r + d];
        mexhost::runCore(
            [&] { kept = Quor::Scan::thinPoints(columns.data(), n, static_cast<std::size_t>(count)); });
    }
    const std::size_t K = thin ? kept.size() : n;
    mxArray* P = mxCreateDoubleMatrix(static_cast<mwSize>(K), 3, mxREAL);
    double* out = mxGetPr(P);
    for (std::size_t r = 0; r < K; ++r) {
        const std::size_t s = thin ? kept[r] : r;
        for (int d = 0; d < 3; ++d) out[r + d * K] = points[3 * s + d];
    }
    plhs[0] = P;
}
