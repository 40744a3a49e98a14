# The Windows release archive, made by CPack from the win32 build:
#   cmake --build --preset win32 --target package   ->  build/win32/qelta-<version>-win32.zip
# QELTA.dll, both import libraries, the export names, the headers, the docs (the guides and the
# rendered reference), LICENSE, CHANGELOG
# and README-windows.txt, under one top-level folder.
# As a target, so that CPack strips it; its MinGW import library goes out as libQELTA.a below.
install(TARGETS qelta RUNTIME DESTINATION bin COMPONENT windows
        ARCHIVE DESTINATION lib COMPONENT windows_unused EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_BINARY_DIR}/src/QELTA.lib ${PROJECT_BINARY_DIR}/src/libQELTA.a DESTINATION lib COMPONENT windows)
install(FILES ${PROJECT_BINARY_DIR}/src/QELTA-exports.def DESTINATION lib RENAME QELTA.def COMPONENT windows)
file(GLOB qelta_public_headers ${PROJECT_SOURCE_DIR}/include/*.h)
install(FILES ${qelta_public_headers} DESTINATION include COMPONENT windows)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs COMPONENT windows
        FILES_MATCHING PATTERN "*.md" PATTERN man EXCLUDE)
# The rendered reference, made by the win32 build itself so that the archive always carries it.
if(TARGET docs)
  add_custom_target(qelta_reference ALL)
  add_dependencies(qelta_reference docs)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/docs/html/ DESTINATION docs/reference COMPONENT windows)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/README-windows.txt.in ${PROJECT_BINARY_DIR}/README-windows.txt @ONLY
               NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_BINARY_DIR}/README-windows.txt
        DESTINATION . COMPONENT windows)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME qelta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME qelta-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The DLL goes out without its debug information.
set(CPACK_STRIP_FILES ON)
include(CPack)
