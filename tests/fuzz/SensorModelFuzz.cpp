// The simulated ISP's sensor model parser on fuzzed text: a model it accepts answers its dynamic
// command list (with the count it is told to report), and its ranges and version text within
// their records' bounds.
#include <algorithm>
#include <cstring>
#include <string>

#include "FuzzTargets.h"
#include "IspSim.h"
#include "ia_ioctrl.h"

int fuzzSensorModel(const uint8_t* p_pData, size_t p_nSize) {
    const std::string strText(reinterpret_cast<const char*>(p_pData), p_nSize);
    ispsim::SensorModel stModel;
    std::string strError;
    if (!ispsim::parseModel(strText, stModel, &strError))
        return 0;
    ispsim::reset();
    ispsim::setModel(stModel);
    dnaCmdList stList;
    std::memset(&stList, 0, sizeof(stList));
    if (ia_ioctrl_v2(0, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, &stList) != 0)
        fuzzFail("sensor_model", "the dynamic command list of an accepted model fails");
    // The count is the list's size (at most 16), or the one the model makes the ISP report.
    const size_t nMax = IA_DNA_CMD_MAX;
    const int nSize = static_cast<int>(std::min(stModel.dynamicCmds.size(), nMax));
    if (stList.cmd_cnt != (stModel.reportedCmdCount == -1 ? nSize : stModel.reportedCmdCount))
        fuzzFail("sensor_model", "the dynamic command list reports another count");
    for (int i = 0; i < nSize; ++i) {
        if (stList.cmd_list[i] != stModel.dynamicCmds[static_cast<size_t>(i)])
            fuzzFail("sensor_model", "the dynamic command list is not the model's");
        ia_dynamic_params_attr_st stRange;
        std::memset(&stRange, 0, sizeof(stRange));
        if (ia_ioctrl_v2(0, static_cast<ia_cmd_e>(stList.cmd_list[i]), IA_CMD_OPT_GET_PARAM_RNAGE,
                         &stRange) == 0 &&
            (stRange.items_cnt < 0 || stRange.items_cnt > IA_DNA_ITEM_MAX))
            fuzzFail("sensor_model", "a range is out of its bound");
    }
    char szVersion[IA_VERSION_TEXT_LEN];
    std::memset(szVersion, 'x', sizeof(szVersion));
    if (ia_ioctrl_v2(0, IA_CMD_VERSION_TEXT, IA_CMD_OPT_GET, szVersion) == 0 &&
        std::memchr(szVersion, '\0', sizeof(szVersion)) == nullptr)
        fuzzFail("sensor_model", "the version text is not terminated within its 50 bytes");
    ispsim::reset();
    return 0;
}
