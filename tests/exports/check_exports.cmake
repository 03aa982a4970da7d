cmake_minimum_required(VERSION 3.20)
# Lists the defined dynamic symbols of LIB (demangled) and fails on any that is not host API.
execute_process(COMMAND ${NM} -D --defined-only -C ${LIB}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
set(api_functions updateDebugLevel initSysConf uinitSysConf getDetailFieldTou32 getFileLen
  loadFromFile saveToFile keyValFromFile keyValToFile getVersion setVersion keyval_str2st
  keyval_str2stCap keyval_st2str keyval_correct setshowBeawayFalg getshowBeawayFalg mergeStyle updateStyleTab
  getDetailFieldToStr getDnaStyle doDnaStyle doCustomizeStyle getNodebyCmdId getDnaValbyCmdId
  DeleteNode ModifyNodebyCmdId style2KeyVal getFctData style2KeyValCap getFctDataCap)
# Every public member of ISensorController, by name.
set(api_members ISensorController ~ISensorController setChannelID getSensorType getSensorStatus
  setVideoStreamModule printDebugMsg init uinit findFromKeyCmdMap doIaCmd setKeyValToCache
  getKeyValFromCache isKeyValSame setParameters setParameter getParameter doIaCmd_User
  doIaCmdShutter doHwdr doImageAdjust doDIS doIaCmd_PanoTuning doDNThr doDNTime doMirror doBeaway
  doIoCrtl test_debugParam notifyToVideo getWDRSwitch getWDRStrength getHLCSwitch getHLCStrength
  getBLCSwitch getBLCStrength getDefogSwitch getDefogStrength get2DSwitch get2DMode
  get2DAutoMaxStrength get2DManualMaxStrength get3DSwitch get3DMode get3DAutoMaxStrength
  get3DManualMaxStrength getMirrorValue getBeaway getDNMode setWDRSwitch setWDRStrength
  setHLCSwitch setHLCStrength setBLCSwitch setBLCStrength setDefogSwitch setDefogStrength
  set2DSwitch set2DMode set2DAutoMaxStrength set2DManualMaxStrength set3DSwitch set3DMode
  set3DAutoMaxStrength set3DManualMaxStrength setDNMode setWhiteMode setBeaway setMirrorMode
  setLightType setIRSwitch setWhiteSwitch getIRSwitch getWhiteSwitch getWhiteMode getLightType
  getIrisValue getWDR getDNState getFocusMode getFocusValue getAFStatistic getTempValue
  getHeatStatus getCmdExecStatus zoomIn zoomOut setZoomValue setFocusValue setPTZRunState
  setFocusMode setDNState setExposureStrategy setIrisValue setShowWDRFalg getShowWDRFalg
  setShowBeawayFalg getShowBeawayFalg setSensorZoomFocusParam getSensorZoomFocusParam focusFar
  focusNear irisUp irisDown getZoomValue getCameraVerInf getShutterValue setShutterValue shutterUp
  shutterDown switch_to LPR_switch_to setParamScheme getParamScheme setParamMode getParamMode
  flush judgeCurScheme paramCheck sensorThread sync_fov restore restoreAeMode
  resetToLastParameters resetParameters parseSensorParameter getParameters getAllParameters
  getSensorParamRange SensorCheck getUIStyleFile getUICommonFile getUILanguageFile)
set(api_objects g_nDebugLevel g_bEnAssert g_bShoWBeawayFalg)
# The bench's clock pin (BenchClock.h) and the additions for hosts (ISensorController.h), with C
# names.
set(bench_functions imgctl_pin_time_of_day imgctl_pinned_time_of_day imgctl_keep_settings
  imgctl_health imgctl_health_summary)
# Symbols every shared object defines for the linker and loader.
set(loader_symbols _init _fini __bss_start _edata _end __bss_start__ __bss_end__ _bss_end__
  __end__ __end_bss__)
string(REPLACE "\n" ";" lines "${out}")
set(bad "")
set(count 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  set(ok FALSE)
  if(name MATCHES "^ISensorController::(~?[A-Za-z0-9_]+)(\\[abi:[a-z0-9]+\\])?\\(")
    if(CMAKE_MATCH_1 IN_LIST api_members)
      set(ok TRUE)
    endif()
  elseif(name IN_LIST api_objects OR name IN_LIST loader_symbols OR name IN_LIST bench_functions)
    set(ok TRUE)
  else()
    string(REGEX REPLACE "\\(.*$" "" base "${name}")
    if(base IN_LIST api_functions)
      set(ok TRUE)
    endif()
  endif()
  if(ok)
    math(EXPR count "${count} + 1")
  else()
    list(APPEND bad "${name}")
  endif()
endforeach()
if(bad)
  string(REPLACE ";" "\n  " badtext "${bad}")
  message(FATAL_ERROR "libimgctl.so exports names outside the host API:\n  ${badtext}")
endif()
# The signatures hosts link against, exactly as the system has them.
set(str "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >")
set(required_signatures
  "keyval_str2st(${str} const&, KeyVal*, unsigned int*)"
  "keyval_str2stCap(${str} const&, KeyVal*, unsigned int*, unsigned int)"
  "keyval_st2str(${str}&, KeyVal const*, unsigned int)"
  "ISensorController::parseSensorParameter(${str} const&, std::vector<${str}, std::allocator<${str} > >&)"
  "ISensorController::setParameters(${str} const&, bool)"
  "ISensorController::getParameters(${str} const&, ${str}&)"
  "ISensorController::getAllParameters(${str}&)"
  "ISensorController::getSensorParamRange(int, int&, ${str}&)"
  "ISensorController::SensorCheck(${str}&)"
  "ISensorController::focusFar()"
  "ISensorController::focusNear()"
  "ISensorController::irisUp()"
  "ISensorController::irisDown()"
  "ISensorController::getZoomValue(int&, int&)"
  "ISensorController::getCameraVerInf(${str}&)"
  "ISensorController::getShutterValue(int&)"
  "ISensorController::setShutterValue(int)"
  "ISensorController::shutterUp()"
  "ISensorController::shutterDown()"
  "style2KeyVal(TiXmlElement*, KeyVal*, unsigned int*)"
  "getFctData(int, char*, KeyVal*, unsigned int*, bool)"
  "ISensorController::getWDRSwitch(int&)"
  "ISensorController::getWDRStrength(int&)"
  "ISensorController::getHLCSwitch(int&)"
  "ISensorController::getHLCStrength(int&)"
  "ISensorController::getBLCSwitch(int&)"
  "ISensorController::getBLCStrength(int&)"
  "ISensorController::getDefogSwitch(int&)"
  "ISensorController::getDefogStrength(int&)"
  "ISensorController::get2DSwitch(int&)"
  "ISensorController::get2DMode(int&)"
  "ISensorController::get2DAutoMaxStrength(int&)"
  "ISensorController::get2DManualMaxStrength(int&)"
  "ISensorController::get3DSwitch(int&)"
  "ISensorController::get3DMode(int&)"
  "ISensorController::get3DAutoMaxStrength(int&)"
  "ISensorController::get3DManualMaxStrength(int&)"
  "ISensorController::getMirrorValue(int&)"
  "ISensorController::getBeaway(int&)"
  "ISensorController::getDNMode(int&)"
  "ISensorController::setWDRSwitch(int&)"
  "ISensorController::setWDRStrength(int&)"
  "ISensorController::setHLCSwitch(int&)"
  "ISensorController::setHLCStrength(int&)"
  "ISensorController::setBLCSwitch(int&)"
  "ISensorController::setBLCStrength(int&)"
  "ISensorController::setDefogSwitch(int&)"
  "ISensorController::setDefogStrength(int&)"
  "ISensorController::set2DSwitch(int&)"
  "ISensorController::set2DMode(int&)"
  "ISensorController::set2DAutoMaxStrength(int&)"
  "ISensorController::set2DManualMaxStrength(int&)"
  "ISensorController::set3DSwitch(int&)"
  "ISensorController::set3DMode(int&)"
  "ISensorController::set3DAutoMaxStrength(int&)"
  "ISensorController::set3DManualMaxStrength(int&)"
  "ISensorController::setDNMode(int)"
  "ISensorController::setWhiteMode(int)"
  "ISensorController::setBeaway(int&)"
  "ISensorController::setMirrorMode(int)"
  "ISensorController::setLightType(int)"
  "ISensorController::setIRSwitch(int)"
  "ISensorController::setWhiteSwitch(int)"
  "ISensorController::getIRSwitch(int&)"
  "ISensorController::getWhiteSwitch(int&)"
  "ISensorController::getWhiteMode(int&)"
  "ISensorController::getLightType(int&)"
  "ISensorController::getIrisValue(int&)"
  "ISensorController::getWDR(int&)"
  "ISensorController::getDNState(int&)"
  "ISensorController::getFocusMode(int&)"
  "ISensorController::getFocusValue(int&)"
  "ISensorController::getAFStatistic(unsigned int&)"
  "ISensorController::getTempValue(int&)"
  "ISensorController::getHeatStatus(bool&)"
  "ISensorController::getCmdExecStatus(int, int&)"
  "ISensorController::zoomIn()"
  "ISensorController::zoomOut()"
  "ISensorController::setZoomValue(int)"
  "ISensorController::setFocusValue(int)"
  "ISensorController::setPTZRunState(int)"
  "ISensorController::setFocusMode(int)"
  "ISensorController::setDNState(int)"
  "ISensorController::setExposureStrategy(int&)"
  "ISensorController::setIrisValue(int)"
  "ISensorController::setShowWDRFalg(bool)"
  "ISensorController::getShowWDRFalg(bool&)"
  "ISensorController::setShowBeawayFalg(bool)"
  "ISensorController::getShowBeawayFalg(bool&)"
  "ISensorController::setSensorZoomFocusParam(SensorZoomFocusParam&)"
  "ISensorController::getSensorZoomFocusParam(SensorZoomFocusParam&)"
  "ISensorController::switch_to(int, bool)"
  "ISensorController::LPR_switch_to(int)"
  "ISensorController::setParamScheme(int)"
  "ISensorController::getParamScheme(int&)"
  "ISensorController::setParamMode(int)"
  "ISensorController::getParamMode(int&)"
  "ISensorController::flush()"
  "ISensorController::judgeCurScheme(int&, int&)"
  "ISensorController::paramCheck()"
  "ISensorController::sensorThread()"
  "ISensorController::sync_fov()"
  "ISensorController::init(ModuleConfigure const&)"
  "ISensorController::uinit()"
  "ISensorController::restore(int)"
  "ISensorController::restoreAeMode()"
  "ISensorController::resetToLastParameters()"
  "ISensorController::resetParameters()"
  "setshowBeawayFalg(bool)"
  "getshowBeawayFalg()"
  imgctl_pin_time_of_day
  imgctl_pinned_time_of_day
  imgctl_keep_settings
  imgctl_health
  imgctl_health_summary)
foreach(sig IN LISTS required_signatures)
  string(FIND "${out}" " ${sig}\n" pos)
  if(pos EQUAL -1)
    message(FATAL_ERROR "libimgctl.so does not export ${sig}")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "libimgctl.so exports no host API at all")
endif()
message(STATUS "${count} host API symbols exported, nothing else")
