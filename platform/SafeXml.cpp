// Guarded TinyXML parsing.
#include "SafeXml.h"

#include <cstring>
#include <string>

namespace {

// Position after the first occurrence of p_szEnd at or after p_nPos, or p_nLen.
size_t skipPast(const char* p_szText, size_t p_nLen, size_t p_nPos, const char* p_szEnd) {
    size_t nEndLen = std::strlen(p_szEnd);
    for (size_t i = p_nPos; i + nEndLen <= p_nLen; ++i) {
        if (std::memcmp(p_szText + i, p_szEnd, nEndLen) == 0)
            return i + nEndLen;
    }
    return p_nLen;
}

bool startsWith(const char* p_szText, size_t p_nLen, size_t p_nPos, const char* p_szWhat) {
    size_t n = std::strlen(p_szWhat);
    return p_nPos + n <= p_nLen && std::memcmp(p_szText + p_nPos, p_szWhat, n) == 0;
}

}  // namespace

int xmlNestingDepth(const char* p_szText, size_t p_nLen, int p_nLimit) {
    int nDepth = 0;
    int nMax = 0;
    size_t i = 0;
    while (i < p_nLen) {
        if (p_szText[i] != '<') {
            ++i;
            continue;
        }
        if (startsWith(p_szText, p_nLen, i, "<!--")) {
            i = skipPast(p_szText, p_nLen, i + 4, "-->");
        } else if (startsWith(p_szText, p_nLen, i, "<![CDATA[")) {
            i = skipPast(p_szText, p_nLen, i + 9, "]]>");
        } else if (startsWith(p_szText, p_nLen, i, "<?")) {
            i = skipPast(p_szText, p_nLen, i + 2, "?>");
        } else if (startsWith(p_szText, p_nLen, i, "<!")) {
            i = skipPast(p_szText, p_nLen, i + 2, ">");
        } else if (startsWith(p_szText, p_nLen, i, "</")) {
            if (nDepth > 0)
                --nDepth;
            i = skipPast(p_szText, p_nLen, i + 2, ">");
        } else {
            // An element start tag: find its end, honouring quoted attribute values.
            ++nDepth;
            if (nDepth > nMax)
                nMax = nDepth;
            if (nMax > p_nLimit)
                return nMax;
            size_t j = i + 1;
            char cQuote = 0;
            bool bClosed = false;
            for (; j < p_nLen; ++j) {
                char c = p_szText[j];
                if (cQuote) {
                    if (c == cQuote)
                        cQuote = 0;
                } else if (c == '"' || c == '\'') {
                    cQuote = c;
                } else if (c == '>') {
                    bClosed = p_szText[j - 1] == '/';
                    break;
                } else if (c == '<') {
                    // A new tag before the end of this one: count it from there.
                    --j;
                    break;
                }
            }
            if (bClosed)
                --nDepth;
            i = j + 1;
        }
    }
    return nMax;
}

bool safeXmlParse(TiXmlDocument& p_objDoc, const char* p_szText, size_t p_nLen, int p_nMaxDepth) {
    if (p_szText == nullptr)
        return false;
    if (xmlNestingDepth(p_szText, p_nLen, p_nMaxDepth) > p_nMaxDepth)
        return false;
    try {
        // TinyXML may step a few bytes beyond a truncated multi-byte sequence: pad with NULs.
        std::string strCopy(p_szText, p_nLen);
        strCopy.append(8, '\0');
        p_objDoc.Clear();
        p_objDoc.Parse(strCopy.c_str(), nullptr, TIXML_ENCODING_UTF8);
        return !p_objDoc.Error();
    } catch (...) {
        return false;
    }
}
