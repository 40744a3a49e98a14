# Generates QELTA.def from the list and the header as the Windows build does, into WORK, and
# checks it against the system's export table as export_table.cmake checks the DLL. Runs on any
# build host.
cmake_minimum_required(VERSION 3.20)
file(MAKE_DIRECTORY "${WORK}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DEXPORTS_LIST=${SOURCE_DIR}/src/exports.list -DHEADER=${SOURCE_DIR}/include/qelta.h
          -DDEF=${WORK}/QELTA.def -DIMPORT_DEF=${WORK}/QELTA-import.def -DMSVC_DEF=${WORK}/QELTA-msvc.def
          -DMSVC_DECORATED_DEF=${WORK}/QELTA-msvc-decorated.def -DDLL_NAME=QELTA.dll
          -DCONSTRUCT_SYMBOL=construct -DASSIGN_SYMBOL=assign -P ${SOURCE_DIR}/cmake/windows_def.cmake
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "generating the module-definition file failed")
endif()
set(DEF ${WORK}/QELTA.def)
include(${SOURCE_DIR}/tests/exports/export_table.cmake)
