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

namespace {

// The detail-field value buffer; values are compared on their first five characters.
enum { kFieldValueSize = 10, kCompareLen = 5, kFileNameSize = 100 };

bool agrees(const char* p_szA, const char* p_szB) {
    return std::strncmp(p_szA, p_szB, kCompareLen) == 0;
}

// True when a selector attribute selects its rule for this detail text.
bool selects(const char* p_szDetail, const TiXmlAttribute* p_pAttr) {
    const char* szName = p_pAttr->Name();
    const char* szValue = p_pAttr->Value();
    SENSOR_DBG("modi_attr->Name()(%s), modi_attr->Value()(%s)\n", szName, szValue);
    char nVal[kFieldValueSize];
    std::memset(nVal, 0, sizeof(nVal));
    bool bSelected = false;
    if (getDetailFieldToStr(p_szDetail, szName, nVal) == 0) {
        for (const std::string& strPiece : StringHandler::split(szValue, ",")) {
            if (agrees(strPiece.c_str(), nVal)) {
                bSelected = true;
                break;
            }
        }
        if (!bSelected)
            bSelected = agrees(szValue, nVal);
    }
    if (!bSelected) {
        SENSOR_DBG("modi_attr->Name()(%s), modi_attr->Value()(%s) nVal(%s)\n", szName, szValue,
                   nVal);
    }
    return bSelected;
}

// Replaces *p_pszStyle by the file's text (zero-terminated); false when it cannot be read. A
// failed resize keeps the old buffer.
bool readBack(const char* p_szFile, char** p_pszStyle) {
    INT64 file_len = getFileLen(p_szFile);
    if (file_len < 0 || file_len >= 0x7fffffff)
        file_len = 0;
    char* pNew = static_cast<char*>(std::realloc(*p_pszStyle, static_cast<size_t>(file_len) + 1));
    if (!pNew) {
        SENSOR_ERROR("realloc(%d) failed, the style text is kept\n",
                     static_cast<int>(file_len) + 1);
        return false;
    }
    *p_pszStyle = pNew;
    std::memset(*p_pszStyle, 0, static_cast<size_t>(file_len) + 1);
    const int nRead = loadFromFile(p_szFile, *p_pszStyle, file_len);
    SENSOR_ASSERT(nRead > 0, "loadFromFile(filename, *ui_style, file_len) > 0");
    return nRead > 0;
}

// Replaces *p_pszStyle by p_strText.
void replaceText(const std::string& p_strText, char** p_pszStyle) {
    char* pNew = static_cast<char*>(std::realloc(*p_pszStyle, p_strText.size() + 1));
    if (!pNew) {
        SENSOR_ERROR("realloc(%d) failed, the style text is kept\n",
                     static_cast<int>(p_strText.size()) + 1);
        return;
    }
    std::memcpy(pNew, p_strText.c_str(), p_strText.size() + 1);
    *p_pszStyle = pNew;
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
    SENSOR_ASSERT(LoadMem(doc_style_div, ui_styleDiversity, TIXML_ENCODING_UTF8),
                  "doc_style_div.LoadMem(ui_styleDiversity, TIXML_ENCODING_UTF8)");

    TiXmlElement* node_first = doc_style_div.RootElement();
    SENSOR_ASSERT(node_first, "NULL != (node_first = doc_style_div.RootElement())");
    for (TiXmlElement* pRule = node_first; pRule; pRule = pRule->NextSiblingElement()) {
        const TiXmlAttribute* modi_attr = pRule->FirstAttribute();
        for (; modi_attr; modi_attr = modi_attr->Next()) {
            if (selects(szDetailCopy, modi_attr))
                break;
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
    std::snprintf(filename, sizeof(filename), "/tmp/merge_style_ch%d.xml", p_nChannelID);
    std::string strMerged;
    getXmlString(doc_style, strMerged);
    SENSOR_INFO("%s\n", strMerged.c_str());
    // Written as a fresh file renamed into place: never through a link planted in /tmp.
    if (atomicWriteFile(filename, strMerged.data(), strMerged.size()) ==
        static_cast<int>(strMerged.size())) {
        readBack(filename, ui_style);
    } else {
        // Whatever sits at the merged file's name was not written by us: keep to our text.
        SENSOR_ERROR("save merged style file(%s) failed\n", filename);
        replaceText(strMerged, ui_style);
    }
    return QXS_SUCCESS;
}
