# QELTA.lib, the import library of Microsoft toolchains, from the two definition files that
# windows_def.cmake writes (MSVC_DEF, MSVC_DECORATED_DEF):
#
#   cmake -DDLLTOOL=llvm-dlltool -DLLD_LINK=lld-link -DAR=llvm-ar -DLIB=llvm-lib -DDEF=...
#         -DDECORATED_DEF=... -DWORK=dir -DOUT=QELTA.lib -P windows_msvc_implib.cmake
#
# A Microsoft compiler calls a stdcall function of the header by "_name@N". For the plain
# exports llvm-dlltool -k writes that symbol with the name type "undecorate", so that the loader
# looks up "name"; for the type-encoded names the symbol is the name. lld-link writes the
# decorated "_name@N" exports with the name type "name": the loader looks up "_name@N" itself
# (llvm-dlltool would strip or double the underscore). The two libraries are joined into one,
# with one set of the import descriptor members.
cmake_minimum_required(VERSION 3.20)
foreach(var DLLTOOL LLD_LINK AR LIB DEF DECORATED_DEF WORK OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "windows_msvc_implib.cmake: ${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}:\n${out}")
  endif()
endfunction()

file(MAKE_DIRECTORY "${WORK}")
file(REMOVE "${WORK}/plain.lib" "${WORK}/decorated.lib" "${OUT}")
run(${DLLTOOL} -m i386 -k -d ${DEF} -l ${WORK}/plain.lib)
run(${LLD_LINK} /nologo /machine:x86 /def:${DECORATED_DEF} /out:${WORK}/decorated.lib)
# lld-link puts the three descriptor members first; the other library has them already.
foreach(i 1 2 3)
  run(${AR} d ${WORK}/decorated.lib QELTA.dll)
endforeach()
execute_process(COMMAND ${AR} t ${WORK}/decorated.lib OUTPUT_VARIABLE members)
string(REGEX MATCHALL "[^\n]+" members "${members}")
file(STRINGS "${DECORATED_DEF}" decorated REGEX "^  _")
list(LENGTH members m)
list(LENGTH decorated d)
if(NOT m EQUAL d)
  message(FATAL_ERROR "windows_msvc_implib.cmake: ${m} members for ${d} decorated names")
endif()
run(${LIB} /nologo /machine:x86 /out:${OUT} ${WORK}/plain.lib ${WORK}/decorated.lib)
