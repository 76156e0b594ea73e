// reg_engine(command, ...): the compiled engine private to register_points, on several threads.
//   [P1, Pt1, PX, L, logden, pairs] = reg_engine('sums', X, Y, sigma2, w, delta, threads)
//   [V, bound, work] = reg_engine('gauss', S, W, T, h, epsilon, threads)
//   n = reg_engine('threads')
// Each command is one entry of the table below; bad calls raise errors quor:reg_engine:<what>.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "estep.hpp"
#include "gauss_transform.hpp"
#include "mexhost.hpp"
#include "parallel.hpp"

namespace {

// More threads than this are not started, whatever the caller asks.
constexpr int kMostThreads = 256;

// Raises the error quor:reg_engine:<what> with `text` (no std::string: a host may unwind without
// destructors).
[[noreturn]] void fail(const char* what, const char* text) {
    char id[64];
    std::snprintf(id, sizeof id, "quor:reg_engine:%s", what);
    mexhost::raiseId(id, "%s", text);
}

// A real, full double matrix of finite values (a 2-D array), or an error about argument `name`.
void requireFiniteMatrix(const mxArray* a, const char* name) {
    char text[128];
    if (!mexhost::isRealDouble(a) || mxGetNumberOfDimensions(a) != 2) {
        std::snprintf(text, sizeof text, "%s must be a real, full double matrix", name);
        fail(name, text);
    }
    const double* v = mxGetPr(a);
    const std::size_t n = mxGetNumberOfElements(a);
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) {
            std::snprintf(text, sizeof text, "%s must hold finite values", name);
            fail(name, text);
        }
}

// The value of argument `name`, a real numeric scalar for which ok(value) holds, or the error `text`.
template <class Ok>
double scalar(const mxArray* a, const char* name, const char* text, Ok ok) {
    if (!mexhost::isRealNumeric(a) || mxGetNumberOfElements(a) != 1 || !ok(mxGetScalar(a))) fail(name, text);
    return mxGetScalar(a);
}

mxArray* doubleArray(std::size_t rows, std::size_t cols) {
    const mwSize dims[2] = {static_cast<mwSize>(rows), static_cast<mwSize>(cols)};
    return mexhost::createOutputArray(2, dims, mxDOUBLE_CLASS);
}

void sums(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 6)
        fail("usage",
             "usage: [P1, Pt1, PX, L, logden, pairs] = reg_engine('sums', X, Y, sigma2, w, delta, threads)");
    if (nlhs > 6) fail("outputs", "'sums' gives at most six outputs: P1, Pt1, PX, L, logden and pairs");
    requireFiniteMatrix(prhs[0], "X");
    requireFiniteMatrix(prhs[1], "Y");
    const std::size_t N = mxGetM(prhs[0]), D = mxGetN(prhs[0]), M = mxGetM(prhs[1]);
    if (mxGetN(prhs[1]) != D) {
        char text[128];
        std::snprintf(text, sizeof text, "Y must have as many columns as X (%lu), not %lu",
                      static_cast<unsigned long>(D), static_cast<unsigned long>(mxGetN(prhs[1])));
        fail("Y", text);
    }
    const int dims = mexhost::count32(D, "X");
    const double sigma2 = scalar(prhs[2], "sigma2", "sigma2 must be a real scalar, positive and finite",
                                 [](double v) { return v > 0.0 && std::isfinite(v); });
    const double w = scalar(prhs[3], "w", "w must be a real scalar with 0 <= w < 1",
                            [](double v) { return v >= 0.0 && v < 1.0; });
    const double delta = scalar(prhs[4], "delta", "delta must be a real scalar, finite and >= 0",
                                [](double v) { return v >= 0.0 && std::isfinite(v); });
    const double threads = scalar(prhs[5], "threads", "threads must be a whole number >= 1",
                                  [](double v) { return v >= 1.0 && v == std::floor(v); });

    mxArray* out[6] = {doubleArray(M, 1), doubleArray(N, 1),
                       doubleArray(M, D), mxCreateDoubleMatrix(1, 1, mxREAL),
                       doubleArray(N, 1), mxCreateDoubleMatrix(1, 1, mxREAL)};
    bool memory = true;
    try {
        const Quor::Reg::EstepSums r = Quor::Reg::estepSums(
            mxGetPr(prhs[0]), static_cast<std::ptrdiff_t>(N), mxGetPr(prhs[1]), static_cast<std::ptrdiff_t>(M),
            dims, sigma2, w, delta, threads < kMostThreads ? static_cast<int>(threads) : kMostThreads,
            mxGetPr(out[0]), mxGetPr(out[1]), mxGetPr(out[2]), mxGetPr(out[4]));
        *mxGetPr(out[3]) = r.L;
        *mxGetPr(out[5]) = static_cast<double>(r.pairs);
    } catch (const std::bad_alloc&) {
        memory = false;
    }
    if (!memory) {
        for (mxArray* a : out) mxDestroyArray(a);
        fail("memory", "not enough memory for the E-step sums");
    }
    mexhost::assignOutputs(nlhs, plhs, out, 6);
}

// V(t, j) = sum over s of W(s, j) exp(-|T(t,:) - S(s,:)|^2 / h^2), every entry within
// epsilon * sum |W(:, j)| (bound, the proven error per unit of that sum, comes back too, and work,
// [pairs, terms]: the pairs summed one by one and the expansion terms formed).
void gauss(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 6) fail("usage", "usage: [V, bound, work] = reg_engine('gauss', S, W, T, h, epsilon, threads)");
    if (nlhs > 3) fail("outputs", "'gauss' gives at most three outputs: V, bound and work");
    requireFiniteMatrix(prhs[0], "S");
    requireFiniteMatrix(prhs[1], "W");
    requireFiniteMatrix(prhs[2], "T");
    const std::size_t Ns = mxGetM(prhs[0]), D = mxGetN(prhs[0]), nw = mxGetN(prhs[1]), Nt = mxGetM(prhs[2]);
    if (mxGetM(prhs[1]) != Ns) fail("W", "W must have a row for every row of S");
    if (mxGetN(prhs[2]) != D) fail("T", "T must have as many columns as S");
    const int dims = mexhost::count32(D, "S");
    if (dims < 1) fail("S", "S must have a column or more");
    const double h = scalar(prhs[3], "h", "h must be a real scalar, positive and finite",
                            [](double v) { return v > 0.0 && std::isfinite(v); });
    const double epsilon = scalar(prhs[4], "epsilon", "epsilon must be a real scalar, finite and >= 0",
                                  [](double v) { return v >= 0.0 && std::isfinite(v); });
    const double threads = scalar(prhs[5], "threads", "threads must be a whole number >= 1",
                                  [](double v) { return v >= 1.0 && v == std::floor(v); });
    mxArray* out[3] = {doubleArray(Nt, nw), mxCreateDoubleMatrix(1, 1, mxREAL),
                       mxCreateDoubleMatrix(1, 2, mxREAL)};
    const char* failure = nullptr;
    try {
        Quor::Reg::GaussTransformInfo info;
        Quor::Reg::gaussTransform(mxGetPr(prhs[0]), Ns, mxGetPr(prhs[1]), nw, mxGetPr(prhs[2]), Nt, dims, h,
                                  epsilon, threads < kMostThreads ? static_cast<int>(threads) : kMostThreads,
                                  mxGetPr(out[0]), &info);
        *mxGetPr(out[1]) = info.bound;
        mxGetPr(out[2])[0] = info.pairs;
        mxGetPr(out[2])[1] = info.terms;
    } catch (const std::bad_alloc&) {
        failure = "not enough memory for the Gauss transform";
    } catch (const std::invalid_argument&) {
        failure = "the points are too far apart for h: their coordinates over h overflow";
    }
    if (failure != nullptr) {
        for (mxArray* a : out) mxDestroyArray(a);
        fail(failure[0] == 'n' ? "memory" : "h", failure);
    }
    mexhost::assignOutputs(nlhs, plhs, out, 3);
}

void threadCount(int nlhs, mxArray* plhs[], int nrhs, const mxArray*[]) {
    if (nrhs != 0 || nlhs > 1) fail("usage", "usage: n = reg_engine('threads')");
    plhs[0] = mxCreateDoubleScalar(static_cast<double>(Quor::Reg::hardwareThreads()));
}

struct Command {
    const char* name;
    void (*run)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
};

const Command kCommands[] = {{"sums", sums}, {"gauss", gauss}, {"threads", threadCount}};

// The names of the commands, "'a', 'b' and 'c'" (or "or"), for the messages.
void commandList(char* list, std::size_t size, const char* last) {
    const std::size_t n = sizeof kCommands / sizeof kCommands[0];
    std::size_t at = 0;
    for (std::size_t i = 0; i < n && at < size; ++i)
        at += std::snprintf(list + at, size - at, "%s%s'%s'",
                            i == 0      ? ""
                            : i + 1 < n ? ", "
                                        : " ",
                            i == 0 || i + 1 < n ? "" : last, kCommands[i].name);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const char* name = nrhs > 0 ? mexhost::fileName(prhs[0]) : nullptr;
    if (name != nullptr)
        for (const Command& c : kCommands)
            if (std::strcmp(name, c.name) == 0) return c.run(nlhs, plhs, nrhs - 1, prhs + 1);
    char list[256], text[512];
    commandList(list, sizeof list, name == nullptr ? "or " : "and ");
    if (name == nullptr) std::snprintf(text, sizeof text, "the first argument must be a command: %s", list);
    else std::snprintf(text, sizeof text, "unknown command '%.64s'; the commands are %s", name, list);
    fail("command", text);
}
