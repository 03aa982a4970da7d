// The log writer: timestamped, tagged entries appended to a size-bounded, rotated file.
#include "QXLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "DevicePath.h"
#include "QXDeviceTime.h"

namespace {

// One lock for every logger of the process: rotation and append must not interleave.
std::mutex g_objLogMutex;

// Creates every missing folder of p_strDir (a resolved path).
bool makeFolders(const std::string& p_strDir) {
    if (p_strDir.empty())
        return true;
    for (size_t nPos = 1; nPos <= p_strDir.size(); ++nPos) {
        if (nPos != p_strDir.size() && p_strDir[nPos] != '/')
            continue;
        std::string strPart = p_strDir.substr(0, nPos);
        if (::mkdir(strPart.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return ::stat(p_strDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string rotatedName(const std::string& p_strPath, int p_nIndex) {
    if (p_nIndex == 0)
        return p_strPath;
    char szSuffix[16];
    snprintf(szSuffix, sizeof(szSuffix), ".%d", p_nIndex);
    return p_strPath + szSuffix;
}

// path.(n-2) -> path.(n-1), ..., path -> path.1; the oldest is overwritten. With one file
// kept, the log is just removed.
void rotate(const std::string& p_strPath, int p_nMaxFiles) {
    for (int i = p_nMaxFiles - 1; i >= 1; --i) {
        ::rename(rotatedName(p_strPath, i - 1).c_str(), rotatedName(p_strPath, i).c_str());
    }
    // Normally gone by now; if it could not be shifted, drop it rather than grow past the bound.
    ::unlink(p_strPath.c_str());
}

int openLog(const std::string& p_strPath) {
    int nFd;
    do {
        nFd = ::open(p_strPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    } while (nFd < 0 && errno == EINTR);
    return nFd;
}

}  // namespace

bool QXLogger::init(const char* p_szPath, int p_nMaxSize, int p_nMaxFiles) {
    m_bInited = false;
    if (p_szPath == nullptr || *p_szPath == '\0')
        return false;
    try {
        m_strPath = p_szPath;
        std::string strResolved = resolveDevicePath(m_strPath);
        std::string::size_type nSlash = strResolved.rfind('/');
        if (nSlash != std::string::npos && nSlash > 0 &&
            !makeFolders(strResolved.substr(0, nSlash))) {
            return false;
        }
    } catch (...) {
        return false;
    }
    m_nMaxSize = p_nMaxSize > 0 ? p_nMaxSize : 0;  // 0: no bound
    m_nMaxFiles = p_nMaxFiles > 0 ? p_nMaxFiles : 1;
    m_bInited = true;
    return true;
}

bool QXLogger::writeLog(const char* p_szTag, const char* p_szText) {
    if (!m_bInited)
        return false;
    try {
        struct tm stNow;
        std::memset(&stNow, 0, sizeof(stNow));
        QXDeviceTime::getCurrentTime(stNow);
        char szStamp[64];
        snprintf(szStamp, sizeof(szStamp), "%04d-%02d-%02d %02d:%02d:%02d", stNow.tm_year + 1900,
                 stNow.tm_mon + 1, stNow.tm_mday, stNow.tm_hour, stNow.tm_min, stNow.tm_sec);

        const char* szText = p_szText ? p_szText : "";
        std::string strEntry = szStamp;
        strEntry += ' ';
        strEntry += p_szTag ? p_szTag : "";
        strEntry += ' ';
        strEntry += szText;
        if (strEntry.back() != '\n')
            strEntry += '\n';
        // An entry larger than the whole bound is cut so that no file exceeds it.
        if (m_nMaxSize > 0 && static_cast<long>(strEntry.size()) > m_nMaxSize) {
            strEntry.resize(static_cast<size_t>(m_nMaxSize));
            strEntry.back() = '\n';
        }

        std::string strPath = resolveDevicePath(m_strPath);
        std::lock_guard<std::mutex> objLock(g_objLogMutex);
        int nFd = openLog(strPath);
        if (nFd < 0)
            return false;
        struct stat st;
        if (m_nMaxSize > 0 && ::fstat(nFd, &st) == 0 && st.st_size > 0 &&
            st.st_size + static_cast<off_t>(strEntry.size()) > static_cast<off_t>(m_nMaxSize)) {
            ::close(nFd);
            rotate(strPath, m_nMaxFiles);
            nFd = openLog(strPath);
            if (nFd < 0)
                return false;
        }
        // One write per entry; O_APPEND keeps it whole at the end of the file.
        size_t nDone = 0;
        bool bOk = true;
        while (nDone < strEntry.size()) {
            ssize_t n = ::write(nFd, strEntry.data() + nDone, strEntry.size() - nDone);
            if (n > 0) {
                nDone += static_cast<size_t>(n);
            } else if (!(n < 0 && errno == EINTR)) {
                bOk = false;
                break;
            }
        }
        if (::close(nFd) != 0 && errno != EINTR)
            bOk = false;
        return bOk;
    } catch (...) {
        return false;
    }
}
