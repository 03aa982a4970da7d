#include "Serve.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "Api.h"
#include "Gate.h"
#include "ISensorController.h"
#include "JournalApi.h"
#include "Server.h"
#include "common/Board.h"
#include "common/Boot.h"
#include "common/BoundedFile.h"
#include "common/Console.h"
#include "common/Isp.h"

namespace tool::serve {

namespace {

// A token file: its first line, visible ASCII without blanks, of this length.
constexpr size_t kMinToken = 16;
constexpr size_t kMaxToken = 256;
constexpr FileLimits kTokenFileLimits = {4096, "a token file", true, true};

int failed(const std::string& p_strWhy) {
    std::fprintf(stderr, "imgctl serve: %s\n", p_strWhy.c_str());
    return 1;
}

bool readToken(const std::string& p_strFile, std::string& p_strToken, std::string& p_strWhy) {
    std::string strText;
    if (!readBoundedFile(p_strFile, kTokenFileLimits, strText, p_strWhy)) {
        p_strWhy = "--token-file " + p_strFile + ": " + p_strWhy;
        return false;
    }
    // Without a line break find gives npos and the whole text is the line. A "\r" left by a CRLF
    // file is dropped below, as it would fail the check for visible characters.
    p_strToken = strText.substr(0, strText.find('\n'));
    if (!p_strToken.empty() && p_strToken.back() == '\r')
        p_strToken.pop_back();
    bool bVisible = true;
    // Holds whether char is signed or not: a byte from 0x80 up is either negative, and so not
    // above the blank, or not below 0x7f.
    for (char c : p_strToken)
        bVisible = bVisible && c > ' ' && c < 0x7f;
    if (!bVisible || p_strToken.size() < kMinToken || p_strToken.size() > kMaxToken) {
        p_strWhy = "--token-file " + p_strFile + ": its first line must be a token of " +
                   std::to_string(kMinToken) + " to " + std::to_string(kMaxToken) +
                   " visible ASCII characters without blanks";
        return false;
    }
    return true;
}

// 32 hex digits from the kernel's random source.
bool makeToken(std::string& p_strToken, std::string& p_strWhy) {
    unsigned char aBytes[16];
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    size_t nDone = 0;
    // A read may return fewer bytes than asked for, so the loop collects until all 16 are there.
    // If the open failed the loop does not run, nDone stays 0 and the check below reports it.
    while (fd >= 0 && nDone < sizeof(aBytes)) {
        const ssize_t n = read(fd, aBytes + nDone, sizeof(aBytes) - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nDone += static_cast<size_t>(n);
    }
    if (fd >= 0)
        close(fd);
    if (nDone != sizeof(aBytes)) {
        p_strWhy = "cannot read /dev/urandom for a token";
        return false;
    }
    static const char kHex[] = "0123456789abcdef";
    p_strToken.clear();
    for (unsigned char c : aBytes) {
        p_strToken += kHex[c >> 4];
        p_strToken += kHex[c & 15];
    }
    return true;
}

// The controller on its board, booted as a host boots it, saying so on standard error.
bool bootHost(const ServeOptions& p_stOptions, BootedHost& p_objHost, std::string& p_strWhy) {
    if (!p_objHost.prepare(p_stOptions.root, p_stOptions.board, p_stOptions.channel, p_strWhy) ||
        !p_objHost.readConfig(p_strWhy))
        return false;
    const DeviceRoot& stRoot = p_objHost.deviceRoot();
    const std::string& strModel = p_objHost.booted().model;
    std::fprintf(stderr, "imgctl serve: device root %s (%s), sensor model %s\n",
                 stRoot.root.empty() ? "/" : stRoot.root.c_str(),
                 stRoot.fresh ? ("new: the board " + stRoot.board + " laid into it").c_str()
                              : "existing: booted as it is",
                 strModel.empty() ? "none" : strModel.c_str());
    std::fprintf(stderr, "imgctl serve: booting channel %d (module %d)\n", p_stOptions.channel,
                 p_objHost.module().getModuleId());
    startCounting();
    p_objHost.start(false);
    return true;
}

}  // namespace

bool parseListen(const std::string& p_strText, std::string& p_strAddress, int& p_nPort) {
    // The last colon divides the text, so "[::1]:8080" gives "[::1]" and "8080". A bare "::1:8080"
    // is cut the same way, but then "::1" without brackets fails isAddress.
    const size_t nColon = p_strText.rfind(':');
    if (nColon == std::string::npos || nColon == 0)
        return false;
    const std::string strAddress = p_strText.substr(0, nColon);
    const std::string strPort = p_strText.substr(nColon + 1);
    // The checks run from left to right: at most five characters, all of them digits, keep
    // std::stoi at 99999 or below, so it cannot throw. The outputs are written only after every
    // check has passed.
    if (strPort.empty() || strPort.size() > 5 ||
        strPort.find_first_not_of("0123456789") != std::string::npos || std::stoi(strPort) > 65535)
        return false;
    if (strAddress != "localhost" && !isAddress(strAddress))
        return false;
    p_strAddress = strAddress;
    p_nPort = std::stoi(strPort);
    return true;
}

namespace {

// What every server does before it boots or reads anything: the listen address, the ending
// signals taken by this thread alone, the token. False with the line said.
struct Listening {
    std::string address;
    int port = 0;
    std::string token;
    sigset_t signals;
};

bool prepareListening(const ServeOptions& p_stOptions, Listening& p_stListening, int& p_nExit) {
    p_nExit = 1;
    if (!parseListen(p_stOptions.listen, p_stListening.address, p_stListening.port)) {
        failed("--listen " + p_stOptions.listen + ": expected ADDR:PORT");
        return false;
    }
    // The ending signals are taken by this thread alone (sigwait below), in order; every
    // thread started from here on inherits the mask.
    sigemptyset(&p_stListening.signals);
    sigaddset(&p_stListening.signals, SIGINT);
    sigaddset(&p_stListening.signals, SIGTERM);
    sigaddset(&p_stListening.signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &p_stListening.signals, nullptr);
    std::string strWhy;
    if (!p_stOptions.tokenFile.empty()) {
        if (!readToken(p_stOptions.tokenFile, p_stListening.token, strWhy)) {
            failed(strWhy);
            return false;
        }
    } else if (!isLoopback(p_stListening.address) && !makeToken(p_stListening.token, strWhy)) {
        failed(strWhy);
        return false;
    }
    return true;
}

// Listens, prints the serving line (and the token), answers with the routes until an ending
// signal. 0 then; 1 when it could not listen.
int serveUntilSignal(const Listening& p_stListening, Routes& p_objRoutes) {
    GateConfig stGate;
    stGate.address = p_stListening.address;
    stGate.token = p_stListening.token;
    Gate objGate(stGate);
    Server objServer(objGate, p_objRoutes);
    std::string strWhy;
    // civetweb takes IPv4 addresses (and bracketed IPv6 ones where it is built with IPv6).
    if (!objServer.start(p_stListening.address == "localhost" ? "127.0.0.1" : p_stListening.address,
                         p_stListening.port, strWhy))
        return failed(strWhy);

    // The address to open: with the token in force, the page's address that carries it (the page
    // takes it out of the address bar).
    const std::string& strToken = p_stListening.token;
    std::fprintf(out(), "serving http://%s:%d/%s\n", p_stListening.address.c_str(),
                 objServer.port(), strToken.empty() ? "" : ("?token=" + strToken).c_str());
    if (!strToken.empty())
        std::fprintf(out(), "token: %s\n", strToken.c_str());
    std::fflush(out());

    int nSignal = 0;
    sigwait(&p_stListening.signals, &nSignal);
    std::fprintf(stderr, "imgctl serve: %s, shutting down\n", strsignal(nSignal));
    objServer.stop();
    return 0;
}

}  // namespace

int runServe(const ServeOptions& p_stOptions, const LivePage& p_fnPage, DayDrawer* p_pDays) {
    Listening stListening;
    int nExit = 0;
    if (!prepareListening(p_stOptions, stListening, nExit))
        return nExit;
    std::string strWhy;
    // The drawer may start a process of its own: before any thread, output or device root.
    if (p_pDays != nullptr && !p_pDays->start(p_stOptions.board, p_stOptions.channel, strWhy)) {
        std::fprintf(stderr, "imgctl serve: no picture of the day: %s\n", strWhy.c_str());
        p_pDays = nullptr;
    }
    BootedHost objHost;
    if (!bootHost(p_stOptions, objHost, strWhy))
        return failed(strWhy);
    ISensorController& objCtrl = objHost.ctrl();
    const BootedBoard stBooted = objHost.booted();
    Api objApi(
        objCtrl, stBooted,
        [&objCtrl, stBooted, &p_fnPage](const HeldSchedule& p_stSchedule,
                                        const std::vector<HealthFallback>& p_vecFallbacks) {
            return p_fnPage(objCtrl, stBooted, p_stSchedule, p_vecFallbacks);
        },
        p_pDays);
    return serveUntilSignal(stListening, objApi);
}

int runServeJournal(const ServeOptions& p_stOptions, const std::string& p_strBoard,
                    const RecordingPage& p_fnPage) {
    Listening stListening;
    int nExit = 0;
    if (!prepareListening(p_stOptions, stListening, nExit))
        return nExit;
    std::string strWhy;
    ispjournal::Journal stJournal;
    if (!journal::readJournal(p_stOptions.journal, stJournal, strWhy))
        return failed(strWhy);
    Recording stRecording = recordingOf(p_stOptions.journal, stJournal, p_stOptions.channel);
    std::fprintf(stderr,
                 "imgctl serve: the recording %s, read-only: %zu entries, %zu keys held "
                 "on channel %d\n",
                 p_stOptions.journal.c_str(), stRecording.entries, stRecording.values.size(),
                 p_stOptions.channel);
    // The page lists the newest calls; GET /api/journal has them all.
    const size_t nShown = std::min(stRecording.calls.size(), kMaxJournalLines);
    const std::vector<std::string> vecNewestFirst(
        stRecording.calls.rbegin(),
        stRecording.calls.rbegin() + static_cast<std::ptrdiff_t>(nShown));
    if (!p_fnPage(stRecording.values, recordingNote(stRecording, p_strBoard), vecNewestFirst,
                  stRecording.page, stRecording.style, strWhy))
        return failed("the page of the recording: " + strWhy);
    JournalApi objApi(std::move(stRecording));
    return serveUntilSignal(stListening, objApi);
}

}  // namespace tool::serve
