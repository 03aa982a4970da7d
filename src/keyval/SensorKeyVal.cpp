// KeyVal arrays: correction of stored values against the ISP's dynamic ranges.
#include <cstring>

#include "ISensorController.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"

int keyval_correct(int p_nChannel_id, KeyVal* p_pKeyval, u32 p_nCount) {
    SENSOR_ASSERT(NULL != p_pKeyval, "NULL != p_pKeyval");
    if (NULL == p_pKeyval) {
        return -1;
    }

    dnaCmdList stCmdList;
    memset(&stCmdList, 0, sizeof(stCmdList));
    SENSOR_ASSERT(QXS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, IA_CMD_DYNAMIC_PARAMS_CMDS_GET,
                                              IA_CMD_OPT_GET, (void*)(&stCmdList)),
                  "QXS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, "
                  "IA_CMD_OPT_GET, (void*)(&dnaCmdList))");

    // The record holds IA_DNA_CMD_MAX entries whatever count the ISP reports.
    for (int32_t i = 0; i < stCmdList.cmd_cnt && i < IA_DNA_CMD_MAX; ++i) {
        const u32 nCmd = stCmdList.cmd_list[i];
        u32 index = 0;
        while (index < p_nCount && p_pKeyval[index].key != nCmd) {
            ++index;
        }
        if (index >= p_nCount) {
            SENSOR_ERROR("cmd_list[%d]=%d\n", i, nCmd);
            continue;
        }
        SENSOR_DBG("before correct: (%d,%d)\n", p_pKeyval[index].key, p_pKeyval[index].value);
        SENSOR_ASSERT(
            QXS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, p_pKeyval[index].key,
                                        IA_CMD_OPT_CORRECT_PARAM, &p_pKeyval[index].value),
            "QXS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, (ia_cmd_e)p_pKeyval[index].key, "
            "IA_CMD_OPT_CORRECT_PARAM, &p_pKeyval[index].value)");
        SENSOR_DBG("after correct: (%d,%d)\n", p_pKeyval[index].key, p_pKeyval[index].value);
    }
    return 0;
}
