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
    std::string path;    // the path, percent-decoded but not cleaned: "/api/../x" stays so
    std::string query;   // the text after "?", as sent (not decoded); empty when none
    std::string body;
    // Lower-case names; a header sent more than once holds its values joined by ", ".
    std::map<std::string, std::string> headers;
    std::string peer;  // the client's address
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
constexpr size_t kMaxPairs = 112;        // pairs of a pair text or keys of a list: a scheme's
constexpr size_t kMaxShownInput = 40;    // characters of the input a refusal repeats

// A refusal: the status and one line {"error":"<reason>"}; the reason is cut to one line of
// printable ASCII.
HttpResponse refusal(int p_nStatus, const std::string& p_strReason);

// At most kMaxShownInput characters of an input, printable ASCII (other bytes as "?"), for a
// reason that repeats it.
std::string shownInput(const std::string& p_strInput);

// The value of a header (lower-case name); empty when the request has none.
std::string header(const HttpRequest& p_stRequest, const std::string& p_strName);

// The value of one parameter of a query text ("a=1&b=2"), percent-decoded. False when the query
// does not hold it; p_bMalformed is set when it holds it twice or a "%" escape is broken.
bool queryValue(const std::string& p_strQuery, const std::string& p_strName,
                std::string& p_strValue, bool& p_bMalformed);

}  // namespace tool::serve
