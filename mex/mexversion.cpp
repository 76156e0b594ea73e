// Compiled into every plug-in of the 32-bit Linux and macOS MATLAB builds, which look for this entry
// point beside mexFunction.
extern "C" const char* mexVersion() { return "MATLAB R14 native"; }
