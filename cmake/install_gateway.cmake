# Installs the gateway's example configuration and its systemd unit (install(SCRIPT), with
# qelta_gateway_dist, qelta_gateway_bindir and qelta_gateway_work set before it). Under the
# prefix /usr they go where the system looks for them, /etc/qelta and /lib/systemd/system; under
# any other prefix into etc/qelta and lib/systemd/system below it. DESTDIR applies as usual.
# "@NAME@" below is text to replace, not a variable reference.
cmake_policy(PUSH)
cmake_policy(SET CMP0053 NEW)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(etc_dir /etc/qelta)
  set(unit_dir /lib/systemd/system)
else()
  set(etc_dir ${CMAKE_INSTALL_PREFIX}/etc/qelta)
  set(unit_dir ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
endif()
if(IS_ABSOLUTE "${qelta_gateway_bindir}")
  set(QELTA_GATEWAY_BIN ${qelta_gateway_bindir}/qelta-gateway)
else()
  set(QELTA_GATEWAY_BIN ${CMAKE_INSTALL_PREFIX}/${qelta_gateway_bindir}/qelta-gateway)
endif()
set(QELTA_GATEWAY_CONFIG ${etc_dir}/gateway.toml)
file(READ ${qelta_gateway_dist}/qelta-gateway.service.in unit)
string(REPLACE "@QELTA_GATEWAY_BIN@" "${QELTA_GATEWAY_BIN}" unit "${unit}")
string(REPLACE "@QELTA_GATEWAY_CONFIG@" "${QELTA_GATEWAY_CONFIG}" unit "${unit}")
# A folder of this install's own: an install under another prefix (CPack's, a test's) may run at
# the same time and writes another unit.
string(MD5 install_key "${CMAKE_INSTALL_PREFIX}|$ENV{DESTDIR}")
set(qelta_gateway_work ${qelta_gateway_work}/${install_key})
file(MAKE_DIRECTORY ${qelta_gateway_work})
file(WRITE ${qelta_gateway_work}/qelta-gateway.service "${unit}")
file(INSTALL ${qelta_gateway_dist}/gateway.toml DESTINATION ${etc_dir} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
     WORLD_READ)
file(INSTALL ${qelta_gateway_work}/qelta-gateway.service DESTINATION ${unit_dir}
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
cmake_policy(POP)
