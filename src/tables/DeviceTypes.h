// The device types: the one place where what each type of the platform (the DeviceType numbers of
// MachineInfo.h) means to this system is written. The configuration, the controller and the tool
// read it.
#pragma once

#include <cstddef>

#include "MachineInfo.h"

struct DeviceTypeRow {
    int type;           // a DeviceType number
    const char* name;   // what the type is, as the tool shows it
    bool accepted;      // the configuration accepts a machine of this type
    bool thermalPair;   // channel 2 is a thermal sensor
    bool thermalAlone;  // the one sensor is thermal: channel 2 to the library, 1 to the video
                        // module
    bool boxStyle;      // the box camera's style documents (else the dome's)
};

// clang-format off
constexpr DeviceTypeRow kDeviceTypes[] = {
    // type, name, accepted, thermal pair, thermal alone, box style
    {DeviceType::IPCAMERA,                          "IP camera",                     true, false, false, true},
    {DeviceType::IPDOME,                            "IP dome",                       true, false, false, false},
    {DeviceType::LPR,                               "licence plate camera",          true, false, false, true},
    {DeviceType::FACE_DETECT,                       "face detection camera",         true, false, false, true},
    {DeviceType::VEHICLE_DETECT,                    "vehicle detection camera",      true, false, false, true},
    {DeviceType::THERMAL_DEVICE,                    "thermal camera",                true, true,  true,  true},
    {DeviceType::THERMAL_DOUBLE_SENSOR_DEVICE,      "thermal and visible camera",    true, true,  false, true},
    {DeviceType::IPP,                               "IPP",                           true, false, false, true},
    {DeviceType::HUMAN_TEMPERATURE,                 "body temperature camera",       true, false, false, true},
    {DeviceType::THERMAL_DOUBLE_SENSOR_DOME_DEVICE, "thermal and visible dome",      true, true,  false, true},
    {DeviceType::FISHEYE,                           "fisheye camera",                true, false, false, true},
    {DeviceType::THERMAL_IPDOME,                    "thermal dome",                  true, true,  false, false},
    {DeviceType::DOMECORE,                          "dome core",                     true, false, false, false},
    {DeviceType::AIMULTI_OBJECT_DETECT,             "multi-object detection camera", true, false, false, true},
    {DeviceType::DOMECORE_THERMAL_DEVICE,           "thermal dome core",             true, true,  false, false},
    {DeviceType::BINOCULAR_DEVICE,                  "binocular camera",              true, false, false, false},
};
// clang-format on

// The row of a device type; null for a number that is no type.
constexpr const DeviceTypeRow* findDeviceType(int p_nType) {
    for (const DeviceTypeRow& stRow : kDeviceTypes) {
        if (stRow.type == p_nType)
            return &stRow;
    }
    return nullptr;
}

constexpr bool everyDeviceTypeOnce() {
    for (size_t i = 0; i < sizeof(kDeviceTypes) / sizeof(kDeviceTypes[0]); ++i) {
        if (findDeviceType(kDeviceTypes[i].type) != &kDeviceTypes[i])
            return false;
        // A thermal sensor alone is the thermal channel of its machine.
        if (kDeviceTypes[i].thermalAlone && !kDeviceTypes[i].thermalPair)
            return false;
    }
    return true;
}
static_assert(everyDeviceTypeOnce(), "each device type has one row; a thermal one is thermal");

// Whether the row of a device type has a column set; false for a number that is no type.
constexpr bool deviceTypeHas(int p_nType, bool DeviceTypeRow::*p_pColumn) {
    const DeviceTypeRow* pRow = findDeviceType(p_nType);
    return pRow != nullptr && pRow->*p_pColumn;
}

// Whether the configuration accepts a machine of the type.
constexpr bool isAcceptedDeviceType(int p_nType) {
    return deviceTypeHas(p_nType, &DeviceTypeRow::accepted);
}
// Whether channel 2 of a machine of the type is a thermal sensor.
constexpr bool isThermalPair(int p_nType) {
    return deviceTypeHas(p_nType, &DeviceTypeRow::thermalPair);
}
// Whether the machine's one sensor is thermal (channel 2 to the library, channel 1 to the video
// module).
constexpr bool isThermalAlone(int p_nType) {
    return deviceTypeHas(p_nType, &DeviceTypeRow::thermalAlone);
}
// Whether a machine of the type uses the box camera's style documents.
constexpr bool usesBoxStyle(int p_nType) {
    return deviceTypeHas(p_nType, &DeviceTypeRow::boxStyle);
}
