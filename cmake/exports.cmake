# Reads src/exports.list, the one list of exported names, and produces what the Linux linker
# needs: a version script that exports exactly the listed symbols, and one --defsym per alias so
# that every alias is a symbol of its own bound to its entry point.
#
# qelta_read_exports(<list file> <out map file> <out var: linker flags>)
#
# qelta_export_fields(<line> <out entry> <out form> <out aliases>) splits one line of the list;
# the entry is empty for a blank or comment line. The Windows module-definition file
# (windows_def.cmake) and the export-table test read the list with it too.

function(qelta_export_fields line entry_var form_var aliases_var)
  string(REGEX REPLACE "#.*$" "" line "${line}")
  string(STRIP "${line}" line)
  set(entry "")
  set(form "")
  set(aliases "")
  if(NOT line STREQUAL "")
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(LENGTH fields count)
    if(count LESS 2)
      message(FATAL_ERROR "exports.list: '${line}' needs an entry and a Windows form")
    endif()
    list(GET fields 0 entry)
    list(GET fields 1 form)
    if(count GREATER 2)
      list(SUBLIST fields 2 -1 aliases)
    endif()
  endif()
  set(${entry_var} "${entry}" PARENT_SCOPE)
  set(${form_var} "${form}" PARENT_SCOPE)
  set(${aliases_var} "${aliases}" PARENT_SCOPE)
endfunction()

function(qelta_read_exports list_file map_file flags_var)
  file(STRINGS "${list_file}" lines)
  set(symbols "")
  set(flags "")
  foreach(line IN LISTS lines)
    qelta_export_fields("${line}" entry form aliases)
    if(entry STREQUAL "")
      continue()
    endif()
    list(APPEND symbols "${entry}")
    foreach(alias IN LISTS aliases)
      list(APPEND symbols "${alias}")
      list(APPEND flags "-Wl,--defsym,${alias}=${entry}")
    endforeach()
  endforeach()
  list(JOIN symbols ";\n    " body)
  file(WRITE "${map_file}" "{\n  global:\n    ${body};\n  local: *;\n};\n")
  set(${flags_var} "${flags}" PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list_file}")
endfunction()
