// ISP data handed out as text: the allowed values of the ranged keys, and the sensor check.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"
#include "keyval/DynamicList.h"
#include "style/StyleXml.h"
#include "tables/KeyTable.h"

namespace {

// The keys whose allowed values can be asked for: the key table's Range keys.
bool isRangeKey(int p_nCmd) {
    return keytrait::has(static_cast<uint32_t>(p_nCmd), keytrait::Range);
}

// The numbers of a sensor-check text, and the second number's value that makes it a query.
constexpr size_t kSensorCheckArgs = 3;
constexpr int32_t kSensorCheckQuery = 2;

}  // namespace

bool ISensorController::getSensorParamRange(int p_nCmd, int& p_nDefault, std::string& p_strRange) {
    dnaCmdList stCmdList;
    const int nListed = dynamiclist::read(m_nCameraID - 1, stCmdList);
    SENSOR_ASSERT(nListed >= 0,
                  "QXS_SUCCESS == ia_ioctrl_v2(m_nCameraID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, "
                  "IA_CMD_OPT_GET, (void*)(&dnaCmdList))");

    bool bOffered = false;
    for (int i = 0; i < nListed; ++i) {
        if (static_cast<u32>(p_nCmd) == stCmdList.cmd_list[i] && isRangeKey(p_nCmd)) {
            bOffered = true;
            break;
        }
    }
    if (!bOffered) {
        return false;
    }

    ia_dynamic_params_attr_st stDynamicParam;
    memset(&stDynamicParam, 0, sizeof(stDynamicParam));
    SENSOR_ASSERT(QXS_SUCCESS == doIaCmd(static_cast<u32>(p_nCmd), IA_CMD_OPT_GET_PARAM_RNAGE,
                                         (void*)(&stDynamicParam)),
                  "QXS_SUCCESS == doIaCmd(p_nCmd, IA_CMD_OPT_GET_PARAM_RNAGE, "
                  "(void*)(&stDynamicParam))");
    if (0 != stDynamicParam.type) {
        return true;  // not a list of values
    }
    p_nDefault = stDynamicParam.default_value;
    // The record holds IA_DNA_ITEM_MAX values whatever count the ISP reports.
    for (int32_t i = 0; i < stDynamicParam.items_cnt && i < IA_DNA_ITEM_MAX; ++i) {
        char szItem[16];
        snprintf(szItem, sizeof(szItem), "%d", stDynamicParam.item[i]);
        p_strRange += szItem;
        if (i < stDynamicParam.items_cnt - 1) {
            p_strRange += " ";
        }
    }
    printf("cmd=%d DefaltParam=%d strParamRange=%s\n", p_nCmd, p_nDefault, p_strRange.c_str());
    return true;
}

int ISensorController::SensorCheck(std::string& p_strText) {
    std::vector<std::string> vecArgs;
    // The record takes three numbers: a shorter list is refused like a malformed one, so that
    // nothing the host did not give reaches the ISP.
    if (!parseSensorParameter(p_strText, vecArgs) || vecArgs.size() < kSensorCheckArgs) {
        printf("%s%d getParameters fail p_strIds = %s \n", __FILE__, __LINE__, p_strText.c_str());
        return 0;
    }
    ia_sensor_check_st stCheck;
    stCheck.arg0 = stylexml::toInt(vecArgs[0].c_str());
    stCheck.arg1 = stylexml::toInt(vecArgs[1].c_str());
    stCheck.arg2 = stylexml::toInt(vecArgs[2].c_str());
    stCheck.answer = 0;
    // Straight to the ISP: the zoom/focus lock does not hold a sensor check back.
    const bool bQuery = (kSensorCheckQuery == stCheck.arg1);
    const int nRet = ia_ioctrl_v2(m_nCameraID - 1, IA_CMD_SENSOR_CHECK,
                                  bQuery ? IA_CMD_OPT_GET : IA_CMD_OPT_SET, &stCheck);
    if (bQuery) {
        char szAnswer[16];
        snprintf(szAnswer, sizeof(szAnswer), "%d", stCheck.answer);
        p_strText = szAnswer;
    }
    return nRet;
}
