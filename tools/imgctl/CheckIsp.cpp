// The runner of `imgctl check-isp`: finds ia_ioctrl_v2 (in the ISP library imgctl is linked
// with, or in one it loads), runs the checks of checkisp/ on it and prints the totals.
#include "CheckIsp.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "Board.h"
#include "Isp.h"
#include "checkisp/Checker.h"
#include "checkisp/Guard.h"

namespace tool {

namespace {

std::string realPath(const std::string& p_strPath) {
    char* sz = realpath(p_strPath.c_str(), nullptr);
    if (sz == nullptr)
        return p_strPath;
    std::string str(sz);
    std::free(sz);
    return str;
}

// The ISP library imgctl is linked with. The simulated one gets the example board's sensor,
// unless the environment names a model: an empty sensor lists nothing to check. False when
// refused, said on standard error.
bool linkedIsp(void*& p_pSymbol, std::string& p_strModel) {
    const char* szModel = std::getenv("IMGCTL_SENSOR_MODEL");
    if (ispIsSimulated()) {
        if (szModel != nullptr && szModel[0] != '\0') {
            p_strModel = szModel;
        } else if (!defaultBoardDir().empty()) {
            const std::string strPath = defaultBoardDir() + "/sensor.model";
            std::string strWhy;
            struct stat st;
            if (stat(strPath.c_str(), &st) == 0) {
                if (!loadSensorModel(strPath, strWhy)) {
                    std::fprintf(stderr, "imgctl check-isp: %s\n", strWhy.c_str());
                    return false;
                }
                p_strModel = strPath;
            }
        }
    }
    p_pSymbol = dlsym(RTLD_DEFAULT, "ia_ioctrl_v2");
    if (p_pSymbol == nullptr) {
        std::fprintf(stderr, "imgctl check-isp: no ia_ioctrl_v2 in this process\n");
        return false;
    }
    return true;
}

// An ISP library loaded with dlopen. False when refused, said on standard error.
bool loadedIsp(const std::string& p_strLib, void*& p_pSymbol) {
    void* pHandle = dlopen(p_strLib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (pHandle == nullptr) {
        std::fprintf(stderr, "imgctl check-isp: cannot load %s: %s\n", p_strLib.c_str(), dlerror());
        return false;
    }
    // Never closed: the library may have started threads of its own.
    p_pSymbol = dlsym(pHandle, "ia_ioctrl_v2");
    if (p_pSymbol == nullptr) {
        std::fprintf(stderr, "imgctl check-isp: %s provides no ia_ioctrl_v2\n", p_strLib.c_str());
        return false;
    }
    return true;
}

// The file that holds the symbol, and where it is not the library asked for, that it is one
// the library needs.
std::string libraryText(void* p_pSymbol, const std::string& p_strLib) {
    Dl_info stInfo;
    std::string strLibrary = "(a file dladdr does not name)";
    if (dladdr(p_pSymbol, &stInfo) != 0 && stInfo.dli_fname != nullptr)
        strLibrary = realPath(stInfo.dli_fname);
    if (!p_strLib.empty() && strLibrary != realPath(p_strLib))
        strLibrary += " (a library that " + p_strLib + " needs)";
    return strLibrary;
}

}  // namespace

int runCheckIsp(const CheckIspOptions& p_stOptions) {
    if (!installFaultHandler()) {
        std::fprintf(stderr, "imgctl check-isp: cannot install the fault handler\n");
        return 1;
    }
    void* pSymbol = nullptr;
    std::string strModel;
    if (p_stOptions.lib.empty() ? !linkedIsp(pSymbol, strModel)
                                : !loadedIsp(p_stOptions.lib, pSymbol))
        return 1;

    checkisp::Report objReport(p_stOptions.json);
    objReport.header(libraryText(pSymbol, p_stOptions.lib), p_stOptions.channel, strModel);
    checkisp::Checker objChecker(reinterpret_cast<checkisp::IspFn>(pSymbol),
                                 p_stOptions.channel - 1, objReport);
    const bool bEnded = objChecker.run();
    objReport.totals(objChecker.lines());
    if (!bEnded)
        _exit(1);  // threads are still inside the ISP: they cannot be joined
    for (const checkisp::CheckLine& stLine : objChecker.lines()) {
        if (stLine.status == checkisp::Status::Fail)
            return 1;
    }
    return 0;
}

}  // namespace tool
