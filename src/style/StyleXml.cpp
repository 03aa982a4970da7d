#include "style/StyleXml.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace stylexml {

namespace {

// Skips to just after p_szEnd, or returns null when the text ends first.
const char* skipPast(const char* p, const char* p_szEnd) {
    const char* q = std::strstr(p, p_szEnd);
    return q ? q + std::strlen(p_szEnd) : nullptr;
}

}  // namespace

int nestingDepth(const char* p_szText) {
    if (!p_szText)
        return 0;
    int nDepth = 0;
    int nMax = 0;
    const char* p = p_szText;
    while ((p = std::strchr(p, '<')) != nullptr) {
        if (std::strncmp(p, "<!--", 4) == 0) {
            p = skipPast(p + 4, "-->");
        } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
            p = skipPast(p + 9, "]]>");
        } else if (p[1] == '?' || p[1] == '!') {
            p = skipPast(p + 2, ">");
        } else if (p[1] == '/') {
            if (nDepth > 0)
                --nDepth;
            p = skipPast(p + 2, ">");
        } else {
            // A start tag; '>' inside a quoted attribute value does not end it.
            const char* q = p + 1;
            char cQuote = 0;
            for (; *q; ++q) {
                if (cQuote) {
                    if (*q == cQuote)
                        cQuote = 0;
                } else if (*q == '"' || *q == '\'') {
                    cQuote = *q;
                } else if (*q == '>') {
                    break;
                }
            }
            if (*q != '>') {
                // Unterminated: TinyXML still opens the element before failing.
                ++nDepth;
                if (nDepth > nMax)
                    nMax = nDepth;
                break;
            }
            if (q[-1] != '/') {
                ++nDepth;
                if (nDepth > nMax)
                    nMax = nDepth;
                if (nMax > kMaxDepth)
                    break;
            }
            p = q + 1;
        }
        if (!p)
            break;
    }
    return nMax;
}

int toInt(const char* p_szText) {
    if (!p_szText)
        return 0;
    long long n = std::strtoll(p_szText, nullptr, 10);
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

}  // namespace stylexml

bool LoadMem(TiXmlDocument& p_objDoc, const char* p_szText, TiXmlEncoding p_eEncoding) {
    p_objDoc.Clear();
    p_objDoc.ClearError();
    if (!p_szText)
        return false;
    if (stylexml::nestingDepth(p_szText) > stylexml::kMaxDepth)
        return false;
    const size_t nLen = std::strlen(p_szText);
    std::vector<char> buf(nLen + stylexml::kPadding, '\0');
    std::memcpy(buf.data(), p_szText, nLen);
    p_objDoc.Parse(buf.data(), nullptr, p_eEncoding);
    return !p_objDoc.Error() && p_objDoc.RootElement() != nullptr;
}

void getXmlString(const TiXmlDocument& p_objDoc, std::string& p_strOut) {
    TiXmlPrinter printer;
    p_objDoc.Accept(&printer);
    p_strOut.assign(printer.CStr(), printer.Size());
}
