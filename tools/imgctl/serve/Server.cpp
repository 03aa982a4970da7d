#include "Server.h"

#include <civetweb.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace tool::serve {

namespace {

// The page's own script and styles are inline; it fetches only from this server.
const char* const kPagePolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

static_assert(kMaxHeaderLines == MG_MAX_HEADERS, "the header lines civetweb keeps");

// What the server knows of one connection, from civetweb's init_connection to its
// connection_close (no keep-alive: one request at most).
struct Exchange {
    bool answered = false;  // a response was sent
};

Exchange* exchangeOf(const mg_connection* p_pConn) {
    return static_cast<Exchange*>(mg_get_user_connection_data(p_pConn));
}

void markAnswered(const mg_connection* p_pConn) {
    if (Exchange* pExchange = exchangeOf(p_pConn))
        pExchange->answered = true;
}

// The gate finds headers by lower-case keys such as "host", while clients may send the names in
// any case.
std::string lowerCase(const char* p_szText) {
    std::string str(p_szText != nullptr ? p_szText : "");
    for (char& c : str)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return str;
}

}  // namespace

void sendResponse(mg_connection* p_pConn, const HttpResponse& p_stResponse) {
    std::string strHead = "HTTP/1.1 " + std::to_string(p_stResponse.status) + " " +
                          mg_get_response_code_text(p_pConn, p_stResponse.status) + "\r\n";
    strHead += "Content-Type: " + p_stResponse.contentType + "\r\n";
    strHead += "Content-Length: " + std::to_string(p_stResponse.body.size()) + "\r\n";
    strHead += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    strHead += "X-Frame-Options: DENY\r\nReferrer-Policy: no-referrer\r\n";
    // Only the first nine characters are compared, so "text/html; charset=utf-8" gets the policy
    // too.
    if (p_stResponse.contentType.compare(0, 9, "text/html") == 0)
        strHead += std::string("Content-Security-Policy: ") + kPagePolicy + "\r\n";
    for (const auto& stHeader : p_stResponse.headers)
        strHead += stHeader.first + ": " + stHeader.second + "\r\n";
    strHead += "Connection: close\r\n\r\n";
    mg_write(p_pConn, strHead.data(), strHead.size());
    mg_write(p_pConn, p_stResponse.body.data(), p_stResponse.body.size());
}

bool Server::start(const std::string& p_strAddress, int p_nPort, std::string& p_strWhy) {
    mg_init_library(0);
    const std::string strListen = p_strAddress + ":" + std::to_string(p_nPort);
    const std::string strWorkers = std::to_string(kWorkers);
    const std::string strTimeout = std::to_string(kRequestTimeoutMs);
    const std::string strHeader = std::to_string(kMaxHeader);
    // No document_root: civetweb serves no file. Every request goes to onRequest, before
    // civetweb's own handling (of CORS preflights, among others). The path is decoded there
    // (requestPath), so that a NUL in it is seen rather than cutting it short; every absolute
    // form reaches onRequest or onClose, which refuse it, whatever name it gives (without the
    // domain check, not even civetweb's default domain is taken for this server's).
    const char* aOptions[] = {"listening_ports",
                              strListen.c_str(),
                              "num_threads",
                              strWorkers.c_str(),
                              "request_timeout_ms",
                              strTimeout.c_str(),
                              "max_request_size",
                              strHeader.c_str(),
                              "enable_keep_alive",
                              "no",
                              "listen_backlog",
                              "16",
                              "connection_queue",
                              "16",
                              "enable_directory_listing",
                              "no",
                              "decode_url",
                              "no",
                              "enable_auth_domain_check",
                              "no",
                              nullptr};
    mg_callbacks stCallbacks;
    std::memset(&stCallbacks, 0, sizeof(stCallbacks));
    stCallbacks.begin_request = &Server::onRequest;
    stCallbacks.http_error = &Server::onHttpError;
    stCallbacks.log_message = &Server::onLog;
    stCallbacks.init_connection = &Server::onConnection;
    stCallbacks.connection_close = &Server::onClose;
    char szError[256] = "";
    unsigned nCode = 0;
    mg_error_data stError = {&nCode, szError, sizeof(szError)};
    mg_init_data stInit = {&stCallbacks, this, aOptions};
    m_pContext = mg_start2(&stInit, &stError);
    if (m_pContext == nullptr) {
        p_strWhy = "cannot listen on " + strListen + ": " +
                   (szError[0] != '\0' ? std::string(szError) : std::string("civetweb refused"));
        mg_exit_library();
        return false;
    }
    mg_server_port aPorts[4];
    std::memset(aPorts, 0, sizeof(aPorts));
    const int nPorts = mg_get_server_ports(m_pContext, 4, aPorts);
    m_nPort = nPorts > 0 ? aPorts[0].port : p_nPort;
    return true;
}

void Server::stop() {
    if (m_pContext == nullptr)
        return;
    // Blocks until civetweb's threads have ended, so it must not be called from a request handler.
    // Clearing the pointer makes a second stop() do nothing.
    mg_stop(m_pContext);
    m_pContext = nullptr;
    mg_exit_library();
}

int Server::onRequest(mg_connection* p_pConn) {
    auto* pServer = static_cast<Server*>(mg_get_user_data(mg_get_context(p_pConn)));
    markAnswered(p_pConn);
    pServer->serve(p_pConn);
    return 1;
}

int Server::onConnection(const mg_connection*, void** p_ppData) {
    *p_ppData = new Exchange();
    return 0;
}

void Server::onClose(const mg_connection* p_pConn) {
    Exchange* pExchange = exchangeOf(p_pConn);
    if (pExchange == nullptr)
        return;
    // A request civetweb read but passed to no callback: a target that is no path of this server
    // (an absolute form civetweb takes for another server's, or "*"), which it would close
    // without a word. The connection is still open here: it gets its refusal.
    const mg_request_info* pInfo = mg_get_request_info(p_pConn);
    if (!pExchange->answered && pInfo != nullptr && pInfo->request_uri != nullptr)
        sendResponse(const_cast<mg_connection*>(p_pConn), notAPathRefusal());
    delete pExchange;
}

bool Server::admit(const std::string& p_strPeer) {
    const std::lock_guard<std::mutex> objLock(m_objPeers);
    int& nUnderWay = m_mapPeers[p_strPeer];
    if (nUnderWay >= kRequestsPerPeer)
        return false;
    ++nUnderWay;
    return true;
}

void Server::release(const std::string& p_strPeer) {
    const std::lock_guard<std::mutex> objLock(m_objPeers);
    const auto it = m_mapPeers.find(p_strPeer);
    if (it != m_mapPeers.end() && --it->second <= 0)
        m_mapPeers.erase(it);
}

void Server::serve(mg_connection* p_pConn) {
    const mg_request_info* pInfo = mg_get_request_info(p_pConn);
    // One address cannot hold every worker with requests: beyond its share it is answered at
    // once, before its body is read or any route runs.
    const std::string strPeer = pInfo->remote_addr;
    if (!admit(strPeer)) {
        HttpResponse stBusy = refusal(503, "more than " + std::to_string(kRequestsPerPeer) +
                                               " requests at once from this address: try again");
        stBusy.headers.emplace_back("Retry-After", "1");
        sendResponse(p_pConn, stBusy);
        return;
    }
    struct Release {
        Server& server;
        const std::string& peer;
        ~Release() { server.release(peer); }
    } objRelease{*this, strPeer};
    if (pInfo->content_length > static_cast<long long>(kMaxBody)) {
        sendResponse(p_pConn, refusal(413, "the body is larger than " + std::to_string(kMaxBody) +
                                               " bytes"));
        return;
    }
    HttpRequest stRequest;
    stRequest.method = pInfo->request_method != nullptr ? pInfo->request_method : "";
    // Routed by the path as sent (decoded, not cleaned): "/api/../x" names no route. The target
    // as sent, its query split off: an absolute form stays one, which the gate refuses.
    stRequest.path = requestPath(pInfo->request_uri != nullptr ? pInfo->request_uri : "");
    stRequest.query = pInfo->query_string != nullptr ? pInfo->query_string : "";
    stRequest.peer = pInfo->remote_addr;
    stRequest.headerLines = static_cast<size_t>(pInfo->num_headers);
    for (int i = 0; i < pInfo->num_headers; ++i) {
        const std::string strName = lowerCase(pInfo->http_headers[i].name);
        const char* szValue =
            pInfo->http_headers[i].value != nullptr ? pInfo->http_headers[i].value : "";
        auto it = stRequest.headers.find(strName);
        if (it == stRequest.headers.end())
            stRequest.headers.emplace(strName, szValue);
        else
            it->second += std::string(", ") + szValue;
    }
    // The body, one byte beyond the bound at most (a chunked body is read so too). civetweb ends
    // a Content-Length body at that length, or early when the client closes or stalls (the
    // gate compares the lengths); a chunked one at its last chunk, or with an error.
    char aBuffer[4096];
    while (stRequest.body.size() <= kMaxBody) {
        const int nRead = mg_read(p_pConn, aBuffer, sizeof(aBuffer));
        if (nRead < 0)
            stRequest.bodyEnded = false;
        if (nRead <= 0)
            break;
        stRequest.body.append(aBuffer, static_cast<size_t>(nRead));
    }
    if (const std::optional<HttpResponse> stRefusal = m_objGate.check(stRequest)) {
        sendResponse(p_pConn, *stRefusal);
        return;
    }
    sendResponse(p_pConn, m_objApi.handle(stRequest));
}

int Server::onHttpError(mg_connection* p_pConn, int p_nStatus, const char*) {
    // civetweb's own refusals (a malformed or too large request, a timeout): one JSON line too.
    markAnswered(p_pConn);
    sendResponse(p_pConn, refusal(p_nStatus, mg_get_response_code_text(p_pConn, p_nStatus)));
    return 0;
}

int Server::onLog(const mg_connection*, const char* p_szMessage) {
    std::fprintf(stderr, "imgctl serve: http: %s\n", p_szMessage);
    // A value other than 0 keeps civetweb from logging the message a second time itself.
    return 1;
}

}  // namespace tool::serve
