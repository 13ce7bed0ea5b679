// Loading the transfer module (Linux): where it is, and its one entry point.
#include "app/transfer_code.h"

#include <algorithm>
#include <filesystem>

#include <dlfcn.h>

#include "app/transfer_module_location.h"

namespace moltiva {
namespace {

namespace fs = std::filesystem;

// The module installed beside the program; or, for a program run from the build tree that
// made it, the module built there. A program elsewhere never looks into the build tree.
fs::path modulePath()
{
    std::error_code error;
    const fs::path executable = fs::canonical("/proc/self/exe", error);
    if (error) {
        return fs::path(transferModuleInstalled);
    }
    const fs::path tree = fs::weakly_canonical(transferModuleBuildTree, error);
    const bool inTree =
        !error &&
        std::mismatch(tree.begin(), tree.end(), executable.begin(), executable.end()).first ==
            tree.end();
    return inTree ? fs::path(transferModuleBuilt)
                  : executable.parent_path() / transferModuleInstalled;
}

TransferCode load()
{
    const fs::path path = modulePath();
    // Never closed: libcurl and its TLS library keep state until the program ends.
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        return {.perform = nullptr, .failure = std::string("libcurl cannot start: ") + dlerror()};
    }
    using Entry = TransferFunction (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(module, "moltivaTransferFunction"));
    if (entry == nullptr) {
        return {.perform = nullptr,
                .failure = "libcurl cannot start: " + path.string() + " has no entry point"};
    }
    return {.perform = entry(), .failure = {}};
}

} // namespace

const TransferCode &transferCode()
{
    static const TransferCode code = load();
    return code;
}

} // namespace moltiva
