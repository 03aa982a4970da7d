// `imgctl style`: the board laid into a temporary root, its sensor model in the simulated ISP,
// and the style text getUIStyleFile would give: the merged style, pruned by the ranges.
#include "Style.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Board.h"
#include "ISensorController.h"
#include "Isp.h"
#include "Stdout.h"

namespace tool {

int runStyle(const std::string& p_strBoard, int p_nChannel) {
    const std::string strBoard = p_strBoard.empty() ? defaultBoardDir() : p_strBoard;
    if (strBoard.empty()) {
        std::fprintf(stderr, "imgctl style: no board: give --board DIR\n");
        return 1;
    }
    std::string strRoot;
    std::string strWhy;
    if (!makeTempRoot(strRoot, strWhy) || !layBoard(strBoard, strRoot, strWhy)) {
        std::fprintf(stderr, "imgctl style: %s\n", strWhy.c_str());
        removeTree(strRoot);
        return 1;
    }
    useDeviceRoot(strRoot);
    MachineInfo objInfo;
    ModuleConfigure objModule;
    const std::string strModel = strBoard + "/sensor.model";
    struct stat st;
    bool bOk = readHostConfig(objInfo, objModule, strWhy);
    if (bOk && ispIsSimulated() && stat(strModel.c_str(), &st) == 0)
        bOk = loadSensorModel(strModel, strWhy);
    std::string strStyle;
    if (bOk) {
        // The page text as getUIStyleFile gives it: the merged style, pruned by the ranges.
        const StdoutToStderr objQuiet;
        SysConfig stSysConf;
        std::memset(&stSysConf, 0, sizeof(stSysConf));
        if (QXS_SUCCESS != initSysConf(p_nChannel, objModule, &stSysConf) ||
            stSysConf.szUIStyle == nullptr) {
            strWhy = "the style documents of " + strBoard + " do not merge";
            bOk = false;
        } else {
            getDnaStyle(p_nChannel, stSysConf.szUIStyle, strStyle, true);
        }
        uinitSysConf(&stSysConf);
    }
    removeTree(strRoot);
    if (!bOk) {
        std::fprintf(stderr, "imgctl style: %s\n", strWhy.c_str());
        return 1;
    }
    std::fputs(strStyle.c_str(), stdout);
    if (strStyle.empty() || strStyle.back() != '\n')
        std::fputc('\n', stdout);
    return 0;
}

}  // namespace tool
