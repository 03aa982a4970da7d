// Shared support of the text-interface tests: the refusal line of a refused id list.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

// Whether p_strOut is exactly the refusal line of p_strText, printed with the compiler's file
// name and line of the printing statement: "<file><line> getParameters fail p_strIds = <text> \n"
// where <file> is p_strSource, the source's path relative to the tree (the build maps the tree's
// folder away, so no path of the build machine is printed), and line <line> of it holds the
// statement.
inline ::testing::AssertionResult isRefusalLine(const std::string& p_strOut,
                                                const std::string& p_strText,
                                                const std::string& p_strSource) {
    const std::string strTail = " getParameters fail p_strIds = " + p_strText + " \n";
    if (p_strOut.size() <= strTail.size() ||
        0 != p_strOut.compare(p_strOut.size() - strTail.size(), std::string::npos, strTail)) {
        return ::testing::AssertionFailure()
               << "no refusal line of \"" << p_strText << "\" in \"" << p_strOut << "\"";
    }
    const std::string strHead = p_strOut.substr(0, p_strOut.size() - strTail.size());
    const std::string::size_type nDigits = strHead.find_last_not_of("0123456789") + 1;
    const std::string strFile = strHead.substr(0, nDigits);
    const std::string strLine = strHead.substr(nDigits);
    if (strFile != p_strSource || strLine.empty()) {
        return ::testing::AssertionFailure()
               << "no file " << p_strSource << " and line in \"" << strHead << "\"";
    }
    const std::string strPath = std::string(IMGCTL_TEST_DATA_DIR) + "/../../" + strFile;
    std::ifstream objSource(strPath);
    std::string strSourceLine;
    for (long n = std::stol(strLine); n > 0 && std::getline(objSource, strSourceLine); --n) {
    }
    if (std::string::npos == strSourceLine.find("getParameters fail p_strIds = ")) {
        return ::testing::AssertionFailure()
               << "line " << strLine << " of " << strPath << " is \"" << strSourceLine << "\"";
    }
    return ::testing::AssertionSuccess();
}
