# QELTA.dll from the library's objects (included from src/CMakeLists.txt on Windows).
#
# The export table comes from src/exports.list through a generated module-definition file;
# no symbol is exported by annotation (QELTA_BUILDING turns the header's dllimport off).
# An import library for MinGW callers is made by dlltool from a second definition file, and
# QELTA.lib for Microsoft toolchains by llvm-dlltool, lld-link and clang from two more (Debian's
# llvm, lld and clang packages).

target_compile_definitions(qelta_objects PUBLIC QELTA_BUILDING)
target_link_libraries(qelta_objects PUBLIC ws2_32 crypt32)

set(qelta_def ${CMAKE_CURRENT_BINARY_DIR}/QELTA.def)
set(qelta_import_def ${CMAKE_CURRENT_BINARY_DIR}/QELTA-import.def)
set(qelta_aliases ${CMAKE_CURRENT_BINARY_DIR}/QELTA-aliases.ld)
set(qelta_msvc_def ${CMAKE_CURRENT_BINARY_DIR}/QELTA-msvc.def)
set(qelta_msvc_decorated_def ${CMAKE_CURRENT_BINARY_DIR}/QELTA-msvc-decorated.def)
set(qelta_names_def ${CMAKE_CURRENT_BINARY_DIR}/QELTA-exports.def)
# The shared bodies of the placeholder classes' members (src/core/platform/win32/placeholders.cpp).
set(qelta_construct_symbol _ZN5qelta4core8platform18PlaceholderMembers9constructEv)
set(qelta_assign_symbol _ZN5qelta4core8platform18PlaceholderMembers6assignERKS2_)
# The generator reads qelta.h and the public headers it includes.
file(GLOB qelta_public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)
add_custom_command(
  OUTPUT ${qelta_def} ${qelta_import_def} ${qelta_aliases} ${qelta_msvc_def} ${qelta_msvc_decorated_def}
         ${qelta_names_def}
  COMMAND ${CMAKE_COMMAND} -DEXPORTS_LIST=${CMAKE_CURRENT_SOURCE_DIR}/exports.list
          -DHEADER=${PROJECT_SOURCE_DIR}/include/qelta.h -DDEF=${qelta_def} -DIMPORT_DEF=${qelta_import_def}
          -DALIASES=${qelta_aliases} -DMSVC_DEF=${qelta_msvc_def} -DMSVC_DECORATED_DEF=${qelta_msvc_decorated_def}
          -DNAMES_DEF=${qelta_names_def}
          -DDLL_NAME=QELTA.dll -DCONSTRUCT_SYMBOL=${qelta_construct_symbol}
          -DASSIGN_SYMBOL=${qelta_assign_symbol} -P ${PROJECT_SOURCE_DIR}/cmake/windows_def.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exports.list ${qelta_public_headers}
          ${PROJECT_SOURCE_DIR}/cmake/windows_def.cmake ${PROJECT_SOURCE_DIR}/cmake/exports.cmake
  COMMENT "Module-definition files of QELTA.dll from exports.list")
add_custom_target(qelta_def_files DEPENDS ${qelta_def} ${qelta_import_def} ${qelta_aliases} ${qelta_msvc_def}
                                          ${qelta_msvc_decorated_def} ${qelta_names_def})

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/core/platform/win32/version.rc.in
               ${CMAKE_CURRENT_BINARY_DIR}/version.rc @ONLY)

add_library(qelta SHARED $<TARGET_OBJECTS:qelta_objects> ${CMAKE_CURRENT_SOURCE_DIR}/core/platform/win32/dllmain.cpp
            ${CMAKE_CURRENT_BINARY_DIR}/version.rc)
add_dependencies(qelta qelta_def_files)
target_include_directories(qelta PUBLIC ${PROJECT_SOURCE_DIR}/include)
target_include_directories(qelta PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(qelta PRIVATE QELTA_BUILDING)
target_link_libraries(qelta PRIVATE qelta_codec OpenSSL::Crypto Threads::Threads ws2_32 crypt32)
# Windows Vista is the floor (CancelIoEx, GetTickCount64, inet_pton, and OpenSSL 3 need it): the
# header says 6.0, so that an older Windows refuses the DLL as made for a newer one instead of
# failing on a missing entry point.
target_link_options(qelta PRIVATE ${qelta_def} -Wl,--no-undefined -Wl,--major-os-version,6 -Wl,--minor-os-version,0
                    -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,0)
set_target_properties(qelta PROPERTIES OUTPUT_NAME QELTA PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".dll.a"
                      LINK_DEPENDS ${qelta_def})

# The import library that MinGW callers link: every symbol their compiler asks for (with its
# stdcall decoration) bound to the name the DLL exports.
set(qelta_import_lib ${CMAKE_CURRENT_BINARY_DIR}/libQELTA.a)
add_custom_command(
  OUTPUT ${qelta_import_lib}
  COMMAND ${CMAKE_DLLTOOL} -k -d ${qelta_import_def} -l ${qelta_import_lib}
  DEPENDS ${qelta_import_def}
  COMMENT "Import library libQELTA.a for MinGW callers")
add_custom_target(qelta_import_library ALL DEPENDS ${qelta_import_lib})

# QELTA.lib for hosts built with a Microsoft toolchain.
find_program(QELTA_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
find_program(QELTA_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
find_program(QELTA_LLVM_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
find_program(QELTA_LLVM_LIB NAMES llvm-lib llvm-lib-14 REQUIRED)
find_program(QELTA_CLANG NAMES clang clang-14 REQUIRED)
set(qelta_msvc_import_lib ${CMAKE_CURRENT_BINARY_DIR}/QELTA.lib)
add_custom_command(
  OUTPUT ${qelta_msvc_import_lib}
  COMMAND ${CMAKE_COMMAND} -DDLLTOOL=${QELTA_LLVM_DLLTOOL} -DLLD_LINK=${QELTA_LLD_LINK} -DAR=${QELTA_LLVM_AR}
          -DLIB=${QELTA_LLVM_LIB} -DCLANG=${QELTA_CLANG} -DDEF=${qelta_msvc_def} -DDECORATED_DEF=${qelta_msvc_decorated_def}
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/msvc-implib -DOUT=${qelta_msvc_import_lib}
          -P ${PROJECT_SOURCE_DIR}/cmake/windows_msvc_implib.cmake
  DEPENDS ${qelta_msvc_def} ${qelta_msvc_decorated_def} ${PROJECT_SOURCE_DIR}/cmake/windows_msvc_implib.cmake
  COMMENT "Import library QELTA.lib for Microsoft toolchains")
add_custom_target(qelta_msvc_import_library ALL DEPENDS ${qelta_msvc_import_lib})

add_library(qelta_import INTERFACE)
add_dependencies(qelta_import qelta_import_library qelta)
target_include_directories(qelta_import INTERFACE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(qelta_import INTERFACE ${qelta_import_lib})

# The objects as a static library, for the unit tests that reach internal functions; the
# process services start from a static object there.
add_library(qelta_internal STATIC $<TARGET_OBJECTS:qelta_objects>)
target_sources(qelta_internal INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/core/platform/win32/start.cpp)
target_include_directories(qelta_internal PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(qelta_internal PUBLIC qelta_codec OpenSSL::Crypto Threads::Threads ws2_32 crypt32)
target_compile_definitions(qelta_internal PUBLIC QELTA_BUILDING)
add_dependencies(qelta_internal qelta_def_files)
target_link_options(qelta_internal INTERFACE ${qelta_aliases})
