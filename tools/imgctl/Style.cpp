// `imgctl style`: the board laid into a temporary root, its sensor model in the simulated ISP,
// and the style text getUIStyleFile would give: the merged style, pruned by the ranges.
#include "Style.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "DevicePaths.h"
#include "ISensorController.h"
#include "SafeXml.h"
#include "common/Board.h"
#include "common/Isp.h"
#include "common/Stdout.h"

namespace tool {

namespace {

// The deepest nesting the library parses a style document with.
constexpr int kStyleMaxDepth = 64;

}  // namespace

bool styleDocumentsParse(const std::string& p_strBoard, const std::string& p_strRoot,
                         std::string& p_strWhy) {
    const std::pair<const char*, const char*> aDocuments[] = {
        {devicepath::kStyleFolder, devicepath::kStyleName},
        {devicepath::kDiversityFolder, devicepath::kDiversityName}};
    for (const auto& stDocument : aDocuments) {
        // The copy laid into the root: a file of the tool's own.
        std::ifstream objIn(p_strRoot + stDocument.first + "/" + stDocument.second,
                            std::ios::binary);
        if (!objIn)
            continue;  // a board without it: the library says what it does then
        std::ostringstream objText;
        objText << objIn.rdbuf();
        const std::string strText = objText.str();
        TiXmlDocument objDoc;
        if (safeXmlParse(objDoc, strText.data(), strText.size(), kStyleMaxDepth) &&
            objDoc.RootElement() != nullptr)
            continue;
        p_strWhy = p_strBoard + "/" + stDocument.second + " does not parse";
        if (objDoc.Error()) {
            p_strWhy +=
                " (line " + std::to_string(objDoc.ErrorRow()) + ": " + objDoc.ErrorDesc() + ")";
        }
        return false;
    }
    return true;
}

int runStyle(const std::string& p_strBoard, int p_nChannel) {
    const std::string strBoard = p_strBoard.empty() ? defaultBoardDir() : p_strBoard;
    if (strBoard.empty()) {
        std::fprintf(stderr, "imgctl style: no board: give --board DIR\n");
        return 1;
    }
    std::string strRoot;
    std::string strWhy;
    if (!makeTempRoot(strRoot, strWhy) || !layBoard(strBoard, strRoot, strWhy) ||
        !styleDocumentsParse(strBoard, strRoot, strWhy)) {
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
