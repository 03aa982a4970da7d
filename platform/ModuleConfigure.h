// Module configuration: per camera module an id, a parameters text and a detail text of
// parenthesised name=value items. Parsed from the module configuration file
// ("/hd1/moduleConfig/moduleConfig.xml" on a camera); the format is in docs/formats.md.
#pragma once

#include <string>
#include <vector>

class ModuleConfigure {
public:
    ModuleConfigure() = default;
    ModuleConfigure(int p_nModuleId, const std::string& p_strParameters,
                    const std::string& p_strDetail)
        : m_nModuleId(p_nModuleId), m_strParameters(p_strParameters), m_strDetail(p_strDetail) {}

    int getModuleId() const { return m_nModuleId; }
    const std::string& getParameters() const { return m_strParameters; }
    const std::string& getDetail() const { return m_strDetail; }
    void setModuleId(int p_nId) { m_nModuleId = p_nId; }
    void setParameters(const std::string& p_str) { m_strParameters = p_str; }
    void setDetail(const std::string& p_str) { m_strDetail = p_str; }

private:
    int m_nModuleId = 0;
    std::string m_strParameters;
    std::string m_strDetail;
};

class ModuleConfigureParser {
public:
    // Fills p_vecList with the module configurations of the hardware given by model and code.
    // True when the file parsed; p_vecList is cleared first. Anything but a regular file at the
    // path (a FIFO, a link) is not read: false.
    static bool parse(const char* p_szPath, const std::string& p_strHardwareModel,
                      const std::string& p_strHardwareCode,
                      std::vector<ModuleConfigure>& p_vecList);
};
