# The host builds of the layout checks (PlatformLayout.h): a host's source file compiled against
# the installed headers with one of them changed, as a board's platform header might differ from
# the library's. With the headers as installed the file compiles; each change the library cannot
# live with stops the build with a message naming the type and the field (every EXPECT regex
# must match the compiler's output).
#
#   host_layout_case(NAME <case> [HEADER <installed header>
#                    [REPLACE <text> <by>] [MOVE <line> <after line>]]
#                    [DEFINE <definition>...] [STD <C++ standard>] [EXPECT <regex>...])
#
# REPLACE changes every occurrence of the text in the header; MOVE takes the line holding the
# first text to after the line holding the second. Each must change the header, so that a case
# whose header has moved on fails instead of passing unchanged. DEFINE gives the host's build
# definitions (-D), STD its C++ standard (17 unless given).

host_layout_case(NAME unchanged)
# A host built with or without 64-bit file offsets and time sees the same layout: no shared type
# carries off_t or time_t.
host_layout_case(NAME unchanged_time64 DEFINE _FILE_OFFSET_BITS=64 _TIME_BITS=64)
# A host of C++11 (the public header and the checks ask no more; the library itself is C++17).
host_layout_case(NAME unchanged_cxx11 STD 11)

# Types the host builds or fills for the library: each field is checked.
host_layout_case(NAME module_configure_field_moved HEADER ModuleConfigure.h
  MOVE "int m_nModuleId = 0" "std::string m_strParameters"
  EXPECT "ModuleConfigure::m_nModuleId is at offset 0 in libimgctl")
host_layout_case(NAME module_configure_field_renamed HEADER ModuleConfigure.h
  REPLACE "m_strDetail" "m_strDetailText"
  EXPECT "no member named" "m_strDetail" "ModuleConfigure")
host_layout_case(NAME module_configure_field_renamed_and_named HEADER ModuleConfigure.h
  REPLACE "m_strDetail" "m_strDetailText"
  DEFINE IMGCTL_LAYOUT_NAME_ModuleConfigure_m_strDetail=m_strDetailText)
host_layout_case(NAME module_configure_named_field_moved HEADER ModuleConfigure.h
  REPLACE "m_strDetail" "m_strDetailText" MOVE "std::string m_strDetailText" "int m_nModuleId = 0"
  DEFINE IMGCTL_LAYOUT_NAME_ModuleConfigure_m_strDetail=m_strDetailText
  EXPECT "ModuleConfigure::m_strDetail is at offset [0-9]+ in libimgctl")
host_layout_case(NAME zoom_focus_field_wider HEADER SensorZoomFocusParam.h
  REPLACE "bool m_bLockZoomFocusEnable" "int m_bLockZoomFocusEnable"
  EXPECT "SensorZoomFocusParam::m_bLockZoomFocusEnable has size 1 in libimgctl"
         "sizeof\\(SensorZoomFocusParam\\) is 1 in libimgctl")
host_layout_case(NAME stream_param_fields_swapped HEADER VideoStreamModule.h
  MOVE "int m_nVideoEncoderType = 0" "int m_nVideoHeight = 0"
  EXPECT "AVStreamParam::m_nVideoEncoderType is at offset 0 in libimgctl")
host_layout_case(NAME wdr_param_field_wider HEADER VideoStreamModule.h
  REPLACE "int m_nLimitWdr = 0" "long long m_nLimitWdr = 0"
  EXPECT "LimitedFramesWDRModeParam::m_nLimitWdr has size 4 in libimgctl")
host_layout_case(NAME video_module_operation_changed HEADER VideoStreamModule.h
  REPLACE "int p_nKey, int p_nValue" "int p_nKey, long p_nValue"
  EXPECT "VideoStreamModule::notifyVideoParam is int \\(int, int, int\\) const in libimgctl")

# Members of the controller that only the library touches: their size, and the controller's
# members after them.
host_layout_case(NAME machine_info_grown HEADER MachineInfo.h
  REPLACE "std::string m_strHardwareCode" "std::string m_strHardwareCode, m_strBoardRevision"
  EXPECT "sizeof\\(MachineInfo\\) is [0-9]+ in libimgctl"
         "ISensorController::m_stFlags is at offset [0-9]+ in libimgctl")
host_layout_case(NAME mutex_grown HEADER QXMutex.h
  REPLACE "m_pHolderFile{nullptr}" "m_pHolderFile{nullptr}, m_pHolderFunction{nullptr}"
  EXPECT "sizeof\\(QXMutex\\) is [0-9]+ in libimgctl"
         "ISensorController::m_pSensorThread is at offset [0-9]+ in libimgctl")
