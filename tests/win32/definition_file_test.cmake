# Generates QELTA.def from the list and the header as the Windows build does, into WORK, and
# checks it as export_names.cmake checks the DLL. Runs on any build host.
cmake_minimum_required(VERSION 3.20)
file(MAKE_DIRECTORY "${WORK}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DEXPORTS_LIST=${SOURCE_DIR}/src/exports.list -DHEADER=${SOURCE_DIR}/include/qelta.h
          -DDEF=${WORK}/QELTA.def -DIMPORT_DEF=${WORK}/QELTA-import.def -DDLL_NAME=QELTA.dll
          -DCONSTRUCT_SYMBOL=construct -DASSIGN_SYMBOL=assign -P ${SOURCE_DIR}/cmake/windows_def.cmake
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "generating the module-definition file failed")
endif()
set(EXPORTS_LIST ${SOURCE_DIR}/src/exports.list)
set(DEF ${WORK}/QELTA.def)
include(${CMAKE_CURRENT_LIST_DIR}/export_names.cmake)
