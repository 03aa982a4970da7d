// imgctl serve's request path on fuzzed requests: the access checks (Gate), then the routes (Api)
// on a controller booted once on the example board below the sandbox root. Every answer must be
// a status the server gives, a refusal one line of JSON with its reason alone, a JSON answer one
// JSON object with the library's result.
//
// `imgctl serve --journal`'s routes (JournalApi) answer the same requests on a small recording,
// held to the same rules.
//
// The input: a byte whose lowest bit chooses the gate (0: loopback without token; 1: every
// address, with a token) and whose next bit the routes (0: the controller's; 1: the
// recording's), then the method, the target (path and query, the path decoded as the
// server decodes it), the header lines ("name: value", one per line) and the body, separated by
// NUL bytes. The body is the one the server read whole: a Content-Length line may differ from
// it, as when a client sends less.
#include <cctype>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "BenchVideoModule.h"
#include "DevicePath.h"
#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "ISensorController.h"
#include "common/Board.h"
#include "common/Boot.h"
#include "common/Isp.h"
#include "serve/Api.h"
#include "serve/Gate.h"
#include "serve/JournalApi.h"
#include "tables/KeyTable.h"

namespace {

using tool::serve::HttpRequest;
using tool::serve::HttpResponse;

const char* const kToken = "fuzz-token-0123456789abcdef";

// The controller and the server's two pieces, booted at the first input and shut down at exit.
struct Served {
    BenchVideoModule video;
    ModuleConfigure module;
    std::unique_ptr<ISensorController> ctrl;
    std::unique_ptr<tool::serve::Api> api;
    std::unique_ptr<tool::serve::JournalApi> recording;
    std::unique_ptr<tool::serve::Gate> loopback;
    std::unique_ptr<tool::serve::Gate> anywhere;

    Served() {
        const std::string strRoot = resolveDevicePath("");
        std::string strWhy;
        if (strRoot.empty())
            fuzzFail("serve_request", "no sandbox root");
        MachineInfo objInfo;
        if (!tool::layBoard(IMGCTL_FUZZ_BOARD, strRoot, strWhy) ||
            !tool::loadSensorModel(std::string(IMGCTL_FUZZ_BOARD) + "/sensor.model", strWhy) ||
            !tool::readHostConfig(objInfo, module, strWhy))
            fuzzFail("serve_request", strWhy.c_str());
        tool::startCounting();
        ctrl.reset(new ISensorController());
        ctrl->setChannelID(1);
        ctrl->setVideoStreamModule(&video);
        ctrl->init(module);
        // The bounds the server takes from its boot: the schemes and the records init made.
        tool::BootedBoard booted;
        booted.board = IMGCTL_FUZZ_BOARD;
        booted.schemes = tool::probeSchemeCount(*ctrl);
        booted.records = tool::schemeRecords(tool::snapshot(strRoot), booted.channel);
        if (booted.records == 0)
            fuzzFail("serve_request", "init wrote no scheme file");
        api.reset(new tool::serve::Api(
            *ctrl, booted, [](const tool::HeldSchedule&, const std::vector<tool::HealthFallback>&) {
                return std::string("<!DOCTYPE html>");
            }));
        tool::serve::Recording stRecording;
        stRecording.path = "/tmp/imgctl-isp.journal";
        stRecording.values[KEY_BRIGHTNESS] = {60, 1.5, true};
        stRecording.values[KEY_SATURATION] = {-1, 2.0, false};
        stRecording.calls = {"KEY_BRIGHTNESS set 60", "KEY_SATURATION get -1"};
        stRecording.entries = stRecording.calls.size();
        stRecording.page = "<!DOCTYPE html>";
        stRecording.style = "<root/>";
        recording.reset(new tool::serve::JournalApi(std::move(stRecording)));
        loopback.reset(new tool::serve::Gate({"127.0.0.1", ""}));
        anywhere.reset(new tool::serve::Gate({"0.0.0.0", kToken}));
    }
    ~Served() { ctrl->uinit(); }
};

std::string trimmed(const std::string& p_str) {
    const size_t nFirst = p_str.find_first_not_of(" \t\r");
    if (nFirst == std::string::npos)
        return std::string();
    return p_str.substr(nFirst, p_str.find_last_not_of(" \t\r") - nFirst + 1);
}

HttpRequest requestOf(const std::vector<std::string>& p_vecParts) {
    HttpRequest stRequest;
    stRequest.method = p_vecParts[1];
    const size_t nQuery = p_vecParts[2].find('?');
    stRequest.path = tool::serve::requestPath(p_vecParts[2].substr(0, nQuery));
    if (nQuery != std::string::npos)
        stRequest.query = p_vecParts[2].substr(nQuery + 1);
    size_t nAt = 0;
    const std::string& strHeaders = p_vecParts[3];
    while (nAt < strHeaders.size()) {
        size_t nEnd = strHeaders.find('\n', nAt);
        if (nEnd == std::string::npos)
            nEnd = strHeaders.size();
        const std::string strLine = strHeaders.substr(nAt, nEnd - nAt);
        nAt = nEnd + 1;
        const size_t nColon = strLine.find(':');
        if (nColon == std::string::npos)
            continue;
        ++stRequest.headerLines;
        std::string strName = trimmed(strLine.substr(0, nColon));
        for (char& c : strName)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string strValue = trimmed(strLine.substr(nColon + 1));
        auto it = stRequest.headers.find(strName);
        if (it == stRequest.headers.end())
            stRequest.headers.emplace(strName, strValue);
        else
            it->second += ", " + strValue;
    }
    stRequest.body = p_vecParts[4];
    stRequest.peer = "127.0.0.1";
    return stRequest;
}

void checkAnswer(const HttpResponse& p_stResponse) {
    static const int kStatuses[] = {200, 400, 401, 403, 404, 405, 413, 421, 431};
    bool bKnown = false;
    for (int nStatus : kStatuses)
        bKnown = bKnown || nStatus == p_stResponse.status;
    if (!bKnown)
        fuzzFail("serve_request", "a status the server does not give");
    if (p_stResponse.contentType != "application/json") {
        if (p_stResponse.status != 200)
            fuzzFail("serve_request", "a refusal that is no JSON");
        return;
    }
    const std::string& strBody = p_stResponse.body;
    if (strBody.empty() || strBody.back() != '\n' || strBody.find('\n') != strBody.size() - 1)
        fuzzFail("serve_request", "a JSON answer that is not one line");
    for (char c : strBody) {
        if (static_cast<unsigned char>(c) >= 0x7f || (c < 0x20 && c != '\n'))
            fuzzFail("serve_request", "a JSON answer that is not ASCII");
    }
    const nlohmann::json objAnswer = nlohmann::json::parse(strBody, nullptr, false);
    if (!objAnswer.is_object())
        fuzzFail("serve_request", "a JSON answer that is no object");
    if (p_stResponse.status == 200) {
        if (!objAnswer.contains("result"))
            fuzzFail("serve_request", "an answer without the library's result");
    } else if (objAnswer.size() != 1 || !objAnswer.contains("error") ||
               !objAnswer["error"].is_string()) {
        fuzzFail("serve_request", "a refusal that is not {\"error\": reason}");
    }
}

}  // namespace

int fuzzServeRequest(const uint8_t* p_pData, size_t p_nSize) {
    static Served s_objServed;
    // Another target may have reset the simulated ISP, and its hook with it.
    tool::startCounting();
    const std::vector<std::string> vecParts = fuzzsupport::split(p_pData, p_nSize, 5);
    const HttpRequest stRequest = requestOf(vecParts);
    const bool bAnywhere = !vecParts[0].empty() && (vecParts[0][0] & 1) != 0;
    const tool::serve::Gate& objGate = bAnywhere ? *s_objServed.anywhere : *s_objServed.loopback;
    if (const std::optional<HttpResponse> stRefusal = objGate.check(stRequest)) {
        if (stRefusal->status == 200)
            fuzzFail("serve_request", "a refusal with status 200");
        checkAnswer(*stRefusal);
        return 0;
    }
    const bool bRecording = !vecParts[0].empty() && (vecParts[0][0] & 2) != 0;
    tool::serve::Routes& objRoutes = bRecording
                                         ? static_cast<tool::serve::Routes&>(*s_objServed.recording)
                                         : static_cast<tool::serve::Routes&>(*s_objServed.api);
    checkAnswer(objRoutes.handle(stRequest));
    return 0;
}
