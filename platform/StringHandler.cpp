// Text helpers.
#include "StringHandler.h"

std::vector<std::string> StringHandler::split(const std::string& p_strText,
                                              const std::string& p_strDelim) {
    std::vector<std::string> vecFields;
    if (p_strText.empty())
        return vecFields;
    if (p_strDelim.empty()) {
        vecFields.push_back(p_strText);
        return vecFields;
    }
    std::string::size_type nStart = 0;
    for (;;) {
        // The search resumes just past the last delimiter, so matches never overlap and a text
        // that ends in one yields a last empty field: "a,b," gives nStart 2, then 4, where
        // substr(4) is legal and empty.
        std::string::size_type nPos = p_strText.find(p_strDelim, nStart);
        if (nPos == std::string::npos) {
            vecFields.push_back(p_strText.substr(nStart));
            break;
        }
        vecFields.push_back(p_strText.substr(nStart, nPos - nStart));
        nStart = nPos + p_strDelim.size();
    }
    return vecFields;
}
