// Factory defaults: every item element of the pruned style gives one KeyVal {id, value}, in
// document order; that order and count are the layout of every parameter file.
#include <string>

#include "ISensorController.h"
#include "diag/SensorDiag.h"
#include "style/StyleTree.h"
#include "style/StyleXml.h"

int style2KeyVal(TiXmlElement* p_pElem, KeyVal* p_pKeyVal, u32* p_nKeyValSum, u32 p_nKeyValCap) {
    if (!p_nKeyValSum)
        return 0;
    stylexml::walk(p_pElem, [&](TiXmlElement* pElem) {
        const char* szId = pElem->Attribute("id");
        const char* szValue = pElem->Attribute("value");
        if (!szId || !szValue)
            return 0;
        if (!p_pKeyVal || *p_nKeyValSum >= p_nKeyValCap) {
            SENSOR_ERROR("style2KeyVal: more than %u items, id(%s) and later ones are dropped\n",
                         static_cast<unsigned>(p_nKeyValCap), szId);
            return -1;
        }
        p_pKeyVal[*p_nKeyValSum].key = static_cast<u32>(stylexml::toInt(szId));
        p_pKeyVal[*p_nKeyValSum].value = static_cast<u32>(stylexml::toInt(szValue));
        ++*p_nKeyValSum;
        return 0;
    });
    return 0;
}

int getFctData(int p_channelID, const char* szStyle, KeyVal* p_pKeyVal, u32* p_nKeyValSum,
               bool p_bShowWDRFalg, u32 p_nKeyValCap) {
    std::string strDnaStyle;
    getDnaStyle(p_channelID, szStyle, strDnaStyle, p_bShowWDRFalg);
    TiXmlDocument objDnaStyleDoc;
    SENSOR_ASSERT(LoadMem(objDnaStyleDoc, strDnaStyle.c_str(), TIXML_ENCODING_UTF8),
                  "objDnaStyleDoc.LoadMem(strDnaStyle.c_str(), TIXML_ENCODING_UTF8)");
    if (!p_nKeyValSum)
        return QXS_SUCCESS;
    *p_nKeyValSum = 0;
    TiXmlElement* pRootNode = objDnaStyleDoc.RootElement();
    style2KeyVal(pRootNode, p_pKeyVal, p_nKeyValSum, p_nKeyValCap);
    return QXS_SUCCESS;
}
