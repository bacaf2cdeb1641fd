# The Debian package of the servers (`cpack -G DEB` in the build folder):
# sandbox-server and sandbox-backend with the modules they link and the
# backend's catalogue seed, under /usr; systemd units for both, run as the
# system user "sandbox" (made by the package's postinst, which also makes the
# token secret /etc/sandbox/secret, readable by that user only); sample config
# files in /etc/sandbox/. The game itself is not in it.
#
# The units and config files are the install component "server-system",
# left out of a plain `cmake --install` so that installing into a prefix never
# writes to /etc.
set(SANDBOX_PACKAGE_PREFIX "/usr")
set(SANDBOX_PACKAGE_BINDIR "${SANDBOX_PACKAGE_PREFIX}/${SANDBOX_INSTALL_BINDIR}")
set(SANDBOX_PACKAGE_DATADIR "${SANDBOX_PACKAGE_PREFIX}/${SANDBOX_INSTALL_DATADIR}")

set(_sandbox_packaging "${CMAKE_SOURCE_DIR}/packaging")
set(_sandbox_generated "${CMAKE_BINARY_DIR}/packaging")
foreach(unit sandbox-server.service sandbox-backend.service)
  configure_file("${_sandbox_packaging}/systemd/${unit}.in" "${_sandbox_generated}/${unit}" @ONLY)
  install(FILES "${_sandbox_generated}/${unit}" DESTINATION "lib/systemd/system"
          COMPONENT server-system EXCLUDE_FROM_ALL)
endforeach()
configure_file("${_sandbox_packaging}/etc/server.conf" "${_sandbox_generated}/server.conf" COPYONLY)
configure_file("${_sandbox_packaging}/etc/backend.conf" "${_sandbox_generated}/backend.conf" @ONLY)
install(FILES "${_sandbox_generated}/server.conf" "${_sandbox_generated}/backend.conf"
        DESTINATION "/etc/sandbox" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        COMPONENT server-system EXCLUDE_FROM_ALL)
# Debian keeps an operator's edits of these over upgrades.
file(WRITE "${_sandbox_generated}/conffiles" "/etc/sandbox/server.conf\n/etc/sandbox/backend.conf\n")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "sandbox-server")
set(CPACK_PACKAGE_VENDOR "Sandbox")
set(CPACK_PACKAGE_CONTACT "Sandbox developers <dev@sandbox.invalid>")
if(PROJECT_VERSION)
  set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
else()
  set(CPACK_PACKAGE_VERSION "0.1.0")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sandbox game servers: the room server (UDP) and the game backend (HTTP)")
set(CPACK_PACKAGING_INSTALL_PREFIX "${SANDBOX_PACKAGE_PREFIX}")
set(CPACK_COMPONENTS_ALL server server-system)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_PACKAGE_NAME "sandbox-server")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "games")
# The libraries' packages, found by dpkg-shlibdeps; our own modules are in the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${_sandbox_packaging}/debian/postinst;${_sandbox_packaging}/debian/prerm;${_sandbox_packaging}/debian/postrm;${_sandbox_generated}/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The package carries no debugging sections (the build tree keeps them).
set(CPACK_STRIP_FILES ON)
include(CPack)
