// Machine information: device type, hardware model and hardware code, parsed from the machine
// information file ("/mnt/mtd/code/factory_setting/machineinfo.ini" on a camera). The file is
// plain text of "name=value" lines (see docs/formats.md):
//   deviceType=1
//   hardwareModel=Hi3516AV200
//   hardwareCode=IPC-1234
#pragma once

#include <string>

// Device type numbers of the platform.
class DeviceType {
public:
    enum {
        IPCAMERA = 1,
        IPDOME = 4,
        LPR = 8,
        FACE_DETECT = 9,
        VEHICLE_DETECT = 11,
        THERMAL_DEVICE = 13,
        THERMAL_DOUBLE_SENSOR_DEVICE = 14,
        IPP = 15,
        HUMAN_TEMPERATURE = 16,
        THERMAL_DOUBLE_SENSOR_DOME_DEVICE = 17,
        FISHEYE = 18,
        THERMAL_IPDOME = 19,
        DOMECORE = 20,
        AIMULTI_OBJECT_DETECT = 22,
        DOMECORE_THERMAL_DEVICE = 23,
        BINOCULAR_DEVICE = 104,
    };

    DeviceType() = default;
    void setDeviceTypeId(int p_nId) { m_nId = p_nId; }
    int getDeviceTypeId() const { return m_nId; }

private:
    int m_nId = 0;
};

class MachineInfo {
public:
    MachineInfo() = default;
    int getDeviceType() const { return m_nDeviceType; }
    const std::string& getHardwareModel() const { return m_strHardwareModel; }
    const std::string& getHardwareCode() const { return m_strHardwareCode; }
    void setDeviceType(int p_nType) { m_nDeviceType = p_nType; }
    void setHardwareModel(const std::string& p_str) { m_strHardwareModel = p_str; }
    void setHardwareCode(const std::string& p_str) { m_strHardwareCode = p_str; }

private:
    int m_nDeviceType = 0;
    std::string m_strHardwareModel;
    std::string m_strHardwareCode;
};

class SystemInfoParser {
public:
    // Parses the machine information file at a device path. True when the file was read and
    // holds a valid deviceType; on false p_objInfo keeps whatever was parsed before the error.
    // Anything but a regular file at the path (a FIFO, a link) is not read: false.
    static bool parseMachineInfo(const char* p_szPath, MachineInfo& p_objInfo);
};
