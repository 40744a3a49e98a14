# Writes the two module-definition files of QELTA.dll from src/exports.list and the public header.
#
#   cmake -DEXPORTS_LIST=... -DHEADER=... -DDEF=... -DIMPORT_DEF=... -DDLL_NAME=QELTA.dll
#         -DCONSTRUCT_SYMBOL=... -DASSIGN_SYMBOL=... [-DALIASES=...]
#         [-DMSVC_DEF=... -DMSVC_DECORATED_DEF=...] [-DNAMES_DEF=...] -P windows_def.cmake
#
# DEF is what the linker builds the DLL from. Every export is mapped explicitly onto the
# compiler's symbol of its entry point (a stdcall C function is "name@N" there, N = 4 x its
# argument count):
#   plain        name=name@N
#   _name@N      _name@N=name@N
#   typed        <type-encoded name>=name@N (or the C++ symbol of an overload)
#   typed-cdecl  <type-encoded name>=name
#   data         <type-encoded name>=name DATA
# and every alias of a row is one more name for the same symbol, so that it shares its address.
# Nothing is left to the linker's own decoration rules (no --kill-at, which would strip the
# decorated names).
#
# ALIASES, when given, is a linker script that binds each alias to its entry in programs that
# link the objects statically (the unit tests).
#
# IMPORT_DEF is for dlltool: an import library that MinGW callers of the public header link,
# each symbol a caller's compiler asks for mapped onto the name the DLL exports.
#
# MSVC_DEF and MSVC_DECORATED_DEF make QELTA.lib, the import library of Microsoft toolchains
# (windows_msvc_implib.cmake): MSVC_DEF for llvm-dlltool -k, every stdcall function as "name@N"
# (its symbol "_name@N" imports "name") and every type-encoded name as it is; MSVC_DECORATED_DEF
# for lld-link, the decorated "_name@N" exports, each of which imports itself. The header
# declares the type-encoded functions and the placeholder functions and variables with C
# linkage, so MSVC_DEF also binds each C symbol ("_kacGetProtocol@12", "_fnQELTA", "_nQELTA") to
# the type-encoded import as a weak alias.
#
# NAMES_DEF lists the DLL's export names alone (DATA marked), for the Windows archive: what a
# host's own tools read to make an import library or to look names up.
#
# The type-encoded names follow the Microsoft scheme for 32-bit code: "?name@@Y" + calling
# convention (G stdcall, A cdecl) + result + arguments + "@Z" ("XZ" without arguments), with the
# back-references 0..9 for repeated arguments of more than one letter.

cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/exports.cmake)

foreach(var EXPORTS_LIST HEADER DEF IMPORT_DEF DLL_NAME CONSTRUCT_SYMBOL ASSIGN_SYMBOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "windows_def.cmake: ${var} is not set")
  endif()
endforeach()

# ---- Types -------------------------------------------------------------------------------------

# The Microsoft letter of a builtin type given by its C spelling (typedefs of <stdint.h>
# resolved as the 32-bit Windows compilers resolve them).
function(ms_builtin spelling out)
  set(map
    "void=X" "char=D" "signed char=C" "unsigned char=E" "short=F" "short int=F" "unsigned short=G"
    "unsigned short int=G" "int=H" "signed=H" "signed int=H" "unsigned=I" "unsigned int=I"
    "long=J" "long int=J" "unsigned long=K" "unsigned long int=K" "bool=_N" "float=M" "double=N"
    "int8_t=C" "uint8_t=E" "int16_t=F" "uint16_t=G" "int32_t=H" "uint32_t=I")
  foreach(pair IN LISTS map)
    string(REPLACE "=" ";" kv "${pair}")
    list(GET kv 0 k)
    list(GET kv 1 v)
    if(spelling STREQUAL k)
      set(${out} "${v}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  # Not a builtin (a record type): only its size matters to an export with a C name, and a
  # type-encoded name refuses it below.
  set(${out} "<${spelling}>" PARENT_SCOPE)
endfunction()

# One C parameter ("const unsigned char* data", "void*", "int") as its Microsoft encoding.
function(ms_param param out)
  string(REPLACE "*" " * " param "${param}")
  string(REGEX REPLACE "[ \t\n]+" ";" tokens "${param}")
  list(FILTER tokens EXCLUDE REGEX "^$")
  # The parameter's name, if it has one, is the last word after the type.
  set(keywords void char short int long signed unsigned bool float double const
               int8_t uint8_t int16_t uint16_t int32_t uint32_t)
  list(LENGTH tokens n)
  if(n GREATER 1)
    list(GET tokens -1 last)
    if(NOT last STREQUAL "*" AND NOT last IN_LIST keywords)
      list(REMOVE_AT tokens -1)
    endif()
  endif()
  # Base type words and their const; then each "*" wraps, with a const after it for the pointer.
  set(base "")
  set(base_const FALSE)
  set(stars 0)
  foreach(t IN LISTS tokens)
    if(t STREQUAL "*")
      math(EXPR stars "${stars} + 1")
    elseif(t STREQUAL "const")
      if(stars EQUAL 0)
        set(base_const TRUE)
      endif()
    else()
      list(APPEND base "${t}")
    endif()
  endforeach()
  list(JOIN base " " base)
  ms_builtin("${base}" code)
  if(stars GREATER 0)
    if(base_const)
      set(code "PB${code}")
    else()
      set(code "PA${code}")
    endif()
    math(EXPR more "${stars} - 1")
    foreach(i RANGE 1 ${more})
      if(more GREATER 0)
        set(code "PA${code}")
      endif()
    endforeach()
  endif()
  set(${out} "${code}" PARENT_SCOPE)
endfunction()

# Argument encodings with the back-references: a repeated argument of more than one letter is
# written as its index among the first ten such arguments.
function(ms_arguments codes out)
  set(seen "")
  set(text "")
  foreach(c IN LISTS codes)
    string(LENGTH "${c}" len)
    list(FIND seen "${c}" index)
    if(len GREATER 1 AND index GREATER -1)
      string(APPEND text "${index}")
    else()
      string(APPEND text "${c}")
      list(LENGTH seen count)
      if(len GREATER 1 AND count LESS 10)
        list(APPEND seen "${c}")
      endif()
    endif()
  endforeach()
  if(text STREQUAL "" OR text STREQUAL "X")
    set(text "X")
  else()
    string(APPEND text "@")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# ---- The Itanium encoding of a C++ entry of the list ---------------------------------------------

set(itanium_letters "v=X" "c=D" "a=C" "h=E" "s=F" "t=G" "i=H" "j=I" "l=J" "m=K" "b=_N" "f=M" "d=N")

# Reads one type from the front of `text` (variable names given); appends composite types to
# the substitution list, as the Itanium scheme numbers them. Result: the Microsoft encoding.
function(itanium_type text_var subs_var out)
  set(text "${${text_var}}")
  set(subs "${${subs_var}}")
  string(SUBSTRING "${text}" 0 1 head)
  string(SUBSTRING "${text}" 1 -1 rest)
  if(head STREQUAL "P" OR head STREQUAL "K")
    itanium_type(rest subs inner)
    if(head STREQUAL "K")
      # Only as a pointee: the Microsoft scheme puts the const into the pointer's letter.
      set(code "K:${inner}")
    elseif(inner MATCHES "^K:(.*)$")
      set(code "PB${CMAKE_MATCH_1}")
    else()
      set(code "PA${inner}")
    endif()
    list(APPEND subs "${code}")
  elseif(head STREQUAL "S")
    string(REGEX MATCH "^([0-9A-Z]*)_" m "${rest}")
    if(m STREQUAL "")
      message(FATAL_ERROR "windows_def.cmake: cannot read the substitution in '${text}'")
    endif()
    set(digits "${CMAKE_MATCH_1}")
    if(digits STREQUAL "")
      set(index 0)
    elseif(digits MATCHES "^[0-9]$")
      math(EXPR index "${digits} + 1")
    else()
      message(FATAL_ERROR "windows_def.cmake: substitution '${digits}' beyond 10 in '${text}'")
    endif()
    list(GET subs ${index} code)
    string(LENGTH "${m}" len)
    string(SUBSTRING "${rest}" ${len} -1 rest)
  else()
    set(code "")
    foreach(pair IN LISTS itanium_letters)
      string(REPLACE "=" ";" kv "${pair}")
      list(GET kv 0 k)
      list(GET kv 1 v)
      if(head STREQUAL k)
        set(code "${v}")
      endif()
    endforeach()
    if(code STREQUAL "")
      message(FATAL_ERROR "windows_def.cmake: no Microsoft encoding for '${head}' in '${text}'")
    endif()
  endif()
  set(${text_var} "${rest}" PARENT_SCOPE)
  set(${subs_var} "${subs}" PARENT_SCOPE)
  set(${out} "${code}" PARENT_SCOPE)
endfunction()

# "_Z19ksTKBPollingCommandPviiPhPiS1_j" -> name and the Microsoft encodings of its arguments.
function(itanium_function symbol name_out codes_out)
  if(NOT symbol MATCHES "^_Z([0-9]+)(.*)$")
    message(FATAL_ERROR "windows_def.cmake: '${symbol}' is not a C++ function symbol")
  endif()
  set(len "${CMAKE_MATCH_1}")
  set(tail "${CMAKE_MATCH_2}")
  string(SUBSTRING "${tail}" 0 ${len} name)
  string(SUBSTRING "${tail}" ${len} -1 rest)
  set(subs "")
  set(codes "")
  while(NOT rest STREQUAL "")
    itanium_type(rest subs code)
    list(APPEND codes "${code}")
  endwhile()
  set(${name_out} "${name}" PARENT_SCOPE)
  set(${codes_out} "${codes}" PARENT_SCOPE)
endfunction()

# ---- The header's declarations ---------------------------------------------------------------

file(READ "${HEADER}" header)
# The public headers it includes by name (qelta_compat.h) declare exports too.
get_filename_component(header_dir "${HEADER}" DIRECTORY)
string(REGEX MATCHALL "#include \"[A-Za-z0-9_]+\\.h\"" included "${header}")
foreach(line IN LISTS included)
  string(REGEX REPLACE "#include \"([A-Za-z0-9_]+\\.h)\"" "\\1" name "${line}")
  if(EXISTS "${header_dir}/${name}")
    file(READ "${header_dir}/${name}" more)
    string(APPEND header "\n${more}")
  endif()
endforeach()
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " header "${header}")
string(REGEX REPLACE "//[^\n]*" " " header "${header}")

# The parameter lists of every declaration of `name` in the header (a ';'-free text each,
# parameters separated by '|').
function(declarations name out)
  set(found "")
  string(REGEX MATCHALL "[ \t\n\\*]${name}[ \t\n]*\\([^)]*\\)" decls "${header}")
  foreach(d IN LISTS decls)
    string(REGEX REPLACE "^.*\\(([^)]*)\\)$" "\\1" params "${d}")
    string(REGEX REPLACE "[ \t\n]+" " " params "${params}")
    string(STRIP "${params}" params)
    string(REPLACE "," "|" params "${params}")
    list(APPEND found "${params}")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The one C declaration of `name`: its argument count and Microsoft argument encodings.
function(c_function name count_out codes_out)
  declarations(${name} decls)
  list(LENGTH decls n)
  if(n EQUAL 0)
    message(FATAL_ERROR "windows_def.cmake: ${name} is not declared in ${HEADER}")
  endif()
  # A C++ overload of the same name may follow the C declaration; the C one comes first.
  list(GET decls 0 params)
  set(codes "")
  set(count 0)
  if(NOT params STREQUAL "" AND NOT params STREQUAL "void")
    string(REPLACE "|" ";" plist "${params}")
    foreach(p IN LISTS plist)
      ms_param("${p}" code)
      list(APPEND codes "${code}")
      math(EXPR count "${count} + 1")
    endforeach()
  endif()
  set(${count_out} ${count} PARENT_SCOPE)
  set(${codes_out} "${codes}" PARENT_SCOPE)
endfunction()

function(ms_function_name name convention codes out)
  if(codes MATCHES "<([^>]*)>")
    message(FATAL_ERROR "windows_def.cmake: ${name}: no Microsoft encoding for the type '${CMAKE_MATCH_1}'")
  endif()
  ms_arguments("${codes}" args)
  set(${out} "?${name}@@Y${convention}H${args}Z" PARENT_SCOPE)
endfunction()

# ---- The list ------------------------------------------------------------------------------------

file(STRINGS "${EXPORTS_LIST}" lines)
set(def_lines "")
set(imp_lines "")
set(alias_lines "")
set(exported "")

macro(export_line text)
  list(APPEND def_lines "  ${text}")
  string(REGEX REPLACE "=[^ ]+" "" name_line "${text}")
  list(APPEND name_lines "  ${name_line}")
endmacro()
set(name_lines "")
macro(import_line text)
  list(APPEND imp_lines "  ${text}")
endmacro()
set(msvc_lines "")
set(msvc_decorated_lines "")
macro(msvc_line text)
  list(APPEND msvc_lines "  ${text}")
endmacro()

foreach(line IN LISTS lines)
  qelta_export_fields("${line}" entry form aliases)
  if(entry STREQUAL "")
    continue()
  endif()

  if(entry MATCHES "^_ZN([0-9]+)([A-Za-z0-9_]+)(C1Ev|C2Ev|aSERKS_)$")
    # Placeholder class members: the Microsoft names of the default constructor and the copy
    # assignment, each bound to one shared body that returns the object's own address as a
    # Microsoft caller expects (a MinGW constructor returns nothing).
    string(SUBSTRING "${CMAKE_MATCH_2}" 0 ${CMAKE_MATCH_1} class)
    if(CMAKE_MATCH_3 STREQUAL "aSERKS_")
      set(ms "??4${class}@@QAEAAV0@ABV0@@Z")
      set(symbol "${ASSIGN_SYMBOL}")
    else()
      set(ms "??0${class}@@QAE@XZ")
      set(symbol "${CONSTRUCT_SYMBOL}")
    endif()
    if(NOT ms IN_LIST exported)
      export_line("${ms}=${symbol}")
      msvc_line("${ms}")
      list(APPEND exported "${ms}")
    endif()
    import_line("${entry} == ${ms}")
    continue()
  endif()

  if(entry MATCHES "^_Z")
    # A C++ overload: its arguments come from its own symbol.
    if(NOT form STREQUAL "typed")
      message(FATAL_ERROR "windows_def.cmake: C++ entry ${entry} must be 'typed'")
    endif()
    itanium_function("${entry}" name codes)
    list(LENGTH codes n)
    math(EXPR bytes "4 * ${n}")
    ms_function_name("${name}" G "${codes}" ms)
    export_line("${ms}=${entry}@${bytes}")
    msvc_line("${ms}")
    list(APPEND exported "${ms}")
    import_line("${entry}@${bytes} == ${ms}")
    continue()
  endif()

  if(form STREQUAL "typed" AND entry MATCHES "^n[A-Z]")
    # Placeholder variables: the data names are spelt with the variable's type (int: H).
    set(ms "?${entry}@@3HA")
    export_line("${ms}=${entry} DATA")
    msvc_line("${ms} DATA")
    msvc_line("${entry} == ${ms}")
    list(APPEND exported "${ms}")
    import_line("${entry} DATA == ${ms}")
    continue()
  endif()

  c_function(${entry} n codes)
  math(EXPR bytes "4 * ${n}")
  if(form STREQUAL "typed-cdecl")
    ms_function_name("${entry}" A "${codes}" ms)
    export_line("${ms}=${entry}")
    msvc_line("${ms}")
    msvc_line("${entry} == ${ms}")
    import_line("${entry} == ${ms}")
  elseif(form STREQUAL "typed")
    ms_function_name("${entry}" G "${codes}" ms)
    export_line("${ms}=${entry}@${bytes}")
    msvc_line("${ms}")
    msvc_line("${entry}@${bytes} == ${ms}")
    import_line("${entry}@${bytes} == ${ms}")
  elseif(form STREQUAL "plain")
    set(ms "${entry}")
    export_line("${entry}=${entry}@${bytes}")
    msvc_line("${entry}@${bytes}")
    import_line("${entry}@${bytes} == ${entry}")
  elseif(form MATCHES "^_([A-Za-z0-9_]+)@([0-9]+)$")
    if(NOT CMAKE_MATCH_1 STREQUAL entry OR NOT CMAKE_MATCH_2 EQUAL bytes)
      message(FATAL_ERROR "windows_def.cmake: ${form} does not match ${entry} with ${n} arguments")
    endif()
    set(ms "${form}")
    export_line("${form}=${entry}@${bytes}")
    list(APPEND msvc_decorated_lines "  ${form}")
    import_line("${entry}@${bytes} == ${form}")
  else()
    message(FATAL_ERROR "windows_def.cmake: unknown Windows form '${form}' of ${entry}")
  endif()
  list(APPEND exported "${ms}")

  foreach(alias IN LISTS aliases)
    # An alias keeps the entry's form, except where the header gives the alias a declaration of
    # its own with other argument types: then it carries that declaration's type-encoded name.
    c_function(${alias} an acodes)
    if(NOT an EQUAL n)
      message(FATAL_ERROR "windows_def.cmake: alias ${alias} has ${an} arguments, ${entry} ${n}")
    endif()
    if(form STREQUAL "plain" AND NOT acodes STREQUAL codes)
      ms_function_name("${alias}" G "${acodes}" ams)
      msvc_line("${ams}")
      msvc_line("${alias}@${bytes} == ${ams}")
    elseif(form STREQUAL "plain")
      set(ams "${alias}")
      msvc_line("${alias}@${bytes}")
    else()
      message(FATAL_ERROR "windows_def.cmake: aliases of a '${form}' entry are not supported")
    endif()
    export_line("${ams}=${entry}@${bytes}")
    string(APPEND alias_lines "\"_${alias}@${bytes}\" = \"_${entry}@${bytes}\";\n")
    list(APPEND exported "${ams}")
    import_line("${alias}@${bytes} == ${ams}")
  endforeach()
endforeach()

set(alias_text "/* The aliases as symbols of their own, for programs linked with the objects. */\n${alias_lines}")
list(JOIN def_lines "\n" def_body)
list(JOIN imp_lines "\n" imp_body)
set(def_text "LIBRARY ${DLL_NAME}\nEXPORTS\n${def_body}\n")
set(imp_text "LIBRARY ${DLL_NAME}\nEXPORTS\n${imp_body}\n")
list(JOIN msvc_lines "\n" msvc_body)
list(JOIN msvc_decorated_lines "\n" msvc_decorated_body)
set(msvc_text "LIBRARY ${DLL_NAME}\nEXPORTS\n${msvc_body}\n")
set(msvc_decorated_text "LIBRARY ${DLL_NAME}\nEXPORTS\n${msvc_decorated_body}\n")
list(JOIN name_lines "\n" names_body)
set(names_text "LIBRARY ${DLL_NAME}\nEXPORTS\n${names_body}\n")
# Rewritten only when the text changes, so that an unchanged list does not relink.
set(pairs "DEF:def_text" "IMPORT_DEF:imp_text")
if(DEFINED ALIASES)
  list(APPEND pairs "ALIASES:alias_text")
endif()
if(DEFINED NAMES_DEF)
  list(APPEND pairs "NAMES_DEF:names_text")
endif()
if(DEFINED MSVC_DEF)
  list(APPEND pairs "MSVC_DEF:msvc_text" "MSVC_DECORATED_DEF:msvc_decorated_text")
endif()
foreach(pair IN LISTS pairs)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 path_var)
  list(GET pair 1 text_var)
  set(old "")
  if(EXISTS "${${path_var}}")
    file(READ "${${path_var}}" old)
  endif()
  if(NOT old STREQUAL "${${text_var}}")
    file(WRITE "${${path_var}}" "${${text_var}}")
  endif()
endforeach()
