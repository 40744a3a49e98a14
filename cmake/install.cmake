# What `cmake --install` puts in place, and the Debian packages that `cpack -G DEB` builds from it,
# one CPack component each:
#   libqelta2      runtime      lib/libqelta.so.2.0.0.1 with its SONAME link libqelta.so.2
#   libqelta-dev   development  include/qelta.h (and the headers it includes), the link libqelta.so,
#                               lib/cmake/qelta/ (find_package(qelta): qelta::qelta), lib/pkgconfig/qelta.pc
#   qelta-tools    tools        bin/qelta, bin/qelta-sim, their man pages, the Python package
#                               (lib/python3/dist-packages/qelta), the Wireshark dissector
#                               (lib/<multiarch>/wireshark/plugins/qelta.lua)
#   qelta-gateway  gateway      bin/qelta-gateway, its man page, the example configuration
#                               etc/qelta/gateway.toml and the systemd unit qelta-gateway.service
# (under the prefix /usr, as in the packages: /etc/qelta and /lib/systemd/system).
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
  # The programs find the library next to them in any prefix.
  set_target_properties(qelta_tool qelta-sim qelta_gateway PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS qelta_tool qelta-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  # The dissector for the trace's captures, where Wireshark looks for Lua plugins: Debian's
  # Wireshark in /usr/lib/<multiarch>/wireshark/plugins, whatever directory the library takes.
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(qelta_wireshark_plugins lib/${CMAKE_LIBRARY_ARCHITECTURE}/wireshark/plugins)
  else()
    set(qelta_wireshark_plugins ${CMAKE_INSTALL_LIBDIR}/wireshark/plugins)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/tools/wireshark/qelta.lua DESTINATION ${qelta_wireshark_plugins} COMPONENT tools)
  install(TARGETS qelta_gateway RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gateway)
  # The Python package (ctypes over libqelta.so.2), where Debian's python3 looks.
  if(EXISTS ${PROJECT_SOURCE_DIR}/python/qelta)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/qelta DESTINATION lib/python3/dist-packages COMPONENT tools
            FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
  endif()

  # Man pages, compressed as Debian keeps them.
  set(qelta_man_pages "")
  foreach(page qelta.1:tools qelta-sim.1:tools qelta-gateway.1:gateway)
    string(REPLACE ":" ";" page "${page}")
    list(GET page 0 name)
    list(GET page 1 component)
    set(gz ${PROJECT_BINARY_DIR}/man/${name}.gz)
    add_custom_command(OUTPUT ${gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/docs/man/${name} > ${gz}
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${name} VERBATIM)
    list(APPEND qelta_man_pages ${gz})
    install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endforeach()
  add_custom_target(qelta_man_pages ALL DEPENDS ${qelta_man_pages})

  # The gateway's configuration and unit: /etc and /lib/systemd/system under the prefix /usr (the
  # packages), else under the prefix itself; decided when installing, since `cmake --install
  # --prefix` and CPack choose the prefix then.
  install(CODE "set(qelta_gateway_dist \"${PROJECT_SOURCE_DIR}/gateway/dist\")
set(qelta_gateway_bindir \"${CMAKE_INSTALL_BINDIR}\")
set(qelta_gateway_work \"${PROJECT_BINARY_DIR}/gateway-dist\")" COMPONENT gateway)
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_gateway.cmake COMPONENT gateway)
endif()

# ---- Debian packages: cpack -G DEB in a build directory ----
set(CPACK_PACKAGE_NAME qelta)
set(CPACK_PACKAGE_VENDOR "qelta developers")
set(CPACK_PACKAGE_CONTACT "qelta developers <qelta@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "device-access library of the access-control system")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The install runs with the prefix /usr and DESTDIR, so that /etc/qelta and /lib/systemd/system
# land in the package.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(QELTA_BUILD_TOOLS)
  list(APPEND CPACK_COMPONENTS_ALL tools gateway)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <package>_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds libqelta.so.2 in the build tree, where no package's shlibs file describes
# it: the programs' dependency on it is the one that libqelta2's shlibs file states
# (qelta_depends), the rest comes from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)
set(qelta_depends "libqelta2 (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Binaries are stripped; their debug information goes into the -dbgsym packages when the build
# has it, and is dropped when it has none.
string(TOUPPER "${CMAKE_BUILD_TYPE}" qelta_build_type)
if(qelta_build_type STREQUAL "DEBUG" OR qelta_build_type STREQUAL "RELWITHDEBINFO")
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
else()
  set(CPACK_STRIP_FILES ON)
endif()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libqelta2)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "device-access library of the access-control system
 libqelta talks to the system's door and elevator controllers, network control units, I/O and
 alarm units and card, fingerprint and finger-vein readers over serial lines, TCP and UDP.")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libqelta-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libqelta2 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "device-access library of the access-control system (development files)
 The header qelta.h, the CMake package (find_package(qelta), target qelta::qelta) and the
 pkg-config file of libqelta.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME qelta-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${qelta_depends}")
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "python3")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "commissioning tool and simulated devices of the access-control system
 qelta reads and sets clocks, polls events, manages cards, finds network units and sends raw
 frames; qelta-sim serves simulated devices of every family on TCP or a pseudo-terminal; the
 Python package qelta calls the library from Python.")

set(CPACK_DEBIAN_GATEWAY_PACKAGE_NAME qelta-gateway)
set(CPACK_DEBIAN_GATEWAY_PACKAGE_SECTION net)
set(CPACK_DEBIAN_GATEWAY_PACKAGE_DEPENDS "${qelta_depends}, adduser")
set(CPACK_DEBIAN_GATEWAY_PACKAGE_RECOMMENDS "mosquitto")
set(CPACK_DEBIAN_GATEWAY_DESCRIPTION "gateway that polls the access-control system's devices and publishes their events
 qelta-gateway polls a site's controllers and readers, keeps every event in a local store and
 hands the events on as JSON lines or to an MQTT broker. A systemd service under its own user.")
set(CPACK_DEBIAN_GATEWAY_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/cmake/deb/gateway/conffiles ${PROJECT_SOURCE_DIR}/cmake/deb/gateway/postinst
    ${PROJECT_SOURCE_DIR}/cmake/deb/gateway/prerm ${PROJECT_SOURCE_DIR}/cmake/deb/gateway/postrm)
include(CPack)
