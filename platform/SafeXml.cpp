// Guarded TinyXML parsing.
#include "SafeXml.h"

#include <cctype>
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

bool startsWithNoCase(const char* p_szText, size_t p_nLen, size_t p_nPos, const char* p_szWhat) {
    size_t n = std::strlen(p_szWhat);
    if (p_nPos + n > p_nLen)
        return false;
    for (size_t k = 0; k < n; ++k) {
        if (std::tolower(static_cast<unsigned char>(p_szText[p_nPos + k])) != p_szWhat[k])
            return false;
    }
    return true;
}

bool isBlank(char p_c) {
    return std::isspace(static_cast<unsigned char>(p_c)) != 0;
}

// TinyXML takes "<x" for an element when x starts a name (any byte from 127 up counts as a
// letter); any other "<..." it does not know is skipped to the first '>', quotes or not.
bool startsElement(char p_c) {
    unsigned char c = static_cast<unsigned char>(p_c);
    return c >= 127 || std::isalpha(c) || c == '_';
}

bool isNameChar(char p_c) {
    unsigned char c = static_cast<unsigned char>(p_c);
    return c >= 127 || std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':';
}

// End of an "<?xml ...>" declaration starting at p_nPos, scanned the way TinyXML reads it: only
// its version, encoding and standalone attributes may hold quoted text (which may contain '>');
// anything else is skipped up to a blank or '>'. p_nLen when TinyXML would stop with an error.
size_t skipDeclaration(const char* p_szText, size_t p_nLen, size_t p_nPos) {
    size_t i = p_nPos + 5;
    while (i < p_nLen) {
        if (p_szText[i] == '>')
            return i + 1;
        while (i < p_nLen && isBlank(p_szText[i]))
            ++i;
        if (startsWithNoCase(p_szText, p_nLen, i, "version") ||
            startsWithNoCase(p_szText, p_nLen, i, "encoding") ||
            startsWithNoCase(p_szText, p_nLen, i, "standalone")) {
            while (i < p_nLen && isNameChar(p_szText[i]))
                ++i;
            while (i < p_nLen && isBlank(p_szText[i]))
                ++i;
            if (i >= p_nLen || p_szText[i] != '=')
                return p_nLen;
            ++i;
            while (i < p_nLen && isBlank(p_szText[i]))
                ++i;
            if (i < p_nLen && (p_szText[i] == '"' || p_szText[i] == '\'')) {
                const char szQuote[2] = {p_szText[i], '\0'};
                i = skipPast(p_szText, p_nLen, i + 1, szQuote);
            } else {
                for (; i < p_nLen && !isBlank(p_szText[i]) && p_szText[i] != '/' &&
                       p_szText[i] != '>';
                     ++i) {
                    if (p_szText[i] == '"' || p_szText[i] == '\'')
                        return p_nLen;
                }
            }
        } else {
            while (i < p_nLen && p_szText[i] != '>' && !isBlank(p_szText[i]))
                ++i;
        }
    }
    return p_nLen;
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
        } else if (startsWithNoCase(p_szText, p_nLen, i, "<?xml")) {
            i = skipDeclaration(p_szText, p_nLen, i);
        } else if (startsWith(p_szText, p_nLen, i, "</")) {
            if (nDepth > 0)
                --nDepth;
            i = skipPast(p_szText, p_nLen, i + 2, ">");
        } else if (i + 1 < p_nLen && !startsElement(p_szText[i + 1])) {
            // "<!...", "<?...", "<1...": TinyXML skips these to the first '>'.
            i = skipPast(p_szText, p_nLen, i + 1, ">");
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
