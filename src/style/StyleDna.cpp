// Dynamic style pruning ("Dna": the ISP's dynamic parameters, whose ranges depend on the fitted
// sensor and its state): every item of a command the ISP lists as dynamic gets the ISP's default
// and keeps only the comboitems the ISP allows; a few ids have fixed rules of their own.
#include <cstdio>
#include <cstring>

#include "ISensorController.h"
#include "controller/SensorKeys.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"
#include "style/StyleTree.h"
#include "style/StyleXml.h"

namespace {

// A style value of 100 leaves the ISP's default; 200 + n selects the item's own list, default n.
enum { kKeepIspDefault = 100, kOwnListBase = 200 };

bool matches(const TiXmlElement* p_pElem, int p_nId) {
    const char* szId = p_pElem->Attribute("id");
    return szId && stylexml::toInt(szId) == p_nId;
}

// The number of allowed values to look at, whatever the record says.
int itemCount(const ia_dynamic_params_attr_st& p_stParam) {
    if (p_stParam.items_cnt < 0)
        return 0;
    return p_stParam.items_cnt > IA_DNA_ITEM_MAX ? IA_DNA_ITEM_MAX : p_stParam.items_cnt;
}

bool allowed(const ia_dynamic_params_attr_st& p_stParam, int p_nValue) {
    const int n = itemCount(p_stParam);
    for (int i = 0; i < n; ++i) {
        if (p_stParam.item[i] == p_nValue)
            return true;
    }
    return false;
}

// Removes the item of an id (the last one in document order) unless it is the root.
void removeItem(TiXmlDocument& p_objDoc, int p_nId) {
    TiXmlElement* pNode = nullptr;
    getNodebyCmdId(p_objDoc.RootElement(), p_nId, &pNode);
    DeleteNode(p_objDoc.RootElement(), pNode);
}

}  // namespace

int getNodebyCmdId(TiXmlElement* p_pElem, int p_nCmdId, TiXmlElement** p_ppNode) {
    for (stylexml::Walk w(p_pElem); TiXmlElement* pElem = w.current();) {
        const bool bMatch = matches(pElem, p_nCmdId);
        if (bMatch && p_ppNode)
            *p_ppNode = pElem;
        w.next(!bMatch);
    }
    return 0;
}

int getDnaValbyCmdId(TiXmlElement* p_pElem, int p_nCmdId, int* p_pVal) {
    for (stylexml::Walk w(p_pElem); TiXmlElement* pElem = w.current();) {
        const bool bMatch = matches(pElem, p_nCmdId);
        if (bMatch) {
            const char* szValue = pElem->Attribute("value");
            if (szValue && p_pVal)
                *p_pVal = stylexml::toInt(szValue);
        }
        w.next(!bMatch);
    }
    return 0;
}

int DeleteNode(TiXmlElement* p_pRoot, TiXmlElement* p_pNode) {
    if (!p_pRoot || !p_pNode)
        return -1;
    TiXmlNode* pParent = p_pNode->Parent();
    // An element directly below the document (the root) stays.
    if (pParent && pParent->ToElement())
        pParent->RemoveChild(p_pNode);
    return 0;
}

int ModifyNodebyCmdId(TiXmlElement* p_pElem, int p_nCmdId) {
    for (stylexml::Walk w(p_pElem); TiXmlElement* pElem = w.current();) {
        const bool bMatch = matches(pElem, p_nCmdId);
        if (bMatch) {
            if (p_nCmdId == KEY_HLC_SWITCH) {
                pElem->SetAttribute("enable_list", "128");
            } else if (p_nCmdId == KEY_BLC_SWITCH) {
                pElem->SetAttribute("enable_list", "112");
            }
        }
        w.next(!bMatch);
    }
    return 0;
}

int doDnaStyle(TiXmlElement* p_pElem, int p_nCmdId, const ia_dynamic_params_attr_st* p_pDnaParam) {
    if (!p_pDnaParam)
        return p_pElem ? -1 : 0;
    const ia_dynamic_params_attr_st& stParam = *p_pDnaParam;
    for (stylexml::Walk w(p_pElem); TiXmlElement* pElem = w.current();) {
        if (!matches(pElem, p_nCmdId)) {
            w.next(true);
            continue;
        }
        SENSOR_DBG("_________________cmd(%d) default(%d)__________________\n", p_nCmdId,
                   stParam.default_value);
        pElem->SetAttribute("value", stParam.default_value);
        TiXmlElement* pItem = pElem->FirstChildElement();
        while (pItem) {
            TiXmlElement* pNext = pItem->NextSiblingElement();
            const char* szIndex = pItem->Attribute("index");
            if (!szIndex)
                return -1;
            if (!allowed(stParam, stylexml::toInt(szIndex))) {
                SENSOR_DBG("_________________delete comboitem(%s)__________________\n", szIndex);
                pElem->RemoveChild(pItem);
            }
            pItem = pNext;
        }
        w.next(false);
    }
    return 0;
}

int doCustomizeStyle(TiXmlElement* p_pElem, int p_nCmdId, ia_dynamic_params_attr_st* p_pDnaParam) {
    if (!p_pDnaParam)
        return 0;
    for (stylexml::Walk w(p_pElem); TiXmlElement* pElem = w.current();) {
        const bool bMatch = matches(pElem, p_nCmdId);
        if (bMatch) {
            int nCount = 0;
            for (TiXmlElement* pItem = pElem->FirstChildElement();
                 pItem && nCount < IA_DNA_ITEM_MAX; pItem = pItem->NextSiblingElement()) {
                const char* szIndex = pItem->Attribute("index");
                if (szIndex)
                    p_pDnaParam->item[nCount++] = stylexml::toInt(szIndex);
            }
            p_pDnaParam->items_cnt = nCount;
            if (nCount > 0) {
                p_pDnaParam->min_value = p_pDnaParam->item[0];
                p_pDnaParam->max_value = p_pDnaParam->item[nCount - 1];
            }
        }
        w.next(!bMatch);
    }
    return 0;
}

int getDnaStyle(int p_channelID, const char* szStyle, std::string& p_strDnaStyle,
                bool p_bShowWDRFalg) {
    dnaCmdList dnaCmdList;
    std::memset(&dnaCmdList, 0, sizeof(dnaCmdList));
    const bool bListed =
        QXS_SUCCESS == ia_ioctrl_v2(p_channelID - 1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET,
                                    (void*)(&dnaCmdList));
    SENSOR_ASSERT(bListed,
                  "QXS_SUCCESS == ia_ioctrl_v2(p_channelID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, "
                  "IA_CMD_OPT_GET, (void*)(&dnaCmdList))");
    // A failed query leaves nothing half-filled behind.
    if (!bListed)
        std::memset(&dnaCmdList, 0, sizeof(dnaCmdList));

    TiXmlDocument objStyleXmlDoc;
    SENSOR_ASSERT(LoadMem(objStyleXmlDoc, szStyle, TIXML_ENCODING_UTF8),
                  "objStyleXmlDoc.LoadMem(szStyle, TIXML_ENCODING_UTF8)");

    SENSOR_DBG("dnaCmdList.cmd_cnt(%d)\n", dnaCmdList.cmd_cnt);
    int nCmdCnt = dnaCmdList.cmd_cnt < 0 ? 0 : dnaCmdList.cmd_cnt;
    if (nCmdCnt > IA_DNA_CMD_MAX)
        nCmdCnt = IA_DNA_CMD_MAX;

    ia_dynamic_params_attr_st dnaParamList;
    std::memset(&dnaParamList, 0, sizeof(dnaParamList));
    for (int i = 0; i < nCmdCnt; ++i) {
        const int nCmd = static_cast<int>(dnaCmdList.cmd_list[i]);
        SENSOR_DBG("dnaCmdList.cmd_list[%d] = cmd(%d)\n", i, nCmd);
        const bool bRange =
            QXS_SUCCESS == ia_ioctrl_v2(p_channelID - 1, (ia_cmd_e)dnaCmdList.cmd_list[i],
                                        IA_CMD_OPT_GET_PARAM_RNAGE, (void*)(&dnaParamList));
        SENSOR_ASSERT(bRange,
                      "QXS_SUCCESS == ia_ioctrl_v2(p_channelID-1, "
                      "(ia_cmd_e)dnaCmdList.cmd_list[i], IA_CMD_OPT_GET_PARAM_RNAGE, "
                      "(void*)(&dnaParamList))");
        // Without its own range the command is left as the style has it, rather than being
        // pruned by another command's record.
        if (!bRange)
            continue;

        if (nCmd == KEY_MAX_SHUTTER || nCmd == KEY_FIX_SHUTTER ||
            nCmd == KEY_AUTO_FOCUS_NEAR_LIMIT) {
            int nVal = 0;
            getDnaValbyCmdId(objStyleXmlDoc.RootElement(), nCmd, &nVal);
            if (nVal != kKeepIspDefault) {
                std::printf("dnaCmdList.cmd_list[%d] = dnaParamList.items_cnt(%d)\n", i,
                            dnaParamList.items_cnt);
                const int nItems = itemCount(dnaParamList);
                for (int j = 0; j < nItems; ++j) {
                    std::printf(" dnaParamList.item[%d] = %d nVal = %d \n", j, dnaParamList.item[j],
                                nVal);
                    if (dnaParamList.item[j] == nVal) {
                        dnaParamList.default_value = dnaParamList.item[j];
                        break;
                    }
                }
                std::fflush(stdout);
            }
            if (nVal >= kOwnListBase && nCmd == KEY_MAX_SHUTTER) {
                doCustomizeStyle(objStyleXmlDoc.RootElement(), KEY_MAX_SHUTTER, &dnaParamList);
                dnaParamList.default_value = nVal - kOwnListBase;
            }
        }

        SENSOR_ASSERT(QXS_SUCCESS == doDnaStyle(objStyleXmlDoc.RootElement(), nCmd, &dnaParamList),
                      "QXS_SUCCESS == doDnaStyle(objStyleXmlDoc.RootElement(), "
                      "dnaCmdList.cmd_list[i], &dnaParamList)");
    }

    // The two placeholder items go while their setting is offered: KEY_EMPTY1 with WDR,
    // KEY_EMPTY2 with beaway.
    if (p_bShowWDRFalg)
        removeItem(objStyleXmlDoc, KEY_EMPTY1);
    if (g_bShoWBeawayFalg)
        removeItem(objStyleXmlDoc, KEY_EMPTY2);

    // The document came from memory and has no file name of its own: nothing is saved.
    getXmlString(objStyleXmlDoc, p_strDnaStyle);
    return QXS_SUCCESS;
}
