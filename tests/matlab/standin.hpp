// The stand-in host's side of the array API (tests/matlab): what the host program needs beyond the
// documented calls to run one call of a plug-in and see what it did.
#ifndef QUOR_STANDIN_STANDIN_HPP
#define QUOR_STANDIN_STANDIN_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "mex.h"

namespace standin {

// What mexErrMsgTxt throws: the error the host raises, its text as given.
struct HostError {
    std::string text;
};

// Everything one call did besides its outputs.
struct CallRecord {
    std::string printed;    // mexPrintf's text
    std::string warningId;  // the last warning, if any
    std::string warningText;
    std::vector<std::string> misuse;  // frees of what the call does not own, and the like
};

// Starts the record of a call: from now on arrays and mxMalloc blocks are the call's.
QUOR_MX_API void beginCall();
// Ends it: destroys what the call left behind (temporaries, blocks not freed), except the arrays in
// `keep`, which now belong to the host and must be given to destroyKept.
QUOR_MX_API CallRecord endCall(const std::vector<mxArray*>& keep);
QUOR_MX_API void destroyKept(mxArray* a);

// Arrays as bytes, the format the Octave side writes (standin_table.m), and back.
QUOR_MX_API void writeValue(std::string& out, const mxArray* a);
QUOR_MX_API mxArray* readValue(const std::string& in, std::size_t& at);

}  // namespace standin

#endif
