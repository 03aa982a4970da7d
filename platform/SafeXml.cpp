// Guarded TinyXML parsing.
#include "SafeXml.h"

#include <cstring>
#include <string>

namespace {

// Bytes TinyXML takes as one character where it reads characters in UTF-8 (text and quoted
// values): a lead byte announces 2 to 4.
size_t utf8Length(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 1;
}

// A bounded view of the text with the helpers the scan needs. Positions at or past m_nLen read as
// the terminator, as TinyXML sees them in its padded copy.
class XmlScan {
public:
    XmlScan(const char* p_szText, size_t p_nLen) : m_szText(p_szText), m_nLen(p_nLen) {}

    // The deepest nesting, or p_nLimit + 1 for a text the scan cannot follow.
    int depth(int p_nLimit);

private:
    unsigned char at(size_t p_nPos) const {
        return p_nPos < m_nLen ? static_cast<unsigned char>(m_szText[p_nPos]) : 0;
    }

    bool startsWith(size_t p_nPos, const char* p_szWhat, bool p_bNoCase = false) const {
        for (size_t k = 0; p_szWhat[k]; ++k) {
            unsigned char c = at(p_nPos + k);
            if (p_bNoCase && c >= 'A' && c <= 'Z')
                c = static_cast<unsigned char>(c - 'A' + 'a');
            if (c != static_cast<unsigned char>(p_szWhat[k]))
                return false;
        }
        return true;
    }

    // Position after the first p_szEnd at or after p_nPos, or m_nLen.
    size_t skipPast(size_t p_nPos, const char* p_szEnd) const {
        const size_t nEndLen = std::strlen(p_szEnd);
        for (size_t i = p_nPos; i + nEndLen <= m_nLen; ++i) {
            if (std::memcmp(m_szText + i, p_szEnd, nEndLen) == 0)
                return i + nEndLen;
        }
        return m_nLen;
    }

    // TinyXML's white space (isspace in the C locale).
    static bool isBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static bool isAlpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
    static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
    static bool isHexDigit(unsigned char c) {
        return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    }
    // "<x" opens an element when x can start a name: a letter, '_' or any byte from 127 up.
    static bool startsName(unsigned char c) { return c >= 127 || isAlpha(c) || c == '_'; }
    static bool isNameChar(unsigned char c) {
        return startsName(c) || isDigit(c) || c == '-' || c == '.' || c == ':';
    }

    // Where TinyXML reads characters (text, quoted values) it takes a multi-byte UTF-8 lead with
    // the bytes it announces, whatever they are, and jumps from "&#" to the next ';'. True when the
    // character at p_nPos reads the same byte by byte: a lead only takes bytes from 0x80 up along,
    // and an "&#" starts a plain reference.
    bool readsBytewise(size_t p_nPos) const {
        const unsigned char c = at(p_nPos);
        const size_t nLen = utf8Length(c);
        for (size_t k = 1; k < nLen; ++k) {
            if (at(p_nPos + k) < 0x80)
                return false;
        }
        if (c != '&' || at(p_nPos + 1) != '#' || at(p_nPos + 2) == 0)
            return true;
        size_t i = p_nPos + 2;
        if (at(i) == 'x') {
            for (++i; isHexDigit(at(i));)
                ++i;
        } else {
            while (isDigit(at(i)))
                ++i;
        }
        return at(i) == ';';
    }

    // Position after a quoted value whose opening quote is at p_nPos; false when a character in
    // it does not read byte by byte.
    bool skipQuoted(size_t& p_nPos) const {
        const unsigned char cQuote = at(p_nPos);
        size_t i = p_nPos + 1;
        for (; i < m_nLen && at(i) != cQuote; ++i) {
            if (!readsBytewise(i))
                return false;
        }
        p_nPos = i < m_nLen ? i + 1 : m_nLen;
        return true;
    }

    // Skips white space inside a declaration. In UTF-8 TinyXML also skips EF BB BF, EF BF BE and
    // EF BF BF there, in other encodings it does not: false when one of them stands here.
    bool skipDeclarationBlanks(size_t& p_nPos) const {
        for (;; ++p_nPos) {
            if (at(p_nPos) == 0xEF && ((at(p_nPos + 1) == 0xBB && at(p_nPos + 2) == 0xBF) ||
                                       (at(p_nPos + 1) == 0xBF && at(p_nPos + 2) >= 0xBE)))
                return false;
            if (p_nPos >= m_nLen || !isBlank(at(p_nPos)))
                return true;
        }
    }

    // End of an "<?xml ...>" declaration at p_nPos, read as TinyXML reads it: only its version,
    // encoding and standalone attributes have values (quoted ones may hold '>'); anything else is
    // skipped up to a blank or '>'. m_nLen where TinyXML stops parsing; false when the text is
    // refused.
    bool skipDeclaration(size_t& p_nPos) const {
        size_t i = p_nPos + 5;
        p_nPos = m_nLen;
        while (i < m_nLen) {
            if (at(i) == '>') {
                p_nPos = i + 1;
                return true;
            }
            if (!skipDeclarationBlanks(i))
                return false;
            if (startsWith(i, "version", true) || startsWith(i, "encoding", true) ||
                startsWith(i, "standalone", true)) {
                while (isNameChar(at(i)))
                    ++i;
                if (!skipDeclarationBlanks(i))
                    return false;
                if (at(i) != '=')
                    return true;  // TinyXML stops here
                ++i;
                if (!skipDeclarationBlanks(i))
                    return false;
                if (at(i) == '"' || at(i) == '\'') {
                    if (!skipQuoted(i))
                        return false;
                } else {
                    for (; i < m_nLen && !isBlank(at(i)) && at(i) != '/' && at(i) != '>'; ++i) {
                        if (at(i) == '"' || at(i) == '\'')
                            return true;  // TinyXML stops at a quote inside a bare value
                    }
                }
            } else {
                while (i < m_nLen && at(i) != '>' && !isBlank(at(i)))
                    ++i;
            }
        }
        return true;
    }

    const char* m_szText;
    size_t m_nLen;
};

int XmlScan::depth(int p_nLimit) {
    const int nRefused = p_nLimit + 1;
    int nDepth = 0;
    int nMax = 0;
    size_t i = 0;
    while (i < m_nLen) {
        if (at(i) != '<') {
            if (!readsBytewise(i))
                return nRefused;
            ++i;
        } else if (startsWith(i, "<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (startsWith(i, "<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
        } else if (startsWith(i, "<?xml", true)) {
            if (!skipDeclaration(i))
                return nRefused;
        } else if (startsWith(i, "</")) {
            if (nDepth > 0)
                --nDepth;
            i = skipPast(i + 2, ">");
        } else if (!startsName(at(i + 1))) {
            // "<!...", "<?...", "<1...", "< ...": unknown nodes that end at the first '>'.
            i = skipPast(i + 1, ">");
        } else {
            // An element: it counts at its level while TinyXML reads its tag. The tag ends at the
            // first '>' outside quotes; a '<' in it does not end it (a bare value may hold one).
            if (++nDepth > nMax)
                nMax = nDepth;
            if (nMax > p_nLimit)
                return nMax;
            size_t j = i + 1;
            while (j < m_nLen && at(j) != '>') {
                if (at(j) == '"' || at(j) == '\'') {
                    if (!skipQuoted(j))
                        return nRefused;
                } else {
                    ++j;
                }
            }
            if (j < m_nLen && at(j - 1) == '/')
                --nDepth;
            i = j + 1;
        }
    }
    return nMax;
}

// True when every multi-byte lead in the p_nLen bytes of p_sz is followed by the bytes it
// announces, all from 0x80 up. TinyXML's printer writes such bytes as they are and a parse reads
// them back the same; a lead before an ASCII byte or the end (a Latin-1 byte, a lone lead) would
// take the closing quote or the next markup along.
bool leadsComplete(const char* p_sz, size_t p_nLen) {
    for (size_t i = 0; i < p_nLen; ++i) {
        const size_t nLen = utf8Length(static_cast<unsigned char>(p_sz[i]));
        for (size_t k = 1; k < nLen; ++k) {
            if (i + k >= p_nLen || static_cast<unsigned char>(p_sz[i + k]) < 0x80)
                return false;
        }
    }
    return true;
}

// A text prints as its characters with '&', '<', '>', quotes and control characters escaped, and
// a parse condenses the white space it reads and skips EF BB BF, EF BF BE and EF BF BF before a
// text. A parse leaves no such white space, but a reference (&#32;, &#xFEFF;) or a dropped bare
// '&' can: a space at either end, two spaces in a row or such a mark at the start would not read
// back.
bool textPrintsBack(const std::string& p_str) {
    if (!leadsComplete(p_str.data(), p_str.size()))
        return false;
    if (p_str.empty())
        return true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(p_str.c_str());
    const bool bMark = p[0] == 0xEF && ((p[1] == 0xBB && p[2] == 0xBF) ||
                                        (p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)));
    return !bMark && p_str.front() != ' ' && p_str.back() != ' ' &&
           p_str.find("  ") == std::string::npos;
}

// The printer writes the declaration's values unescaped between double quotes: a '"' or a '&'
// (read back as the start of a reference) in one would not read back. TinyXML keeps these values
// only up to a NUL, so none holds one.
bool declarationPrintsBack(const TiXmlDeclaration& p_objDecl) {
    for (const char* sz : {p_objDecl.Version(), p_objDecl.Encoding(), p_objDecl.Standalone()}) {
        if (std::strpbrk(sz, "\"&") != nullptr || !leadsComplete(sz, std::strlen(sz)))
            return false;
    }
    return true;
}

// True when TinyXML's printer writes every node of p_objDoc so that a parse reads it back the
// same. Names, comments, CDATA and unknown nodes are written and read back byte by byte; attribute
// values, texts and declarations are checked.
bool printsBack(const TiXmlDocument& p_objDoc) {
    const TiXmlNode* p = p_objDoc.FirstChild();
    while (p != nullptr) {
        if (const TiXmlElement* pElem = p->ToElement()) {
            for (const TiXmlAttribute* pAttr = pElem->FirstAttribute(); pAttr != nullptr;
                 pAttr = pAttr->Next()) {
                if (!leadsComplete(pAttr->ValueStr().data(), pAttr->ValueStr().size()))
                    return false;
            }
        } else if (const TiXmlText* pText = p->ToText()) {
            if (!pText->CDATA() && !textPrintsBack(pText->ValueStr()))
                return false;
        } else if (const TiXmlDeclaration* pDecl = p->ToDeclaration()) {
            if (!declarationPrintsBack(*pDecl))
                return false;
        }
        // The next node in document order, without recursion.
        if (p->FirstChild() != nullptr) {
            p = p->FirstChild();
            continue;
        }
        while (p != nullptr && p->NextSibling() == nullptr)
            p = p->Parent() == &p_objDoc ? nullptr : p->Parent();
        if (p != nullptr)
            p = p->NextSibling();
    }
    return true;
}

}  // namespace

int xmlNestingDepth(const char* p_szText, size_t p_nLen, int p_nLimit) {
    if (p_szText == nullptr)
        return 0;
    return XmlScan(p_szText, p_nLen).depth(p_nLimit);
}

bool safeXmlParse(TiXmlDocument& p_objDoc, const char* p_szText, size_t p_nLen, int p_nMaxDepth,
                  TiXmlEncoding p_eEncoding) {
    if (p_szText == nullptr)
        return false;
    if (xmlNestingDepth(p_szText, p_nLen, p_nMaxDepth) > p_nMaxDepth)
        return false;
    try {
        std::string strCopy(p_szText, p_nLen);
        strCopy.append(kXmlPadding, '\0');
        p_objDoc.Clear();
        p_objDoc.Parse(strCopy.c_str(), nullptr, p_eEncoding);
        if (p_objDoc.Error())
            return false;
        if (!printsBack(p_objDoc)) {
            p_objDoc.Clear();
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}
