// The access checks every request passes before it reaches a route: its size, the Host it names
// (a guard against DNS rebinding), the token when one is in force, and for a POST the custom
// header and a matching Origin (no cross-site request can change a setting).
#pragma once

#include <optional>
#include <string>

#include "Http.h"

namespace tool::serve {

struct GateConfig {
    std::string address;  // the listen address as given: "127.0.0.1", "0.0.0.0", "localhost"...
    std::string token;    // the token every request must carry; empty: none
};

// A loopback address: 127.0.0.0/8, ::1 (also bracketed) or "localhost".
bool isLoopback(const std::string& p_strAddress);
// An IPv4 address or a bracketed IPv6 address ("[::1]").
bool isAddress(const std::string& p_strText);
// The wildcard address 0.0.0.0: every address of the machine.
bool isWildcard(const std::string& p_strAddress);

class Gate {
public:
    explicit Gate(GateConfig p_stConfig) : m_stConfig(std::move(p_stConfig)) {}

    // The refusal of a request, in this order: 413 a body beyond kMaxBody, 431 headers beyond
    // kMaxHeader or kMaxHeaderLines lines, 400 a body its headers do not frame (framingFault),
    // 400 a target that is no path, 404 a path with a NUL, 400 no Host, 421 a Host that names
    // neither the listen address nor, on loopback, localhost (its port is not checked), 401 a
    // missing or wrong token (X-Imgctl-Token, or ?token= on GET /), 403 a POST without
    // "X-Imgctl-Request: 1" or with an Origin other than http://<Host>. Nothing when the
    // request may pass.
    std::optional<HttpResponse> check(const HttpRequest& p_stRequest) const;

private:
    bool hostAllowed(const std::string& p_strHost) const;
    bool tokenGiven(const HttpRequest& p_stRequest) const;

    GateConfig m_stConfig;
};

}  // namespace tool::serve
