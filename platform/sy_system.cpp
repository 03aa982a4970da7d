// Shell commands with a time limit.
#include "sy_system.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

long long monotonicMs() {
    struct timespec st;
    clock_gettime(CLOCK_MONOTONIC, &st);
    return static_cast<long long>(st.tv_sec) * 1000 + st.tv_nsec / 1000000;
}

}  // namespace

int sy_system(const char* p_szCommand, int p_nTimeoutSeconds) {
    if (p_szCommand == nullptr)
        return -1;
    pid_t nPid = fork();
    if (nPid < 0)
        return -1;
    if (nPid == 0) {
        // Own process group, so that the limit stops the command's children too.
        setpgid(0, 0);
        execl("/bin/sh", "sh", "-c", p_szCommand, static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(nPid, nPid);  // also in the parent: no race with an early kill

    const long long nDeadline =
        p_nTimeoutSeconds > 0 ? monotonicMs() + p_nTimeoutSeconds * 1000LL : -1;
    int nStatus = 0;
    for (;;) {
        pid_t nDone = waitpid(nPid, &nStatus, nDeadline < 0 ? 0 : WNOHANG);
        if (nDone == nPid)
            break;
        if (nDone < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (monotonicMs() >= nDeadline) {
            kill(-nPid, SIGKILL);
            kill(nPid, SIGKILL);
            while (waitpid(nPid, &nStatus, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        // Poll the child every 10 ms; this is not a library sleep, so no sleep hook applies.
        struct timespec stPoll = {0, 10 * 1000 * 1000};
        nanosleep(&stPoll, nullptr);
    }
    if (WIFEXITED(nStatus))
        return WEXITSTATUS(nStatus);
    return -1;  // ended by a signal
}
