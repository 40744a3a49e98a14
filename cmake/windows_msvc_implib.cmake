# QELTA.lib, the import library of Microsoft toolchains, from the two definition files that
# windows_def.cmake writes (MSVC_DEF, MSVC_DECORATED_DEF):
#
#   cmake -DDLLTOOL=llvm-dlltool -DLLD_LINK=lld-link -DAR=llvm-ar -DLIB=llvm-lib -DCLANG=clang
#         -DDEF=... -DDECORATED_DEF=... -DWORK=dir -DOUT=QELTA.lib -P windows_msvc_implib.cmake
#
# A Microsoft compiler calls a stdcall function of the header by "_name@N". For the plain
# exports llvm-dlltool -k writes that symbol with the name type "undecorate", so that the loader
# looks up "name"; for the type-encoded names the symbol is the name. lld-link writes the
# decorated "_name@N" exports with the name type "name": the loader looks up "_name@N" itself
# (llvm-dlltool would strip or double the underscore). The lines "name == target" of DEF are
# weak aliases: the C symbol that the header's declaration makes a compiler emit, bound to the
# type-encoded import. Each is assembled by clang into an object of its own, marked SafeSEH-safe
# (llvm-dlltool's own alias members are not, and lld-link refuses them by default). The two
# libraries and the aliases are joined into one, with one set of the import descriptor members.
cmake_minimum_required(VERSION 3.20)
foreach(var DLLTOOL LLD_LINK AR LIB CLANG DEF DECORATED_DEF WORK OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "windows_msvc_implib.cmake: ${var} is not set")
  endif()
endforeach()

# Runs a command in WORK, where the library's members are named by their file names alone.
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}:\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(REMOVE "${OUT}")
file(STRINGS "${DEF}" def_lines)
set(import_lines "")
set(alias_objects "")
set(n 0)
foreach(line IN LISTS def_lines)
  if(line MATCHES "^  ([^ ]+) == ([^ ]+)$")
    # On 32-bit x86 a C symbol is the name with a leading underscore.
    set(c_symbol "_${CMAKE_MATCH_1}")
    set(target "${CMAKE_MATCH_2}")
    foreach(pair "${c_symbol}|${target}" "__imp_${c_symbol}|__imp_${target}")
      string(REPLACE "|" ";" pair "${pair}")
      list(GET pair 0 weak)
      list(GET pair 1 strong)
      math(EXPR n "${n} + 1")
      file(WRITE "${WORK}/alias${n}.s"
           "\t.def\t@feat.00;\n\t.scl\t3;\n\t.type\t0;\n\t.endef\n\t.globl\t@feat.00\n.set @feat.00, 1\n"
           "\t.weak\t\"${weak}\"\n\"${weak}\" = \"${strong}\"\n")
      run(${CLANG} --target=i686-pc-windows-msvc -c alias${n}.s -o alias${n}.obj)
      list(APPEND alias_objects alias${n}.obj)
    endforeach()
  else()
    list(APPEND import_lines "${line}")
  endif()
endforeach()
list(JOIN import_lines "\n" import_text)
file(WRITE "${WORK}/imports.def" "${import_text}\n")
run(${DLLTOOL} -m i386 -k -d ${WORK}/imports.def -l ${WORK}/plain.lib)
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
run(${LIB} /nologo /machine:x86 /out:QELTA.lib plain.lib decorated.lib ${alias_objects})
run(${CMAKE_COMMAND} -E copy QELTA.lib ${OUT})
