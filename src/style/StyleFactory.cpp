// Factory defaults: every item element of the pruned style gives one KeyVal {id, value}, in
// document order; that order and count are the layout of every parameter file.
#include "style/StyleFactory.h"

#include <string>

#include "ISensorController.h"
#include "diag/SensorDiag.h"
#include "style/StyleTree.h"
#include "style/StyleXml.h"

namespace {

// The Cap forms report on behalf of the functions they extend.
const char kStyle2KeyValSignature[] = "int style2KeyVal(TiXmlElement*, KeyVal*, u32*)";
const char kGetFctDataSignature[] = "int getFctData(int, char*, KeyVal*, u32*, bool)";

}  // namespace

int style2KeyValCap(TiXmlElement* p_pElem, KeyVal* p_pKeyVal, u32* p_nKeyValSum, u32 p_nKeyValCap) {
    return stylefactory::recordsOf(p_pElem, p_pKeyVal, p_nKeyValSum, p_nKeyValCap, nullptr);
}

// Appends at index *p_nKeyValSum and never resets it, so the caller sets the starting count:
// entered with 3, the first record lands in slot 3. p_nKeyValCap bounds that running total, not
// the number added by this call.
int stylefactory::recordsOf(TiXmlElement* p_pElem, KeyVal* p_pKeyVal, u32* p_nKeyValSum,
                            u32 p_nKeyValCap, ItemRange* p_pRanges) {
    if (!p_nKeyValSum)
        return 0;
    // Nested items give records too: the walk descends into every element.
    for (stylexml::Walk w(p_pElem); TiXmlElement* pElem = w.current(); w.next(true)) {
        const char* szId = pElem->Attribute("id");
        const char* szValue = pElem->Attribute("value");
        // An element lacking either attribute gives no record, yet its children are still visited:
        // continue runs the loop's w.next(true).
        if (!szId || !szValue)
            continue;
        // Tested only once a further item turns up, so a style with exactly p_nKeyValCap items
        // fills the array without a report. A null p_pKeyVal ends here at the first item, with the
        // count unchanged.
        if (!p_pKeyVal || *p_nKeyValSum >= p_nKeyValCap) {
            SENSOR_ERROR_AT(SENSOR_DIAG_SITE_OF("style2KeyVal", kStyle2KeyValSignature),
                            "style2KeyVal: more than %u items, id(%s) and later ones are dropped\n",
                            static_cast<unsigned>(p_nKeyValCap), szId);
            // Stopping, rather than skipping, keeps the records an unbroken prefix of document
            // order and gives one report per call.
            break;
        }
        // Negative numbers wrap in the cast: "-1" is stored as 4294967295, and ItemRange::clamp
        // needs it cast back to signed.
        p_pKeyVal[*p_nKeyValSum].key = static_cast<u32>(stylexml::toInt(szId));
        p_pKeyVal[*p_nKeyValSum].value = static_cast<u32>(stylexml::toInt(szValue));
        // Uses the same index as the record, so it must come before the count is raised.
        if (p_pRanges) {
            ItemRange& stRange = p_pRanges[*p_nKeyValSum];
            const char* szMin = pElem->Attribute("min");
            const char* szMax = pElem->Attribute("max");
            stRange.hasMin = szMin != nullptr;
            stRange.hasMax = szMax != nullptr;
            stRange.min = stylexml::toInt(szMin);
            stRange.max = stylexml::toInt(szMax);
        }
        ++*p_nKeyValSum;
    }
    return 0;
}

// The bound is fixed, so p_pKeyVal must have room for IMGCTL_FACTORY_CAPACITY records.
int style2KeyVal(TiXmlElement* p_pElem, KeyVal* p_pKeyVal, u32* p_nKeyValSum) {
    return style2KeyValCap(p_pElem, p_pKeyVal, p_nKeyValSum, IMGCTL_FACTORY_CAPACITY);
}

int getFctDataCap(int p_channelID, const char* szStyle, KeyVal* p_pKeyVal, u32* p_nKeyValSum,
                  bool p_bShowWDRFalg, u32 p_nKeyValCap) {
    return stylefactory::factorySet(p_channelID, szStyle, p_pKeyVal, p_nKeyValSum, p_bShowWDRFalg,
                                    p_nKeyValCap, nullptr);
}

int stylefactory::factorySet(int p_channelID, const char* szStyle, KeyVal* p_pKeyVal,
                             u32* p_nKeyValSum, bool p_bShowWDRFalg, u32 p_nKeyValCap,
                             ItemRange* p_pRanges) {
    std::string strDnaStyle;
    // The defaults come from what the ISP reports now, so the same szStyle can give other values
    // on another channel or sensor.
    getDnaStyle(p_channelID, szStyle, strDnaStyle, p_bShowWDRFalg);
    TiXmlDocument objDnaStyleDoc;
    SENSOR_ASSERT_AT(SENSOR_DIAG_SITE_OF("getFctData", kGetFctDataSignature),
                     LoadMem(objDnaStyleDoc, strDnaStyle.c_str(), TIXML_ENCODING_UTF8),
                     "objDnaStyleDoc.LoadMem(strDnaStyle.c_str(), TIXML_ENCODING_UTF8)");
    if (!p_nKeyValSum)
        return QXS_SUCCESS;
    *p_nKeyValSum = 0;
    // A null root makes the walk end at once: the count stays 0 and the result is still
    // QXS_SUCCESS, so callers must look at the count.
    TiXmlElement* pRootNode = objDnaStyleDoc.RootElement();
    recordsOf(pRootNode, p_pKeyVal, p_nKeyValSum, p_nKeyValCap, p_pRanges);
    return QXS_SUCCESS;
}

int getFctData(int p_channelID, char* szStyle, KeyVal* p_pKeyVal, u32* p_nKeyValSum,
               bool p_bShowWDRFalg) {
    return getFctDataCap(p_channelID, szStyle, p_pKeyVal, p_nKeyValSum, p_bShowWDRFalg,
                         IMGCTL_FACTORY_CAPACITY);
}
