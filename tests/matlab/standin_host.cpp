// The stand-in host: loads each plug-in of a MATLAB-configuration build, runs the table of calls
// that the Octave side wrote (standin_table.m) and compares what every call printed, raised and
// returned, and what every file it wrote holds, with what the same call did in Octave.
//
//   quor_mex_host <toolbox folder> <table folder>
//
// The table folder holds cases.bin and octave.bin, and the folders octave/ and standin/ in which the
// two hosts ran (the same files in each beforehand). Ends with "N passed, N failed".
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

#include "standin.hpp"

namespace fs = std::filesystem;

namespace {

using Gateway = void (*)(int, mxArray*[], int, const mxArray*[]);

// A plug-in opened as the system opens shared libraries, and a symbol of it.
#if defined(_WIN32)
void* openLibrary(const fs::path& path) { return LoadLibraryW(path.c_str()); }
void* symbolOf(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
std::string loadError() { return "system error " + std::to_string(GetLastError()); }
#else
void* openLibrary(const fs::path& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* symbolOf(void* library, const char* name) { return dlsym(library, name); }
std::string loadError() { return dlerror(); }
#endif

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a reader of the file sees: a compressed file inflated (its bytes depend on the deflater the
// build has, libdeflate or zlib), any other as it is.
std::string contentOf(const fs::path& path) {
    std::string content;
    gzFile file = gzopen(path.string().c_str(), "rb");
    if (file == nullptr) return content;
    char buffer[65536];
    int got;
    while ((got = gzread(file, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(got));
    if (got < 0) content = "(damaged)";
    gzclose(file);
    return content;
}

template <class T>
T take(const std::string& in, std::size_t& at) {
    T v{};
    if (at + sizeof v > in.size()) throw standin::HostError{"the table ends early"};
    std::memcpy(&v, in.data() + at, sizeof v);
    at += sizeof v;
    return v;
}

std::string takeText(const std::string& in, std::size_t& at) {
    const std::uint32_t n = take<std::uint32_t>(in, at);
    if (at + n > in.size()) throw standin::HostError{"the table ends early"};
    std::string s = in.substr(at, n);
    at += n;
    return s;
}

// What a call did, as both hosts record it.
struct Result {
    std::string printed, error, warningId, warningText;
    bool raised = false;
    std::vector<std::string> outputs;  // each output as bytes, or an unset marker
};

Result readResult(const std::string& in, std::size_t& at) {
    Result r;
    r.printed = takeText(in, at);
    r.raised = take<unsigned char>(in, at) != 0;
    r.error = takeText(in, at);
    r.warningId = takeText(in, at);
    r.warningText = takeText(in, at);
    const std::uint32_t n = take<std::uint32_t>(in, at);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t start = at;
        mxArray* value = standin::readValue(in, at);
        r.outputs.push_back(in.substr(start, at - start));
        if (value != nullptr) standin::destroyKept(value);
    }
    return r;
}

std::string shown(const std::string& text) {
    std::string s;
    for (char c : text) {
        if (c == '\n') s += "\\n";
        else if (c == '\t') s += "\\t";
        else s += c;
    }
    return "\"" + s + "\"";
}

class Plugins {
public:
    explicit Plugins(fs::path toolbox) : toolbox_(std::move(toolbox)) {}

    // The plug-in's gateway; the kd-tree builder is the constructor of its class folder.
    Gateway gateway(const std::string& function, std::vector<std::string>& problems) {
        auto found = gateways_.find(function);
        if (found != gateways_.end()) return found->second;
        const std::string file = function + QUOR_MEX_SUFFIX;
        const fs::path path = function == "orthindex" ? toolbox_ / "@orthindex" / file : toolbox_ / file;
        void* library = openLibrary(path);
        Gateway g = nullptr;
        if (library == nullptr) {
            problems.push_back("cannot load " + path.string() + ": " + loadError());
        } else {
            g = reinterpret_cast<Gateway>(symbolOf(library, "mexFunction"));
            if (g == nullptr) problems.push_back(path.string() + " exports no mexFunction");
            checkVersion(library, path.string(), problems);
        }
        gateways_[function] = g;
        return g;
    }

private:
    // The 32-bit Linux and macOS builds export mexVersion beside mexFunction; the others do not.
    static void checkVersion(void* library, const std::string& path, std::vector<std::string>& problems) {
        using Version = const char* (*)();
        const Version version = reinterpret_cast<Version>(symbolOf(library, "mexVersion"));
        if (QUOR_EXPECT_MEXVERSION && version == nullptr) problems.push_back(path + " exports no mexVersion");
        if (!QUOR_EXPECT_MEXVERSION && version != nullptr)
            problems.push_back(path + " exports mexVersion, which this platform does not look for");
        if (version != nullptr && std::strcmp(version(), "MATLAB R14 native") != 0)
            problems.push_back(path + ": mexVersion gives " + shown(version()));
    }

    fs::path toolbox_;
    std::map<std::string, Gateway> gateways_;
};

Result run(Gateway gateway, int nargout, std::vector<mxArray*>& inputs) {
    Result r;
    std::vector<mxArray*> outputs(nargout < 1 ? 1 : nargout, nullptr);
    std::vector<const mxArray*> in(inputs.begin(), inputs.end());
    standin::beginCall();
    try {
        gateway(nargout, outputs.data(), static_cast<int>(in.size()), in.data());
    } catch (const standin::HostError& e) {
        r.raised = true;
        r.error = e.text;
    } catch (const std::exception& e) {
        r.raised = true;
        r.error = std::string("a C++ exception left the plug-in: ") + e.what();
    } catch (...) {
        r.raised = true;
        r.error = "an exception of unknown type left the plug-in";
    }
    // MATLAB discards the outputs of a call that raised an error.
    if (r.raised) std::fill(outputs.begin(), outputs.end(), nullptr);
    const standin::CallRecord record = standin::endCall(outputs);
    r.printed = record.printed;
    r.warningId = record.warningId;
    r.warningText = record.warningText;
    for (const std::string& m : record.misuse) r.error += "\n[stand-in] " + m;
    if (!r.raised)
        for (int i = 0; i < nargout; ++i) {
            std::string bytes;
            standin::writeValue(bytes, outputs[i]);
            r.outputs.push_back(bytes);
        }
    for (mxArray* a : outputs) standin::destroyKept(a);
    return r;
}

// The differences between what the stand-in and Octave saw, one line each.
std::vector<std::string> compare(const Result& got, const Result& want) {
    std::vector<std::string> d;
    if (got.printed != want.printed)
        d.push_back("printed " + shown(got.printed) + ", Octave " + shown(want.printed));
    if (got.raised != want.raised || got.error != want.error)
        d.push_back("error " + (got.raised ? shown(got.error) : "none") + ", Octave " +
                    (want.raised ? shown(want.error) : "none"));
    if (got.warningId != want.warningId || got.warningText != want.warningText)
        d.push_back("warning " + shown(got.warningId + " " + got.warningText) + ", Octave " +
                    shown(want.warningId + " " + want.warningText));
    if (got.outputs.size() != want.outputs.size())
        d.push_back(std::to_string(got.outputs.size()) + " outputs, Octave " +
                    std::to_string(want.outputs.size()));
    for (std::size_t i = 0; i < got.outputs.size() && i < want.outputs.size(); ++i)
        if (got.outputs[i] != want.outputs[i]) d.push_back("output " + std::to_string(i + 1) + " differs");
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quor_mex_host <toolbox folder> <table folder>\n");
        return 2;
    }
    const fs::path toolbox = fs::absolute(argv[1]), table = fs::absolute(argv[2]);
    const std::string cases = readFile(table / "cases.bin"), octave = readFile(table / "octave.bin");
    if (cases.empty() || octave.empty()) {
        std::fprintf(stderr, "no table in %s: run standin_table.m first\n", table.string().c_str());
        return 2;
    }
    Plugins plugins(toolbox);
    fs::current_path(table / "standin");
    int passed = 0, failed = 0;
    try {
        std::size_t at = 0, ref = 0;
        const std::uint32_t n = take<std::uint32_t>(cases, at);
        for (std::uint32_t c = 0; c < n; ++c) {
            const std::string name = takeText(cases, at), function = takeText(cases, at);
            const int nargout = take<std::int32_t>(cases, at);
            std::vector<mxArray*> inputs(take<std::uint32_t>(cases, at));
            for (mxArray*& a : inputs) a = standin::readValue(cases, at);
            std::vector<std::string> files(take<std::uint32_t>(cases, at));
            for (std::string& f : files) f = takeText(cases, at);

            std::vector<std::string> problems;
            if (takeText(octave, ref) != name) throw standin::HostError{"octave.bin is not of this table"};
            const Result want = readResult(octave, ref);
            if (Gateway g = plugins.gateway(function, problems)) {
                const Result got = run(g, nargout, inputs);
                for (const std::string& d : compare(got, want)) problems.push_back(d);
            }
            for (const std::string& f : files)
                if (contentOf(table / "standin" / f) != contentOf(table / "octave" / f))
                    problems.push_back("the file " + f + " reads otherwise than Octave's");
            for (mxArray* a : inputs) standin::destroyKept(a);

            std::printf("%s %s\n", problems.empty() ? "ok    " : "FAILED", name.c_str());
            for (const std::string& p : problems) std::printf("         %s\n", p.c_str());
            ++(problems.empty() ? passed : failed);
        }
    } catch (const standin::HostError& e) {
        std::printf("FAILED reading the table: %s\n", e.text.c_str());
        ++failed;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
