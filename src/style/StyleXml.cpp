#include "style/StyleXml.h"

#include <strings.h>

#include <cctype>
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

// The bytes TinyXML takes as one character where it reads text and quoted values: a byte that
// announces a multi-byte UTF-8 sequence takes the bytes after it along, whatever they are.
int charLen(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 1;
}

// True when TinyXML meets every markup byte of the text where a byte-wise scan meets it: no
// multi-byte lead takes an ASCII byte (markup, a quote, the terminator) along, and every "&#" is
// a plain character reference (TinyXML jumps from "&#" to the next ';').
bool readsBytewise(const char* p_szText) {
    for (const char* p = p_szText; *p; ++p) {
        const int n = charLen(static_cast<unsigned char>(*p));
        for (int i = 1; i < n; ++i) {
            if (static_cast<unsigned char>(p[i]) < 0x80)
                return false;
        }
        if (p[0] == '&' && p[1] == '#' && p[2] != '\0') {
            const char* q = p + 2;
            if (*q == 'x') {
                for (++q; std::isxdigit(static_cast<unsigned char>(*q));)
                    ++q;
            } else {
                while (std::isdigit(static_cast<unsigned char>(*q)))
                    ++q;
            }
            if (*q != ';')
                return false;
        }
    }
    return true;
}

bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// TinyXML takes "<?xml" in any case as a declaration and reads its quoted values, so a '>' in a
// value does not end it. Accepted only when quotes open values (after '=') and no value holds a
// blank or markup: then the first '>' ends it for TinyXML too. Returns the position after that
// '>' (null at the end of the text); *p_pbOk is cleared for a declaration that is refused.
const char* skipDeclaration(const char* p, bool* p_pbOk) {
    char cQuote = 0;
    char cPrev = 0;  // the last non-blank byte outside quotes
    for (p += 5; *p; ++p) {
        const char c = *p;
        if (cQuote) {
            if (c == cQuote) {
                cQuote = 0;
                cPrev = c;
            } else if (c == '<' || c == '>' || isBlank(c)) {
                *p_pbOk = false;
                return nullptr;
            }
        } else if (c == '"' || c == '\'') {
            if (cPrev != '=') {
                *p_pbOk = false;
                return nullptr;
            }
            cQuote = c;
        } else if (c == '>') {
            return p + 1;
        } else if (!isBlank(c)) {
            cPrev = c;
        }
    }
    return nullptr;
}

// TinyXML opens an element for '<' followed by a letter, '_' or any byte from 127 up; any other
// "<x" is read as an unknown node up to the first '>'.
bool startsElement(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 127 || c == '_' || std::isalpha(u);
}

}  // namespace

int nestingDepth(const char* p_szText) {
    if (!p_szText)
        return 0;
    if (!readsBytewise(p_szText))
        return kMaxDepth + 1;
    int nDepth = 0;
    int nMax = 0;
    const char* p = p_szText;
    while ((p = std::strchr(p, '<')) != nullptr) {
        if (std::strncmp(p, "<!--", 4) == 0) {
            p = skipPast(p + 4, "-->");
        } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
            p = skipPast(p + 9, "]]>");
        } else if (strncasecmp(p, "<?xml", 5) == 0) {
            bool bOk = true;
            p = skipDeclaration(p, &bOk);
            if (!bOk)
                return kMaxDepth + 1;
        } else if (p[1] == '?' || p[1] == '!') {
            p = skipPast(p + 2, ">");
        } else if (p[1] == '/') {
            if (nDepth > 0)
                --nDepth;
            p = skipPast(p + 2, ">");
        } else if (!startsElement(p[1])) {
            p = skipPast(p + 1, ">");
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
