// Style merge: the StyleDiversity rules that match the channel's module configuration replace,
// add or delete tabs of the base style; the merged document becomes the channel's style text and
// the per-channel merged file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "StringHandler.h"
#include "diag/SensorDiag.h"
#include "files/AtomicFile.h"
#include "style/StyleXml.h"
#include "tables/DevicePaths.h"

namespace {

// The detail-field value buffer; values are compared on their first five characters.
enum { kFieldValueSize = 10, kCompareLen = 5, kFileNameSize = 100 };

bool agrees(const char* p_szA, const char* p_szB) {
    return std::strncmp(p_szA, p_szB, kCompareLen) == 0;
}

// True when a selector attribute selects its rule for this detail text; p_szVal receives the
// detail field's value (empty when the field is absent).
bool selects(const char* p_szDetail, const TiXmlAttribute* p_pAttr,
             char (&p_szVal)[kFieldValueSize]) {
    const char* szValue = p_pAttr->Value();
    std::memset(p_szVal, 0, sizeof(p_szVal));
    if (getDetailFieldToStr(p_szDetail, p_pAttr->Name(), p_szVal) != 0)
        return false;
    for (const std::string& strPiece : StringHandler::split(szValue, ",")) {
        if (agrees(strPiece.c_str(), p_szVal))
            return true;
    }
    return agrees(szValue, p_szVal);
}

// Replaces *p_pszStyle by p_strText; false when the buffer cannot be resized (it is kept).
bool replaceText(const std::string& p_strText, char** p_pszStyle) {
    char* pNew = static_cast<char*>(std::realloc(*p_pszStyle, p_strText.size() + 1));
    if (!pNew)
        return false;
    std::memcpy(pNew, p_strText.c_str(), p_strText.size() + 1);
    *p_pszStyle = pNew;
    return true;
}

}  // namespace

int getDetailFieldToStr(const char* p_szDetail, const char* p_szField, char* nVal) {
    if (!p_szDetail || !p_szField || !nVal || !*p_szField)
        return -1;
    const char* pName = std::strstr(p_szDetail, p_szField);
    if (!pName)
        return -1;
    const char* pEq = std::strchr(pName, '=');
    if (!pEq)
        return -1;
    const char* pEnd = std::strchr(pEq, ')');
    if (!pEnd)
        return -1;
    size_t nLen = static_cast<size_t>(pEnd - pEq - 1);
    // The buffer holds kFieldValueSize bytes and stays terminated by the caller's zero.
    if (nLen > kFieldValueSize - 1)
        nLen = kFieldValueSize - 1;
    std::memcpy(nVal, pEq + 1, nLen);
    return 0;
}

int updateStyleTab(TiXmlDocument* doc_style, const char* p_szOperate, const char* p_szTabKey,
                   const TiXmlElement* p_pNewTab) {
    TiXmlElement* pRoot = doc_style ? doc_style->RootElement() : nullptr;
    TiXmlElement* tab_node = pRoot ? pRoot->FirstChildElement() : nullptr;
    SENSOR_ASSERT(tab_node, "NULL != (tab_node = doc_style->RootElement()->FirstChildElement())");
    if (!tab_node || !p_szOperate || !p_szTabKey)
        return 0;
    for (; tab_node; tab_node = tab_node->NextSiblingElement()) {
        const char* szKey = tab_node->Attribute("key");
        if (szKey && std::strcmp(szKey, p_szTabKey) == 0)
            break;
    }
    if (!tab_node)
        return 0;
    if (std::strcmp(p_szOperate, "Modify") == 0) {
        if (p_pNewTab && pRoot->InsertAfterChild(tab_node, *p_pNewTab)) {
            pRoot->RemoveChild(tab_node);
        }
    } else if (std::strcmp(p_szOperate, "AddAfter") == 0) {
        if (p_pNewTab)
            pRoot->InsertAfterChild(tab_node, *p_pNewTab);
    } else if (std::strcmp(p_szOperate, "Delete") == 0) {
        pRoot->RemoveChild(tab_node);
    }
    return 0;
}

int mergeStyle(int p_nChannelID, const ModuleConfig* p_pModuleConfig, char** ui_style,
               const char* ui_styleDiversity) {
    if (!ui_style)
        return QXS_SUCCESS;
    const char* szDetail = p_pModuleConfig ? p_pModuleConfig->szDetail : "";
    char szDetailCopy[sizeof(p_pModuleConfig->szDetail) + 1];
    // The record's field may lack its terminator; look only within it.
    std::snprintf(szDetailCopy, sizeof(szDetailCopy), "%.*s",
                  static_cast<int>(sizeof(p_pModuleConfig->szDetail)), szDetail);

    TiXmlDocument doc_style;
    TiXmlDocument doc_style_div;
    SENSOR_ASSERT(LoadMem(doc_style, *ui_style, TIXML_ENCODING_UTF8),
                  "doc_style.LoadMem(*ui_style, TIXML_ENCODING_UTF8)");
    // A diversity document the guarded loader refuses is not applied, not even the part TinyXML
    // built before it stopped: of a truncated file that would replace a tab by the part of the
    // new one read so far, or run the first rules without the later ones. The base style then
    // stands alone (and the missing root is reported next, as for a document without elements).
    const bool bDiversity = LoadMem(doc_style_div, ui_styleDiversity, TIXML_ENCODING_UTF8);
    SENSOR_ASSERT_MSG(bDiversity, "doc_style_div.LoadMem(ui_styleDiversity, TIXML_ENCODING_UTF8)",
                      "the StyleDiversity document is refused, the base style stands alone\n");
    if (!bDiversity)
        doc_style_div.Clear();

    TiXmlElement* node_first = doc_style_div.RootElement();
    SENSOR_ASSERT(node_first, "NULL != (node_first = doc_style_div.RootElement())");
    for (TiXmlElement* pRule = node_first; pRule; pRule = pRule->NextSiblingElement()) {
        const TiXmlAttribute* modi_attr = pRule->FirstAttribute();
        for (; modi_attr; modi_attr = modi_attr->Next()) {
            SENSOR_DBG("modi_attr->Name()(%s), modi_attr->Value()(%s)\n", modi_attr->Name(),
                       modi_attr->Value());
            char nVal[kFieldValueSize];
            if (selects(szDetailCopy, modi_attr, nVal))
                break;
            SENSOR_DBG("modi_attr->Name()(%s), modi_attr->Value()(%s) nVal(%s)\n",
                       modi_attr->Name(), modi_attr->Value(), nVal);
        }
        if (!modi_attr)
            continue;
        SENSOR_DBG("modi_attr->Name()(%s), modi_attr->Value()(%s)\n", modi_attr->Name(),
                   modi_attr->Value());
        TiXmlElement* node_second = pRule->FirstChildElement();
        SENSOR_ASSERT(node_second, "NULL != (node_second = node_first->FirstChildElement())");
        for (TiXmlElement* pOp = node_second; pOp; pOp = pOp->NextSiblingElement()) {
            SENSOR_DBG("modi_attr->Name()(%s), modi_attr->Value()(%s)\n", modi_attr->Name(),
                       modi_attr->Value());
            updateStyleTab(&doc_style, pOp->Value(), pOp->Attribute("tab_key"),
                           pOp->FirstChildElement());
            SENSOR_DBG("modi_attr->Name()(%s), modi_attr->Value()(%s)\n", modi_attr->Name(),
                       modi_attr->Value());
        }
    }

    char filename[kFileNameSize];
    std::snprintf(filename, sizeof(filename), devicepath::kMergedStyleFormat, p_nChannelID);
    std::string strMerged;
    getXmlString(doc_style, strMerged);
    // The merged text is the channel's style; the file is an output for other readers
    // (getAllParameters, which checks whose file it is). It is not read back here: /tmp is
    // shared, and what sits there a moment later need not be ours. Written as a fresh file
    // renamed into place, never through a link planted in /tmp.
    if (atomicWriteFile(filename, strMerged.data(), strMerged.size()) !=
        static_cast<int>(strMerged.size())) {
        SENSOR_ERROR("save merged style file(%s) failed\n", filename);
    }
    SENSOR_INFO("%s\n", strMerged.c_str());
    // An empty merged document is what a read-back of its file would report as unreadable.
    SENSOR_ASSERT(!strMerged.empty(), "loadFromFile(filename, *ui_style, file_len) > 0");
    if (!replaceText(strMerged, ui_style)) {
        SENSOR_ERROR("realloc(%d) failed, the style text is kept\n",
                     static_cast<int>(strMerged.size()) + 1);
    }
    return QXS_SUCCESS;
}
