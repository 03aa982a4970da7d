/*
 * Turns raw request text into the strings that the Gate and the routes compare, and turns reasons
 * into error answers. The functions share no state, so one call never affects another. Paths and
 * query texts have separate decoding loops because they treat a broken escape differently: a path
 * keeps it as plain text, a query reports it as malformed.
 */
#include "Http.h"

#include "common/JsonText.h"

namespace tool::serve {

std::string shownInput(const std::string& p_strInput) {
    std::string str;
    for (size_t i = 0; i < p_strInput.size() && i < kMaxShownInput; ++i) {
        const unsigned char c = static_cast<unsigned char>(p_strInput[i]);
        str += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    // An input of exactly 40 characters gets no dots; one of 41 gives 40 characters and "...", 43
    // in all.
    if (p_strInput.size() > kMaxShownInput)
        str += "...";
    return str;
}

HttpResponse refusal(int p_nStatus, const std::string& p_strReason) {
    std::string strReason;
    for (char c : p_strReason) {
        const unsigned char u = static_cast<unsigned char>(c);
        strReason += u >= 0x20 && u < 0x7f ? c : '?';
    }
    HttpResponse stResponse;
    stResponse.status = p_nStatus;
    stResponse.body = jsonLine(Json{{"error", strReason}}) + "\n";
    return stResponse;
}

std::string header(const HttpRequest& p_stRequest, const std::string& p_strName) {
    const auto it = p_stRequest.headers.find(p_strName);
    return it == p_stRequest.headers.end() ? std::string() : it->second;
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool percentDecode(const std::string& p_strText, std::string& p_strOut) {
    p_strOut.clear();
    for (size_t i = 0; i < p_strText.size(); ++i) {
        if (p_strText[i] != '%') {
            p_strOut += p_strText[i];
            continue;
        }
        // Both digits must lie inside the text. "%2F" gives 2 * 16 + 15 = 47, a "/"; the output is
        // not decoded again, so "%2541" ends as "%41".
        const int nHigh = i + 2 < p_strText.size() ? hexDigit(p_strText[i + 1]) : -1;
        const int nLow = nHigh >= 0 ? hexDigit(p_strText[i + 2]) : -1;
        if (nLow < 0)
            return false;
        p_strOut += static_cast<char>(nHigh * 16 + nLow);
        i += 2;
    }
    return true;
}

}  // namespace

std::string requestPath(const std::string& p_strTarget) {
    // Returned before any decoding, so "%2Fx" does not turn into the path "/x" and Gate::check
    // still refuses it.
    if (p_strTarget.empty() || p_strTarget[0] != '/')
        return p_strTarget;
    std::string strPath;
    for (size_t i = 0; i < p_strTarget.size(); ++i) {
        const int nHigh =
            p_strTarget[i] == '%' && i + 2 < p_strTarget.size() ? hexDigit(p_strTarget[i + 1]) : -1;
        const int nLow = nHigh >= 0 ? hexDigit(p_strTarget[i + 2]) : -1;
        if (nLow < 0) {
            strPath += p_strTarget[i];
            continue;
        }
        strPath += static_cast<char>(nHigh * 16 + nLow);
        i += 2;
    }
    return strPath;
}

HttpResponse notAPathRefusal() {
    return refusal(400, "the request target must be a path of this server (/...): it is no proxy");
}

// True says only that the name occurred. The flag is set here but never cleared, so a caller
// starts it at false and tests it as well.
bool queryValue(const std::string& p_strQuery, const std::string& p_strName,
                std::string& p_strValue, bool& p_bMalformed) {
    bool bFound = false;
    size_t nAt = 0;
    while (nAt <= p_strQuery.size()) {
        size_t nEnd = p_strQuery.find('&', nAt);
        if (nEnd == std::string::npos)
            nEnd = p_strQuery.size();
        const std::string strPart = p_strQuery.substr(nAt, nEnd - nAt);
        const size_t nEq = strPart.find('=');
        std::string strName;
        if (!percentDecode(strPart.substr(0, nEq), strName)) {
            p_bMalformed = true;
        } else if (strName == p_strName) {
            // On a repeat the first test ends the condition before decoding: "a=1&a=2" leaves the
            // value "1" and sets the flag.
            if (bFound || nEq == std::string::npos ||
                !percentDecode(strPart.substr(nEq + 1), p_strValue))
                p_bMalformed = true;
            bFound = true;
        }
        nAt = nEnd + 1;
    }
    return bFound;
}

}  // namespace tool::serve
