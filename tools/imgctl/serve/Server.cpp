/*
 * Connects civetweb to the gate and the routes. A request arrives in onRequest on one of
 * civetweb's worker threads, is copied into an HttpRequest, passes the gate, and only then reaches
 * the Api; sendResponse writes the answer, refusals included. The context made by start carries
 * the Server's own address, which is how the static callbacks find the object, so it must stay in
 * place until stop has returned.
 */
#include "Server.h"

#include <civetweb.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace tool::serve {

namespace {

// The page's own script and styles are inline; it fetches only from this server.
const char* const kPagePolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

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
    // Needs one mg_exit_library in return: the failure path below makes it, and after a successful
    // start stop() does.
    mg_init_library(0);
    // The texts of the options are kept in named strings because aOptions holds bare pointers into
    // them, which must stay valid through mg_start2.
    const std::string strListen = p_strAddress + ":" + std::to_string(p_nPort);
    const std::string strWorkers = std::to_string(kWorkers);
    const std::string strTimeout = std::to_string(kRequestTimeoutMs);
    const std::string strHeader = std::to_string(kMaxHeader);
    // No document_root: civetweb serves no file. Every request goes to onRequest, before
    // civetweb's own handling (of CORS preflights, among others).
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
                              "yes",
                              nullptr};
    mg_callbacks stCallbacks;
    // civetweb takes a null callback as not set, so the ones not assigned below have to be zero.
    std::memset(&stCallbacks, 0, sizeof(stCallbacks));
    stCallbacks.begin_request = &Server::onRequest;
    stCallbacks.http_error = &Server::onHttpError;
    stCallbacks.log_message = &Server::onLog;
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
    // For port 0 this is the port the system picked, which runServe prints and passes to the gate.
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
    pServer->serve(p_pConn);
    // Any value but 0 tells civetweb that the request has been answered, and it does no handling
    // of its own.
    return 1;
}

void Server::serve(mg_connection* p_pConn) {
    const mg_request_info* pInfo = mg_get_request_info(p_pConn);
    // Refuses by the announced length before any of the body is read. A body without a length has
    // -1 here and passes on to the read loop.
    if (pInfo->content_length > static_cast<long long>(kMaxBody)) {
        sendResponse(p_pConn, refusal(413, "the body is larger than " + std::to_string(kMaxBody) +
                                               " bytes"));
        return;
    }
    HttpRequest stRequest;
    stRequest.method = pInfo->request_method != nullptr ? pInfo->request_method : "";
    // Routed by the path as sent (decoded, not cleaned): "/api/../x" names no route.
    if (pInfo->local_uri_raw == nullptr || pInfo->local_uri_raw[0] != '/') {
        sendResponse(p_pConn, refusal(400, "the request names no path of this server"));
        return;
    }
    stRequest.path = pInfo->local_uri_raw;
    stRequest.query = pInfo->query_string != nullptr ? pInfo->query_string : "";
    stRequest.peer = pInfo->remote_addr;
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
    // The body, one byte beyond the bound at most (a body without a length is read so too).
    char aBuffer[4096];
    // Reading goes on while the body is within 16384 bytes, and one read adds up to 4096, so it
    // ends at 20480 at most. A body beyond the bound is kept that way on purpose: its size is what
    // makes the gate answer 413.
    while (stRequest.body.size() <= kMaxBody) {
        const int nRead = mg_read(p_pConn, aBuffer, sizeof(aBuffer));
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
    sendResponse(p_pConn, refusal(p_nStatus, mg_get_response_code_text(p_pConn, p_nStatus)));
    // Here 0 means the error has been answered; another value would make civetweb send its own
    // error page as well.
    return 0;
}

int Server::onLog(const mg_connection*, const char* p_szMessage) {
    std::fprintf(stderr, "imgctl serve: http: %s\n", p_szMessage);
    // A value other than 0 keeps civetweb from logging the message a second time itself.
    return 1;
}

}  // namespace tool::serve
