// The log writer. Each writeLog appends one timestamped, tagged entry. init's size bound and
// file count keep the log small: when an entry would take the file beyond the bound, the file
// is rotated (path -> path.1 -> path.2 ...) and at most the given number of files is kept.
#pragma once

#include <string>

class QXLogger {
public:
    QXLogger() = default;
    ~QXLogger() = default;

    // p_szPath is a device path. Returns true when the logger is usable.
    bool init(const char* p_szPath, int p_nMaxSize, int p_nMaxFiles);
    // Appends "<YYYY-MM-DD HH:MM:SS> <tag> <text>" and a line break when the text lacks one.
    // Returns true on success; false when not initialised or the write failed.
    bool writeLog(const char* p_szTag, const char* p_szText);

private:
    std::string m_strPath;  // device path
    long m_nMaxSize = 0;
    int m_nMaxFiles = 0;
    bool m_bInited = false;
};
