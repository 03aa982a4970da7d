// Standard output while the library works: the library prints its own lines there.
#pragma once

#include <unistd.h>

#include <cstdio>

namespace tool {

// Sends what is printed on standard output to standard error while it lives, so that the
// library's own lines do not mix with a text the tool prints for scripts.
class StdoutToStderr {
public:
    StdoutToStderr() {
        std::fflush(stdout);
        m_nSaved = dup(STDOUT_FILENO);
        if (m_nSaved >= 0)
            dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~StdoutToStderr() {
        std::fflush(stdout);
        if (m_nSaved >= 0) {
            dup2(m_nSaved, STDOUT_FILENO);
            close(m_nSaved);
        }
    }
    StdoutToStderr(const StdoutToStderr&) = delete;
    StdoutToStderr& operator=(const StdoutToStderr&) = delete;

private:
    int m_nSaved = -1;
};

}  // namespace tool
