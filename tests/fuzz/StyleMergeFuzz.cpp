// The style merge on a fuzzed detail text, style and StyleDiversity: the merged text is what the
// merged file holds, no temporary file stays, and a merge of a style LoadMem accepts gives a text
// LoadMem accepts again and that prints the same (init derives the factory set from it).
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "ISensorController.h"
#include "style/StyleXml.h"

int fuzzStyleMerge(const uint8_t* p_pData, size_t p_nSize) {
    const std::vector<std::string> vecParts = fuzzsupport::split(p_pData, p_nSize, 3);
    if (!fuzzsupport::makeFolders("/tmp"))
        fuzzFail("style_merge", "no /tmp in the sandbox root");
    ModuleConfig stModule;
    std::memset(&stModule, 0, sizeof(stModule));
    std::strncpy(stModule.szDetail, vecParts[0].c_str(), sizeof(stModule.szDetail) - 1);
    char* szStyle = strdup(vecParts[1].c_str());
    if (szStyle == nullptr)
        return 0;
    mergeStyle(1, &stModule, &szStyle, vecParts[2].c_str());
    const std::string strMerged = szStyle;
    std::free(szStyle);

    std::string strFile;
    if (!fuzzsupport::readFile("/tmp/merge_style_ch1.xml", strFile) || strFile != strMerged)
        fuzzFail("style_merge", "the merged file differs from the merged text");
    if (fuzzsupport::hiddenEntries("/tmp") != 0)
        fuzzFail("style_merge", "a temporary file stayed in /tmp");

    TiXmlDocument objStyle;
    if (!LoadMem(objStyle, vecParts[1].c_str(), TIXML_ENCODING_UTF8))
        return 0;
    TiXmlDocument objMerged;
    if (!LoadMem(objMerged, strMerged.c_str(), TIXML_ENCODING_UTF8))
        fuzzFail("style_merge", "the merge of an accepted style is refused");
    std::string strPrint;
    getXmlString(objMerged, strPrint);
    if (strPrint != strMerged)
        fuzzFail("style_merge", "the merged text does not print as itself");
    return 0;
}
