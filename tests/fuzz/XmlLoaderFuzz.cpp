// The guarded XML loader: whatever LoadMem accepts prints, through getXmlString, to a text that
// LoadMem accepts again and that prints the same; and the guard's own round trip
// (tests/platform/XmlRoundTrip.h) at the module configuration's bound.
#include <string>

#include "FuzzTargets.h"
#include "XmlRoundTrip.h"
#include "style/StyleXml.h"

int fuzzXmlLoader(const uint8_t* p_pData, size_t p_nSize) {
    xmlRoundTripOracle(p_pData, p_nSize);
    // LoadMem reads a text up to its first NUL.
    const std::string strText(reinterpret_cast<const char*>(p_pData), p_nSize);
    TiXmlDocument objDoc;
    if (!LoadMem(objDoc, strText.c_str(), TIXML_ENCODING_UTF8))
        return 0;
    std::string strPrint;
    getXmlString(objDoc, strPrint);
    TiXmlDocument objAgain;
    if (!LoadMem(objAgain, strPrint.c_str(), TIXML_ENCODING_UTF8))
        fuzzFail("xml_loader", "the print of an accepted document is refused");
    std::string strReprint;
    getXmlString(objAgain, strReprint);
    if (strReprint != strPrint)
        fuzzFail("xml_loader", "the print of an accepted document prints differently");
    return 0;
}
