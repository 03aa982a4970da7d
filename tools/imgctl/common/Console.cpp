#include "Console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tool {

namespace {

FILE* g_pOut = nullptr;        // out(), once routeOutput has run; stdout before
int g_nOutFd = STDOUT_FILENO;  // the descriptor out() writes to in the end
LibraryOutput g_eLibrary = LibraryOutput::Hidden;
bool g_bRouted = false;
std::thread* g_pFilter = nullptr;  // copies the library's lines without colour; joined at exit

bool colourAllowed(int p_nFd) {
    const char* szNoColour = std::getenv("NO_COLOR");
    if (szNoColour != nullptr && szNoColour[0] != '\0')
        return false;
    const char* szTerm = std::getenv("TERM");
    if (szTerm != nullptr && std::strcmp(szTerm, "dumb") == 0)
        return false;
    return isatty(p_nFd) != 0;
}

int fdOf(FILE* p_pStream) {
    return p_pStream == out() ? g_nOutFd : fileno(p_pStream);
}

bool writeAll(int p_nFd, const char* p, size_t p_nLen) {
    while (p_nLen > 0) {
        const ssize_t n = write(p_nFd, p, p_nLen);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        p_nLen -= static_cast<size_t>(n);
    }
    return true;
}

// Copies what the library prints from p_nIn to p_nOut without its control sequences (ESC [
// parameters, intermediates, a final byte: its colours), which may be cut anywhere between two
// reads, until every writer has closed the pipe.
void copyWithoutColour(int p_nIn, int p_nOut) {
    enum { Text, Escape, Sequence } eState = Text;
    char aIn[4096];
    char aOut[4096];
    bool bWriting = true;  // a reader that went away: the rest is read and dropped
    for (;;) {
        const ssize_t n = read(p_nIn, aIn, sizeof(aIn));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size_t nOut = 0;
        for (ssize_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(aIn[i]);
            if (eState == Text) {
                if (c == 0x1b)
                    eState = Escape;
                else
                    aOut[nOut++] = static_cast<char>(c);
            } else if (eState == Escape) {
                // Only a control sequence is taken out; a lone ESC stays as it was.
                if (c == '[') {
                    eState = Sequence;
                } else {
                    aOut[nOut++] = 0x1b;
                    if (c != 0x1b) {
                        aOut[nOut++] = static_cast<char>(c);
                        eState = Text;
                    }
                }
            } else if (c >= 0x40 && c <= 0x7e) {
                eState = Text;  // the final byte
            }
            if (nOut + 2 > sizeof(aOut)) {
                bWriting = bWriting && writeAll(p_nOut, aOut, nOut);
                nOut = 0;
            }
        }
        bWriting = bWriting && writeAll(p_nOut, aOut, nOut);
    }
    close(p_nIn);
}

// At exit: what the library printed last is written out before the program ends.
void endFilter() {
    std::fflush(stdout);
    const int nNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nNull >= 0) {
        dup2(nNull, STDOUT_FILENO);  // closes this process's end of the pipe
        close(nNull);
    }
    if (g_pFilter != nullptr) {
        g_pFilter->join();
        delete g_pFilter;
        g_pFilter = nullptr;
    }
}

// Descriptor 1 into a pipe whose lines reach p_nTo without colour. False when no pipe could be
// made (descriptor 1 is left as it was).
bool filterInto(int p_nTo) {
    int aPipe[2];
    if (pipe2(aPipe, O_CLOEXEC) != 0)
        return false;
    // The thread takes no signal: the one that waits for them (serve's sigwait) gets them all.
    sigset_t stAll;
    sigset_t stOld;
    sigfillset(&stAll);
    pthread_sigmask(SIG_BLOCK, &stAll, &stOld);
    const int nIn = aPipe[0];
    g_pFilter = new std::thread([nIn, p_nTo] { copyWithoutColour(nIn, p_nTo); });
    pthread_sigmask(SIG_SETMASK, &stOld, nullptr);
    dup2(aPipe[1], STDOUT_FILENO);  // a copy without O_CLOEXEC: children print there too
    close(aPipe[1]);
    std::atexit(endFilter);
    return true;
}

}  // namespace

void routeOutput(LibraryOutput p_eLibrary) {
    if (g_bRouted)
        return;
    g_bRouted = true;
    g_eLibrary = p_eLibrary;
    std::fflush(stdout);
    // The program's standard output, kept for the answers (and for what shows the library's
    // lines with them).
    const int nAnswers = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (nAnswers < 0)
        return;  // everything stays on standard output
    g_nOutFd = nAnswers;
    // The library's lines are printed through stdout whole, each as soon as it ends.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (p_eLibrary == LibraryOutput::WithAnswers) {
        // One stream for both, so that they stay in order: the answers are printed on stdout.
        g_pOut = stdout;
        if (!colourAllowed(nAnswers))
            filterInto(nAnswers);
        return;
    }
    g_pOut = fdopen(nAnswers, "w");
    if (g_pOut == nullptr) {
        close(nAnswers);
        g_nOutFd = STDOUT_FILENO;
        g_pOut = stdout;
        return;
    }
    if (p_eLibrary == LibraryOutput::OnStderr) {
        if (colourAllowed(STDERR_FILENO) || !filterInto(STDERR_FILENO))
            dup2(STDERR_FILENO, STDOUT_FILENO);
        return;
    }
    const int nNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nNull >= 0) {
        dup2(nNull, STDOUT_FILENO);
        close(nNull);
    }
}

void discardStandardStreams() {
    const int nNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nNull < 0)
        return;
    dup2(nNull, STDIN_FILENO);
    dup2(nNull, STDOUT_FILENO);
    dup2(nNull, STDERR_FILENO);
    close(nNull);
}

FILE* out() {
    return g_pOut != nullptr ? g_pOut : stdout;
}

bool colourOn(FILE* p_pStream) {
    return colourAllowed(fdOf(p_pStream));
}

std::string coloured(FILE* p_pStream, Colour p_eColour, const std::string& p_strText) {
    if (!colourOn(p_pStream))
        return p_strText;
    return "\033[" + std::to_string(static_cast<int>(p_eColour)) + "m" + p_strText + "\033[0m";
}

bool isTerminal(FILE* p_pStream) {
    return isatty(fdOf(p_pStream)) != 0;
}

int columnsOf(FILE* p_pStream) {
    constexpr int kDefault = 80;
    const char* szColumns = std::getenv("COLUMNS");
    if (szColumns != nullptr && szColumns[0] != '\0') {
        char* szEnd = nullptr;
        const long n = std::strtol(szColumns, &szEnd, 10);
        if (*szEnd == '\0' && n > 0 && n <= 1000000)
            return static_cast<int>(n);
    }
    struct winsize stSize;
    std::memset(&stSize, 0, sizeof(stSize));
    if (ioctl(fdOf(p_pStream), TIOCGWINSZ, &stSize) == 0 && stSize.ws_col > 0)
        return stSize.ws_col;
    return kDefault;
}

Progress::Progress(std::string p_strLabel)
    : m_strLabel(std::move(p_strLabel)),
      m_bEnabled(isatty(STDERR_FILENO) != 0 &&
                 !(g_bRouted && g_eLibrary == LibraryOutput::OnStderr)),
      m_tStart(std::chrono::steady_clock::now()),
      m_tLast(m_tStart) {}

void Progress::show(const std::string& p_strWhat) {
    if (!m_bEnabled)
        return;
    const auto tNow = std::chrono::steady_clock::now();
    if (tNow - m_tStart < std::chrono::seconds(1) ||
        (m_nShown > 0 && tNow - m_tLast < std::chrono::milliseconds(100)))
        return;
    m_tLast = tNow;
    std::string strLine = m_strLabel + ": " + p_strWhat;
    // One line of the terminal at most: a line that wrapped could not be rewritten in place.
    const size_t nWidth = static_cast<size_t>(columnsOf(stderr));
    if (nWidth > 1 && strLine.size() > nWidth - 1)
        strLine.resize(nWidth - 1);
    if (m_nShown > 0 && strLine == m_strLine)
        return;  // the terminal shows it already
    m_strLine = strLine;
    const size_t nLength = strLine.size();
    if (nLength < m_nShown)
        strLine.append(m_nShown - nLength, ' ');
    std::fflush(out());
    std::fprintf(stderr, "\r%s", strLine.c_str());
    std::fflush(stderr);
    m_nShown = nLength;
}

void Progress::erase() {
    if (m_nShown == 0)
        return;
    std::fprintf(stderr, "\r%s\r", std::string(m_nShown, ' ').c_str());
    std::fflush(stderr);
    m_nShown = 0;
}

}  // namespace tool
