// The platform's file parsers on fuzzed content: the module configuration (an XML document) and
// the machine information ("name=value" lines). They must refuse or parse, never crash or read
// out of bounds; what they take from the file comes from it.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"

int fuzzModuleConfig(const uint8_t* p_pData, size_t p_nSize) {
    const std::string strContent(reinterpret_cast<const char*>(p_pData), p_nSize);
    const char* const szFile = "/hd1/moduleConfig/moduleConfig.xml";
    if (!fuzzsupport::writeFile(szFile, strContent))
        fuzzFail("module_config", "cannot lay the file");
    std::vector<ModuleConfigure> vecModules;
    const bool bParsed =
        ModuleConfigureParser::parse(szFile, "Hi3516AV200", "EXAMPLE-BOX-1", vecModules);
    if (!bParsed && !vecModules.empty())
        fuzzFail("module_config", "a refused file gave modules");
    for (const ModuleConfigure& objModule : vecModules) {
        if (objModule.getDetail().size() > strContent.size() ||
            objModule.getParameters().size() > strContent.size())
            fuzzFail("module_config", "a module's text is longer than the file");
    }
    return 0;
}

int fuzzMachineInfo(const uint8_t* p_pData, size_t p_nSize) {
    const std::string strContent(reinterpret_cast<const char*>(p_pData), p_nSize);
    const char* const szFile = "/mnt/mtd/code/factory_setting/machineinfo.ini";
    if (!fuzzsupport::writeFile(szFile, strContent))
        fuzzFail("machine_info", "cannot lay the file");
    MachineInfo objInfo;
    const bool bParsed = SystemInfoParser::parseMachineInfo(szFile, objInfo);
    if (bParsed && strContent.find("deviceType") == std::string::npos)
        fuzzFail("machine_info", "parsed without a deviceType line");
    if (objInfo.getHardwareModel().size() > strContent.size() ||
        (!objInfo.getHardwareModel().empty() &&
         strContent.find(objInfo.getHardwareModel()) == std::string::npos))
        fuzzFail("machine_info", "the hardware model is not the file's");
    return 0;
}
