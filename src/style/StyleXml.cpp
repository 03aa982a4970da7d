/*
 * Parses style text into a TinyXML document, prints one back to text and reads attribute numbers,
 * keeping no state between calls.
 */
#include "style/StyleXml.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace stylexml {

int toInt(const char* p_szText) {
    if (!p_szText)
        return 0;
    // Most attribute texts are a few plain digits: read them here, exactly as below.
    int nPlain = 0;
    int nDigits = 0;
    // Nine digits reach at most 999999999, which fits an int, so this loop cannot overflow.
    while (nDigits < 9 && p_szText[nDigits] >= '0' && p_szText[nDigits] <= '9') {
        nPlain = nPlain * 10 + (p_szText[nDigits] - '0');
        ++nDigits;
    }
    if (nDigits > 0 && (p_szText[nDigits] < '0' || p_szText[nDigits] > '9'))
        return nPlain;
    long long n = std::strtoll(p_szText, nullptr, 10);
    // strtoll saturates too, so 99999999999999999999 still ends at INT_MAX.
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

}  // namespace stylexml

bool LoadMem(TiXmlDocument& p_objDoc, const char* p_szText, TiXmlEncoding p_eEncoding) {
    p_objDoc.Clear();
    // Clear only deletes the nodes; an error left by an earlier parse would otherwise stay set.
    p_objDoc.ClearError();
    if (!p_szText)
        return false;
    if (!safeXmlParse(p_objDoc, p_szText, std::strlen(p_szText), stylexml::kMaxDepth, p_eEncoding))
        return false;
    return p_objDoc.RootElement() != nullptr;
}

void getXmlString(const TiXmlDocument& p_objDoc, std::string& p_strOut) {
    TiXmlPrinter printer;
    p_objDoc.Accept(&printer);
    p_strOut.assign(printer.CStr(), printer.Size());
}
