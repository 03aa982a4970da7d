// The HTTP server of imgctl serve, on civetweb: a request becomes an HttpRequest, passes the Gate
// and is answered by the Api. Every request is handled here (civetweb serves no file: it has no
// document root), with the bounds set: kMaxBody, kMaxHeader, kWorkers threads, kRequestTimeoutMs
// for the request line and headers and for each stall of a body (a client that stalls is
// dropped), kRequestsPerPeer requests at once from one address, no keep-alive.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "Api.h"
#include "Gate.h"

struct mg_context;
struct mg_connection;

namespace tool::serve {

// civetweb gives each connection a worker from the moment it is accepted, and a client that
// sends nothing holds it until kRequestTimeoutMs have passed (no callback of civetweb's can drop
// it sooner). So there are workers enough that a few dozen such sockets leave others free, the
// deadline is short, and no one address holds more than half the workers with requests.
constexpr int kWorkers = 32;
constexpr int kRequestTimeoutMs = 2000;
constexpr int kRequestsPerPeer = kWorkers / 2;

class Server {
public:
    Server(const Gate& p_objGate, Routes& p_objApi) : m_objGate(p_objGate), m_objApi(p_objApi) {}
    ~Server() { stop(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on the IPv4 address and port (0: a free one) and serves from worker threads;
    // false with the reason.
    bool start(const std::string& p_strAddress, int p_nPort, std::string& p_strWhy);
    // The port listened on, once started.
    int port() const { return m_nPort; }
    // Stops serving; waits for the requests under way.
    void stop();

private:
    static int onRequest(mg_connection* p_pConn);
    static int onHttpError(mg_connection* p_pConn, int p_nStatus, const char* p_szMessage);
    static int onLog(const mg_connection* p_pConn, const char* p_szMessage);
    static int onConnection(const mg_connection* p_pConn, void** p_ppData);
    static void onClose(const mg_connection* p_pConn);
    void serve(mg_connection* p_pConn);
    // Counts a request of a peer address; false when it has kRequestsPerPeer under way already.
    bool admit(const std::string& p_strPeer);
    void release(const std::string& p_strPeer);

    const Gate& m_objGate;
    Routes& m_objApi;
    std::mutex m_objPeers;
    std::map<std::string, int> m_mapPeers;  // requests under way by peer address
    mg_context* m_pContext = nullptr;
    int m_nPort = 0;
};

// Sends a response on a connection: the status, the headers every answer carries (no caching,
// no sniffing, no framing, no referrer; a page gets a content security policy) and the body;
// the connection is closed after it.
void sendResponse(mg_connection* p_pConn, const HttpResponse& p_stResponse);

}  // namespace tool::serve
