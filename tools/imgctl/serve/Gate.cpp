#include "Gate.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstdint>

namespace tool::serve {

namespace {

bool isIpv4(const std::string& p_strText) {
    in_addr stAddr;
    return inet_pton(AF_INET, p_strText.c_str(), &stAddr) == 1;
}

// "[v6]" with a valid IPv6 address inside.
bool isBracketedIpv6(const std::string& p_strText) {
    if (p_strText.size() < 3 || p_strText.front() != '[' || p_strText.back() != ']')
        return false;
    in6_addr stAddr;
    return inet_pton(AF_INET6, p_strText.substr(1, p_strText.size() - 2).c_str(), &stAddr) == 1;
}

bool sameText(const std::string& p_strA, const std::string& p_strB) {
    return p_strA.size() == p_strB.size() && strcasecmp(p_strA.c_str(), p_strB.c_str()) == 0;
}

// Compares a given token with the expected one in a time that depends on the expected token's
// length alone.
bool sameToken(const std::string& p_strGiven, const std::string& p_strExpected) {
    size_t nDiff = p_strGiven.size() ^ p_strExpected.size();
    for (size_t i = 0; i < p_strExpected.size(); ++i) {
        const unsigned char cGiven =
            i < p_strGiven.size() ? static_cast<unsigned char>(p_strGiven[i]) : 0;
        nDiff |= static_cast<size_t>(cGiven ^ static_cast<unsigned char>(p_strExpected[i]));
    }
    return nDiff == 0;
}

size_t headerBytes(const HttpRequest& p_stRequest) {
    // The request line and the header lines as sent (name, ": ", value, CRLF).
    size_t n = p_stRequest.method.size() + p_stRequest.path.size() + p_stRequest.query.size() + 12;
    for (const auto& entry : p_stRequest.headers)
        n += entry.first.size() + entry.second.size() + 4;
    return n;
}

// Why the body is not the one the headers frame, or empty. HTTP's own rules, strictly: one
// Content-Length of digits alone (a list, a sign, a fraction or a suffix is refused, and so are
// two, even equal ones), not beside a Transfer-Encoding, and a body of exactly that length; a
// chunked body read to its last chunk.
std::string framingFault(const HttpRequest& p_stRequest) {
    const auto itLength = p_stRequest.headers.find("content-length");
    if (itLength == p_stRequest.headers.end()) {
        return p_stRequest.bodyEnded ? std::string()
                                     : std::string("the connection ended before the body did");
    }
    const std::string& strLength = itLength->second;
    if (strLength.empty() || strLength.size() > 18 ||
        strLength.find_first_not_of("0123456789") != std::string::npos)
        return "the Content-Length must be one decimal number, not \"" + shownInput(strLength) +
               "\"";
    if (p_stRequest.headers.count("transfer-encoding") != 0)
        return "a body framed both by Content-Length and by Transfer-Encoding";
    const unsigned long long nLength = std::stoull(strLength);
    if (p_stRequest.body.size() != nLength || !p_stRequest.bodyEnded)
        return "the body has " + std::to_string(p_stRequest.body.size()) +
               " bytes, its Content-Length says " + std::to_string(nLength);
    return std::string();
}

}  // namespace

bool isLoopback(const std::string& p_strAddress) {
    if (sameText(p_strAddress, "localhost") || p_strAddress == "::1" || p_strAddress == "[::1]")
        return true;
    in_addr stAddr;
    if (inet_pton(AF_INET, p_strAddress.c_str(), &stAddr) != 1)
        return false;
    return (ntohl(stAddr.s_addr) >> 24) == 127;
}

bool isAddress(const std::string& p_strText) {
    return isIpv4(p_strText) || isBracketedIpv6(p_strText);
}

bool isWildcard(const std::string& p_strAddress) {
    return p_strAddress == "0.0.0.0";
}

bool Gate::hostAllowed(const std::string& p_strHost) const {
    // Split "name:port", "[v6]:port", or a name alone. The name is what tells this server from a
    // rebinding attacker's (whose page sends its own domain); the port is not checked, as a
    // client that reaches the server through a forward (ssh -L 9000:127.0.0.1:8080) names the
    // forward's port. It must still be a port: digits, or none.
    std::string strName = p_strHost;
    std::string strPort;
    const size_t nColon = p_strHost.rfind(':');
    const size_t nBracket = p_strHost.rfind(']');
    if (nColon != std::string::npos && (nBracket == std::string::npos || nColon > nBracket)) {
        strName = p_strHost.substr(0, nColon);
        strPort = p_strHost.substr(nColon + 1);
    }
    if (strPort.size() > 5 || strPort.find_first_not_of("0123456789") != std::string::npos)
        return false;
    if (strName.empty())
        return false;
    if (sameText(strName, m_stConfig.address))
        return true;
    const bool bWildcard = isWildcard(m_stConfig.address);
    if ((bWildcard || isLoopback(m_stConfig.address)) &&
        (sameText(strName, "localhost") || strName == "127.0.0.1" || strName == "[::1]"))
        return true;
    // Listening on every address, a client may name any of them, but only as an address: a DNS
    // name other than localhost is what a rebinding attack sends.
    return bWildcard && isAddress(strName);
}

bool Gate::tokenGiven(const HttpRequest& p_stRequest) const {
    const auto it = p_stRequest.headers.find("x-imgctl-token");
    if (it != p_stRequest.headers.end())
        return sameToken(it->second, m_stConfig.token);
    // Only the page itself may carry it in its address (a link to open); its script then sends
    // the header.
    if (p_stRequest.method != "GET" || p_stRequest.path != "/")
        return false;
    std::string strToken;
    bool bMalformed = false;
    return queryValue(p_stRequest.query, "token", strToken, bMalformed) && !bMalformed &&
           sameToken(strToken, m_stConfig.token);
}

std::optional<HttpResponse> Gate::check(const HttpRequest& p_stRequest) const {
    if (p_stRequest.body.size() > kMaxBody)
        return refusal(413, "the body is larger than " + std::to_string(kMaxBody) + " bytes");
    if (headerBytes(p_stRequest) > kMaxHeader)
        return refusal(431, "the request line and headers are larger than " +
                                std::to_string(kMaxHeader) + " bytes");
    if (p_stRequest.headerLines >= kMaxHeaderLines)
        return refusal(431, "at most " + std::to_string(kMaxHeaderLines - 1) + " header lines");
    const std::string strFraming = framingFault(p_stRequest);
    if (!strFraming.empty())
        return refusal(400, strFraming);
    if (p_stRequest.path.empty() || p_stRequest.path[0] != '/')
        return notAPathRefusal();
    if (p_stRequest.path.find('\0') != std::string::npos)
        return refusal(404, "no such route");
    const auto itHost = p_stRequest.headers.find("host");
    if (itHost == p_stRequest.headers.end() || itHost->second.empty())
        return refusal(400, "no Host header");
    if (!hostAllowed(itHost->second))
        return refusal(421, "the Host header names another server");
    if (!m_stConfig.token.empty() && !tokenGiven(p_stRequest))
        return refusal(401,
                       "a missing or wrong token (send the header X-Imgctl-Token, or open "
                       "the page as /?token=T)");
    if (p_stRequest.method == "POST") {
        if (header(p_stRequest, "x-imgctl-request") != "1")
            return refusal(403, "a change needs the header X-Imgctl-Request: 1");
        const auto itOrigin = p_stRequest.headers.find("origin");
        if (itOrigin != p_stRequest.headers.end() && itOrigin->second != "http://" + itHost->second)
            return refusal(403, "a change from another origin");
    }
    return std::nullopt;
}

}  // namespace tool::serve
