// The plain records of one HTTP exchange, free of sockets: the server (Server.cpp) fills an
// HttpRequest from the connection and sends the HttpResponse back; the access checks (Gate) and
// the routes (Api) work on them alone, so that tests and the fuzz target drive them directly.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tool::serve {

struct HttpRequest {
    std::string method;  // "GET", "POST", ... as sent
    // The path as requestPath gives it: percent-decoded but not cleaned ("/api/../x" stays so),
    // a NUL included; a target that is no path (absolute or "*") as sent.
    std::string path;
    std::string query;  // the text after "?", as sent (not decoded); empty when none
    std::string body;
    // Lower-case names; a header sent more than once holds its values joined by ", ".
    std::map<std::string, std::string> headers;
    size_t headerLines = 0;  // the header lines as received, before they were joined
    bool bodyEnded = true;   // false: the connection failed before the body's end
    std::string peer;        // the client's address
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
};

// The bounds of a request.
constexpr size_t kMaxBody = 16 * 1024;   // bytes of a body (413 beyond)
constexpr size_t kMaxHeader = 8 * 1024;  // bytes of the request line and headers (431 beyond)
constexpr size_t kMaxShownInput = 40;    // characters of the input a refusal repeats
// Header lines civetweb keeps (MG_MAX_HEADERS); it drops the lines after them unseen, so a
// request that reaches the limit is refused (431) rather than checked on a part of its headers.
constexpr size_t kMaxHeaderLines = 64;

// A refusal: the status and one line {"error":"<reason>"}; the reason is cut to one line of
// printable ASCII.
HttpResponse refusal(int p_nStatus, const std::string& p_strReason);

// At most kMaxShownInput characters of an input, printable ASCII (other bytes as "?"), for a
// reason that repeats it.
std::string shownInput(const std::string& p_strInput);

// The path of a request target (the part before "?"): a path ("/...") percent-decoded, a NUL
// kept (a "%" that starts no escape stays as it is); any other target, as sent.
std::string requestPath(const std::string& p_strTarget);

// The refusal of a target that is no path of this server: the absolute form ("http://host/x",
// which a client sends to a proxy) and the asterisk form ("OPTIONS *").
HttpResponse notAPathRefusal();

// The value of a header (lower-case name); empty when the request has none.
std::string header(const HttpRequest& p_stRequest, const std::string& p_strName);

// The value of one parameter of a query text ("a=1&b=2"), percent-decoded. False when the query
// does not hold it; p_bMalformed is set when it holds it twice or a "%" escape is broken.
bool queryValue(const std::string& p_strQuery, const std::string& p_strName,
                std::string& p_strValue, bool& p_bMalformed);

// What answers the requests that passed the Gate: the live controller's routes (Api) or a
// recording's (JournalApi). Any thread.
class Routes {
public:
    virtual ~Routes() = default;
    virtual HttpResponse handle(const HttpRequest& p_stRequest) = 0;
};

}  // namespace tool::serve
