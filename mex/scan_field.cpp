// [F, info] = scan_field(map, size, spacing, engine, accuracy, threads): the engine of
// displacement_field. F is the size(1)-by-size(2)-by-size(3)-by-3 double array of T(p) - p at every
// voxel p of the grid; map, engine and threads as scan_gateway.hpp reads them, accuracy in mm.
#include "grid_map.hpp"
#include "mexhost.hpp"
#include "scan_gateway.hpp"

namespace {

void bad() { mexhost::scan::badCall("displacement_field"); }

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 6 || nlhs > 2) bad();
    Quor::Scan::PointMap map;
    Quor::Scan::Grid g;
    Quor::Scan::Engine engine;
    if (!mexhost::scan::mapOf(prhs[0], map) || !mexhost::scan::gridOf(prhs[1], prhs[2], g) ||
        !mexhost::scan::engineOf(prhs[3], engine) || !mexhost::scan::isScalar(prhs[4]) ||
        !(mxGetScalar(prhs[4]) > 0))
        bad();
    const int threads = mexhost::scan::threadsOf(prhs[5]);
    if (threads < 0) bad();

    const mwSize dims[4] = {static_cast<mwSize>(g.n[0]), static_cast<mwSize>(g.n[1]), static_cast<mwSize>(g.n[2]),
                            3};
    mxArray* F = mexhost::createOutputArray(4, dims, mxDOUBLE_CLASS);
    double* out = mxGetPr(F);
    const std::size_t N = g.voxels();
    Quor::Scan::MapInfo info{};
    mexhost::runCore([&] {
        info = Quor::Scan::mapGrid(map, g, engine, mxGetScalar(prhs[4]), threads,
                                   [out, N, g](const Quor::Scan::Box& box, const double* q) {
                                       // One coordinate at a time: the three planes of F lie N doubles apart,
                                       // often a power of 2.
                                       const std::size_t nx = box.extent(0);
                                       for (int d = 0; d < 3; ++d) {
                                           const double s = g.spacing[d];
                                           const double* from = q + d * box.voxels();
                                           for (std::size_t k = box.lo[2]; k < box.hi[2]; ++k)
                                               for (std::size_t j = box.lo[1]; j < box.hi[1]; ++j, from += nx) {
                                                   double* o = out + d * N + g.index(box.lo[0], j, k);
                                                   if (d == 0) {
                                                       for (std::size_t i = 0; i < nx; ++i)
                                                           o[i] = from[i] - static_cast<double>(box.lo[0] + i) * s;
                                                   } else {
                                                       const double p = static_cast<double>(d == 1 ? j : k) * s;
                                                       for (std::size_t i = 0; i < nx; ++i) o[i] = from[i] - p;
                                                   }
                                               }
                                       }
                                   });
    });
    plhs[0] = F;
    if (nlhs > 1) plhs[1] = mexhost::scan::infoOf(info);
}
