// What orthindex_nearest and orthindex_range share: the tree view over the bytes that an "orthindex"
// object carries, opened in place (nothing is copied) once the object has been checked, and the
// message of a walk that met a damaged tree.
#ifndef QUOR_MEX_ORTHINDEX_GATEWAY_HPP
#define QUOR_MEX_ORTHINDEX_GATEWAY_HPP

#include <cstddef>
#include <memory>

#include "mexhost.hpp"
#include "orthindex.hpp"
#include "orthindex_columns.hpp"

namespace mexhost {

inline void printDamagedTree() { mexPrintf("The orthindex object holds a damaged tree\n"); }

class TreeView {
public:
    // Prints why and leaves tree() null unless `object` is an "orthindex" object whose "tree" is a
    // non-empty uint8 array that OrthIndex::open accepts.
    explicit TreeView(const mxArray* object) {
        if (!mxIsClass(object, "orthindex")) {
            mexPrintf("First argument must be a orthindex class\n");
            return;
        }
        const mxArray* fields = objectFields(object, &temporary_);
        // Octave's mxGetField reads past an empty structure array: element 0 only if it exists.
        const mxArray* bytes = fields && !mxIsEmpty(fields) ? mxGetField(fields, 0, "tree") : nullptr;
        if (!bytes || mxIsEmpty(bytes)) {
            mexPrintf("The orthindex object holds no tree\n");
            return;
        }
        if (mxGetClassID(bytes) == mxUINT8_CLASS && !mxIsComplex(bytes))
            tree_ = OrthIndex::open(mxGetData(bytes), mxGetNumberOfElements(bytes));
        if (!tree_) printDamagedTree();
    }

    ~TreeView() {
        tree_.reset();
        if (temporary_) mxDestroyArray(temporary_);
    }

    TreeView(const TreeView&) = delete;
    TreeView& operator=(const TreeView&) = delete;

    OrthIndex* tree() const { return tree_.get(); }

private:
    mxArray* temporary_ = nullptr;
    std::unique_ptr<OrthIndex> tree_;
};

}  // namespace mexhost

#endif
