// Dynamic style pruning ("Dna": the ISP's dynamic parameters, whose ranges depend on the fitted
// sensor and its state): every item of a command the ISP lists as dynamic gets the ISP's default
// and keeps only the comboitems the ISP allows; a few ids have fixed rules of their own.
#include <cstdio>
#include <cstring>

#include "ISensorController.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"
#include "keyval/DynamicList.h"
#include "style/StyleTree.h"
#include "style/StyleXml.h"
#include "tables/KeyTable.h"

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

// The matches of an id by the walk of the tree functions, from an element: next() gives them in
// document order, then null. The element next() gave last may have its children changed before
// the next call; its descendants are not visited.
class WalkCursor {
public:
    WalkCursor(TiXmlElement* p_pStart, int p_nId) : m_objWalk(p_pStart), m_nId(p_nId) {}
    TiXmlElement* next() {
        if (m_bStarted && m_objWalk.current())
            m_objWalk.next(false);
        m_bStarted = true;
        while (TiXmlElement* pElem = m_objWalk.current()) {
            if (matches(pElem, m_nId))
                return pElem;
            m_objWalk.next(true);
        }
        return nullptr;
    }
    void forget(TiXmlElement*) {}

private:
    stylexml::Walk m_objWalk;
    int m_nId;
    bool m_bStarted = false;
};

// The same matches through the index of a whole page.
class IndexCursor {
public:
    IndexCursor(stylexml::ElementIndex& p_objIndex, int p_nId)
        : m_objIndex(p_objIndex), m_objMatches(p_objIndex.matchesOf(p_nId)) {}
    TiXmlElement* next() { return m_objMatches.next(); }
    void forget(TiXmlElement* p_pElem) { m_objIndex.forget(p_pElem); }

private:
    stylexml::ElementIndex& m_objIndex;
    stylexml::ElementIndex::Matches m_objMatches;
};

// The work of doDnaStyle on the matches of a cursor: every match gets the default as "value" and
// keeps the comboitems the record allows; a child without "index" ends the work with -1.
template <typename Cursor>
int doDnaStyle(Cursor& p_objCursor, int p_nCmdId, const ia_dynamic_params_attr_st& p_stParam) {
    while (TiXmlElement* pElem = p_objCursor.next()) {
        SENSOR_DBG("_________________cmd(%d) default(%d)__________________\n", p_nCmdId,
                   p_stParam.default_value);
        pElem->SetAttribute("value", p_stParam.default_value);
        TiXmlElement* pItem = pElem->FirstChildElement();
        while (pItem) {
            TiXmlElement* pNext = pItem->NextSiblingElement();
            const char* szIndex = stylexml::attributeOf(pItem, "index");
            if (!szIndex)
                return -1;
            if (!allowed(p_stParam, stylexml::toInt(szIndex))) {
                SENSOR_DBG("_________________delete comboitem(%s)__________________\n", szIndex);
                p_objCursor.forget(pItem);
                pElem->RemoveChild(pItem);
            }
            pItem = pNext;
        }
    }
    return 0;
}

// The work of doCustomizeStyle: every match's comboitems in turn become the record's list.
template <typename Cursor>
void customizeStyle(Cursor p_objCursor, ia_dynamic_params_attr_st& p_stParam) {
    while (TiXmlElement* pElem = p_objCursor.next()) {
        int nCount = 0;
        for (TiXmlElement* pItem = pElem->FirstChildElement(); pItem && nCount < IA_DNA_ITEM_MAX;
             pItem = pItem->NextSiblingElement()) {
            const char* szIndex = pItem->Attribute("index");
            if (szIndex)
                p_stParam.item[nCount++] = stylexml::toInt(szIndex);
        }
        p_stParam.items_cnt = nCount;
        if (nCount > 0) {
            p_stParam.min_value = p_stParam.item[0];
            p_stParam.max_value = p_stParam.item[nCount - 1];
        }
    }
}

// The work of getDnaValbyCmdId: the "value" of every match that has one, in turn.
template <typename Cursor>
void dnaValue(Cursor p_objCursor, int* p_pVal) {
    while (TiXmlElement* pElem = p_objCursor.next()) {
        const char* szValue = pElem->Attribute("value");
        if (szValue && p_pVal)
            *p_pVal = stylexml::toInt(szValue);
    }
}

// Removes the item of an id (the last one in document order) unless it is the root, as
// getNodebyCmdId and DeleteNode do.
void removeItem(stylexml::ElementIndex& p_objIndex, int p_nId) {
    TiXmlElement* pNode = nullptr;
    stylexml::ElementIndex::Matches objMatches = p_objIndex.matchesOf(p_nId);
    while (TiXmlElement* pElem = objMatches.next())
        pNode = pElem;
    if (!pNode)
        return;
    TiXmlNode* pParent = pNode->Parent();
    if (pParent && pParent->ToElement()) {
        p_objIndex.forget(pNode);
        pParent->RemoveChild(pNode);
    }
}

// The shutters and the focus near limit: the style's own value, where it is one the ISP allows,
// becomes the default instead of the ISP's (100 keeps the ISP's); 200 + n gives the maximum
// shutter the item's own list, default n. p_nIndex is the command's place in the ISP's list.
void applyStyleValue(stylexml::ElementIndex& p_objIndex, int p_nCmd, int p_nIndex,
                     ia_dynamic_params_attr_st& p_stParam) {
    int nVal = 0;
    dnaValue(IndexCursor(p_objIndex, p_nCmd), &nVal);  // getDnaValbyCmdId
    if (nVal != kKeepIspDefault) {
        std::printf("dnaCmdList.cmd_list[%d] = dnaParamList.items_cnt(%d)\n", p_nIndex,
                    p_stParam.items_cnt);
        const int nItems = itemCount(p_stParam);
        for (int j = 0; j < nItems; ++j) {
            std::printf(" dnaParamList.item[%d] = %d nVal = %d \n", j, p_stParam.item[j], nVal);
            if (p_stParam.item[j] == nVal) {
                p_stParam.default_value = p_stParam.item[j];
                break;
            }
        }
        std::fflush(stdout);
    }
    if (nVal >= kOwnListBase && p_nCmd == KEY_MAX_SHUTTER) {
        customizeStyle(IndexCursor(p_objIndex, KEY_MAX_SHUTTER), p_stParam);
        p_stParam.default_value = nVal - kOwnListBase;
    }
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
    dnaValue(WalkCursor(p_pElem, p_nCmdId), p_pVal);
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
    WalkCursor objCursor(p_pElem, p_nCmdId);
    return doDnaStyle(objCursor, p_nCmdId, *p_pDnaParam);
}

int doCustomizeStyle(TiXmlElement* p_pElem, int p_nCmdId, ia_dynamic_params_attr_st* p_pDnaParam) {
    if (!p_pDnaParam)
        return 0;
    customizeStyle(WalkCursor(p_pElem, p_nCmdId), *p_pDnaParam);
    return 0;
}

int getDnaStyle(int p_channelID, const char* szStyle, std::string& p_strDnaStyle,
                bool p_bShowWDRFalg) {
    dnaCmdList dnaCmdList;
    const int nListed = dynamiclist::read(p_channelID - 1, dnaCmdList);
    SENSOR_ASSERT(nListed >= 0,
                  "QXS_SUCCESS == ia_ioctrl_v2(p_channelID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, "
                  "IA_CMD_OPT_GET, (void*)(&dnaCmdList))");

    TiXmlDocument objStyleXmlDoc;
    SENSOR_ASSERT(LoadMem(objStyleXmlDoc, szStyle, TIXML_ENCODING_UTF8),
                  "objStyleXmlDoc.LoadMem(szStyle, TIXML_ENCODING_UTF8)");
    // The page's one walk: every later step finds its elements through this index. The root
    // element is the document's for the whole page (nothing removes it).
    stylexml::ElementIndex objIndex(objStyleXmlDoc.RootElement());

    SENSOR_DBG("dnaCmdList.cmd_cnt(%d)\n", dnaCmdList.cmd_cnt);
    const int nCmdCnt = nListed < 0 ? 0 : nListed;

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

        if (keytrait::has(static_cast<uint32_t>(nCmd), keytrait::StyleRange)) {
            applyStyleValue(objIndex, nCmd, i, dnaParamList);
        }

        IndexCursor objCursor(objIndex, nCmd);
        SENSOR_ASSERT(QXS_SUCCESS == doDnaStyle(objCursor, nCmd, dnaParamList),
                      "QXS_SUCCESS == doDnaStyle(objStyleXmlDoc.RootElement(), "
                      "dnaCmdList.cmd_list[i], &dnaParamList)");
    }

    // The two placeholder items go while their setting is offered: KEY_EMPTY1 with WDR,
    // KEY_EMPTY2 with beaway.
    if (p_bShowWDRFalg)
        removeItem(objIndex, KEY_EMPTY1);
    if (g_bShoWBeawayFalg)
        removeItem(objIndex, KEY_EMPTY2);

    // The document came from memory and has no file name of its own: nothing is saved.
    getXmlString(objStyleXmlDoc, p_strDnaStyle);
    return QXS_SUCCESS;
}
