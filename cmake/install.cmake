# What `cmake --install` puts in place, and the .deb that CPack builds from it:
#   lib/libqelta.so.2.0.0.1 with its SONAME link libqelta.so.2 and the link libqelta.so
#   include/qelta.h (and the headers it includes)
#   lib/cmake/qelta/     find_package(qelta) giving the target qelta::qelta
#   lib/pkgconfig/qelta.pc
#   bin/qelta, bin/qelta-sim and share/man/man1/qelta.1 when the tools are built
include(CMakePackageConfigHelpers)

install(TARGETS qelta EXPORT qeltaTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
file(GLOB qelta_public_headers ${PROJECT_SOURCE_DIR}/include/*.h)
install(FILES ${qelta_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

set(qelta_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/qelta)
install(EXPORT qeltaTargets NAMESPACE qelta:: DESTINATION ${qelta_cmake_dir} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qeltaConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/qeltaConfig.cmake INSTALL_DESTINATION ${qelta_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qeltaConfigVersion.cmake VERSION ${PROJECT_VERSION}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qeltaConfig.cmake ${PROJECT_BINARY_DIR}/qeltaConfigVersion.cmake
        DESTINATION ${qelta_cmake_dir} COMPONENT development)

# pkg-config: the prefix is found from where qelta.pc lies, so that a prefix given to
# `cmake --install --prefix` (or a moved tree) works as well as the configured one.
set(qelta_pc_dir "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH qelta_pc_up "${qelta_pc_dir}" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" qelta_pc_up "${qelta_pc_up}")
set(qelta_pc_prefix "\${pcfiledir}/${qelta_pc_up}")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(qelta_pc_libdir "${CMAKE_INSTALL_LIBDIR}")
else()
  set(qelta_pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(qelta_pc_includedir "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(qelta_pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/qelta.pc.in ${PROJECT_BINARY_DIR}/qelta.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qelta.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

if(QELTA_BUILD_TOOLS)
  # The tools find the library next to them in any prefix.
  set_target_properties(qelta_tool qelta-sim PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS qelta_tool qelta-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/qelta.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  # The dissector for the trace's captures, where Wireshark looks for Lua plugins
  # (/usr/lib/<multiarch>/wireshark/plugins on Debian).
  install(FILES ${PROJECT_SOURCE_DIR}/tools/wireshark/qelta.lua DESTINATION ${CMAKE_INSTALL_LIBDIR}/wireshark/plugins
          COMPONENT tools)
endif()

# cpack -G DEB (in the build directory): one package with the library, the header, the CMake
# and pkg-config files and the tools.
set(CPACK_PACKAGE_NAME qelta)
set(CPACK_PACKAGE_VENDOR "qelta developers")
set(CPACK_PACKAGE_CONTACT "qelta developers <qelta@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "device-access library of the access-control system, with tools and simulators")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)
