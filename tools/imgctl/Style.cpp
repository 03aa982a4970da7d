// `imgctl style`: the board laid into a temporary root, its sensor model in the simulated ISP,
// and the style text getUIStyleFile would give: the merged style, pruned by the ranges.
#include "Style.h"

#include <cstdio>
#include <cstring>

#include "ISensorController.h"
#include "common/Board.h"
#include "common/Boot.h"
#include "common/Console.h"
#include "common/Isp.h"

namespace tool {

int runStyle(const std::string& p_strBoard, int p_nChannel) {
    const std::string strBoard = p_strBoard.empty() ? defaultBoardDir() : p_strBoard;
    if (strBoard.empty()) {
        std::fprintf(stderr, "imgctl style: no board: give --board DIR\n");
        return 1;
    }
    TemporaryBoard objBoard;
    std::string strWhy;
    if (!objBoard.lay(strBoard, strWhy)) {
        std::fprintf(stderr, "imgctl style: %s\n", strWhy.c_str());
        return 1;
    }
    MachineInfo objInfo;
    ModuleConfigure objModule;
    std::string strModel;
    bool bOk = readHostConfig(objInfo, objModule, strWhy);
    if (bOk && ispIsSimulated())
        bOk = loadBoardModel(strBoard, strModel, strWhy);
    std::string strStyle;
    if (bOk) {
        // The page text as getUIStyleFile gives it: the merged style, pruned by the ranges.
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
    if (!bOk) {
        std::fprintf(stderr, "imgctl style: %s\n", strWhy.c_str());
        return 1;
    }
    std::fputs(strStyle.c_str(), out());
    if (strStyle.empty() || strStyle.back() != '\n')
        std::fputc('\n', out());
    return 0;
}

}  // namespace tool
