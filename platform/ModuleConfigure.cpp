// The module configuration file: an XML document of hardware elements holding module elements.
#include "ModuleConfigure.h"

#include <cstring>

#include "QXFile.h"
#include "SafeXml.h"

namespace {

// The module configuration of a camera is a few kilobytes; refuse anything absurd.
const int64_t kMaxDocumentSize = 1024 * 1024;

// An attribute that is present but empty comes back as "", not as p_szDef. The pointer for a
// present attribute belongs to the element, so it must not outlive the document.
const char* attributeOr(const TiXmlElement* p_pElem, const char* p_szName, const char* p_szDef) {
    const char* sz = p_pElem->Attribute(p_szName);
    return sz ? sz : p_szDef;
}

}  // namespace

// Loads the whole file into memory, has safeXmlParse vet and parse it, then walks the tree. True
// with an empty list means that nothing matched; on false the list is empty too.
bool ModuleConfigureParser::parse(const char* p_szPath, const std::string& p_strHardwareModel,
                                  const std::string& p_strHardwareCode,
                                  std::vector<ModuleConfigure>& p_vecList) {
    try {
        p_vecList.clear();
        QXFile objFile;
        if (!objFile.open(p_szPath, QXFile::modeRead))
            return false;
        int64_t nLen = objFile.getLength();
        // Refusing zero keeps &strText[0] on a real byte, and the upper bound makes the narrowing
        // to int below lossless.
        if (nLen <= 0 || nLen > kMaxDocumentSize)
            return false;
        std::string strText(static_cast<size_t>(nLen), '\0');
        int nRead = objFile.read(&strText[0], static_cast<int>(nLen));
        objFile.close();
        if (nRead <= 0)
            return false;
        // A file that shrank after getLength yields fewer bytes; cutting here keeps the leftover
        // zero bytes away from the parser.
        strText.resize(static_cast<size_t>(nRead));

        TiXmlDocument objDoc;
        if (!safeXmlParse(objDoc, strText.data(), strText.size()))
            return false;
        const TiXmlElement* pRoot = objDoc.RootElement();
        if (pRoot == nullptr || std::strcmp(pRoot->Value(), "moduleConfig") != 0)
            return false;

        for (const TiXmlElement* pHw = pRoot->FirstChildElement("hardware"); pHw != nullptr;
             pHw = pHw->NextSiblingElement("hardware")) {
            const char* szModel = pHw->Attribute("model");
            const char* szCode = pHw->Attribute("code");
            if (szModel == nullptr || p_strHardwareModel != szModel)
                continue;
            // A hardware element without a code matches every code of its model. Several elements
            // may match, and their modules are appended in document order.
            if (szCode != nullptr && p_strHardwareCode != szCode)
                continue;
            for (const TiXmlElement* pMod = pHw->FirstChildElement("module"); pMod != nullptr;
                 pMod = pMod->NextSiblingElement("module")) {
                int nId = 0;
                if (pMod->QueryIntAttribute("id", &nId) != TIXML_SUCCESS)
                    continue;
                p_vecList.push_back(ModuleConfigure(nId, attributeOr(pMod, "parameters", ""),
                                                    attributeOr(pMod, "detail", "")));
            }
        }
        return true;
    } catch (...) {
        // Drops modules appended before the exception, so a caller never sees a partial list.
        p_vecList.clear();
        return false;
    }
}
