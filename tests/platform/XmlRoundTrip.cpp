// The round trip of a text through the XML guard and TinyXML's printer.
#include "XmlRoundTrip.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>

#include "SafeXml.h"

namespace {

// The bytes of p_str with everything outside printable ASCII written as \xNN.
std::string escaped(const std::string& p_str) {
    std::string strOut;
    // Unsigned, because a negative char would be widened with its sign and print as FFFFFFE9
    // instead of E9.
    for (unsigned char c : p_str) {
        // The backslash is escaped as well, so a literal "\x41" in the text cannot be mistaken for
        // an escaped byte.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            strOut += static_cast<char>(c);
        } else {
            char szHex[8];
            std::snprintf(szHex, sizeof(szHex), "\\x%02X", c);
            strOut += szHex;
        }
    }
    return strOut;
}

}  // namespace

std::string printXml(const TiXmlDocument& p_objDoc) {
    TiXmlPrinter objPrinter;
    p_objDoc.Accept(&objPrinter);
    // Built with the size, so a NUL inside the print survives for the check in xmlRoundTripFault.
    return std::string(objPrinter.CStr(), objPrinter.Size());
}

std::string xmlRoundTripFault(const char* p_szText, size_t p_nLen, int p_nMaxDepth) {
    TiXmlDocument objFirst;
    // A refused text is no fault: the round trip only concerns what the guard accepts.
    if (!safeXmlParse(objFirst, p_szText, p_nLen, p_nMaxDepth))
        return "";
    const std::string strSource(p_szText, p_nLen);
    const std::string strPrint = printXml(objFirst);
    // LoadMem reads a text up to its first NUL.
    if (strPrint.find('\0') != std::string::npos)
        return "the print of \"" + escaped(strSource) + "\" holds a NUL: \"" + escaped(strPrint) +
               "\"";
    TiXmlDocument objSecond;
    if (!safeXmlParse(objSecond, strPrint.data(), strPrint.size(), p_nMaxDepth))
        return "the print of \"" + escaped(strSource) + "\" is refused: \"" + escaped(strPrint) +
               "\"";
    const std::string strReprint = printXml(objSecond);
    // Compares print with print, not with the source, whose layout may differ from what the
    // printer writes.
    if (strReprint != strPrint)
        return "the print of \"" + escaped(strSource) + "\" reads back differently: \"" +
               escaped(strPrint) + "\" prints as \"" + escaped(strReprint) + "\"";
    return "";
}

int xmlRoundTripOracle(const uint8_t* p_pData, size_t p_nSize) {
    const char* szText = reinterpret_cast<const char*>(p_pData);
    const int nDepth = xmlNestingDepth(szText, p_nSize, kXmlMaxDepth);
    // The tight bound catches a print that nests deeper than its source, which the default bound
    // could let through.
    for (int nMaxDepth : {static_cast<int>(kXmlMaxDepth), nDepth}) {
        const std::string strFault = xmlRoundTripFault(szText, p_nSize, nMaxDepth);
        if (!strFault.empty()) {
            std::fprintf(stderr, "XML round trip at depth bound %d: %s\n", nMaxDepth,
                         strFault.c_str());
            // Aborting makes the fuzzer record the input as a crash; the message is written first
            // because nothing runs afterwards.
            std::abort();
        }
    }
    return 0;
}
