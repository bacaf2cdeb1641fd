# What `cmake --install` puts where. Installed programs find everything
# relative to their own file, so a prefix can be moved or copied whole:
#
#   <prefix>/bin/            the programs
#   <prefix>/lib/            the modules, when they are shared libraries
#                            (the programs' RUNPATH is $ORIGIN/../lib)
#   <prefix>/share/sandbox/  the assets (platform/core/ProgramPaths.h)
#
# The build tree has the same shape from each program's folder: the programs
# are in build/apps/<name>/ and build/apps/share/sandbox links to the source
# tree's assets, so no path of either tree is compiled into a program.
include(GNUInstallDirs)

set(SANDBOX_INSTALL_BINDIR "bin" CACHE STRING "Programs, relative to the install prefix")
set(SANDBOX_INSTALL_LIBDIR "lib" CACHE STRING "The modules' shared libraries, relative to the install prefix")
# Fixed: the programs look for their assets at ../share/sandbox from their folder.
set(SANDBOX_INSTALL_DATADIR "share/sandbox")

# Built programs keep absolute paths to the build tree's libraries; installed
# ones get the path from their own folder to the libraries instead.
file(RELATIVE_PATH _sandbox_bin_to_lib "/${SANDBOX_INSTALL_BINDIR}" "/${SANDBOX_INSTALL_LIBDIR}")
set(CMAKE_INSTALL_RPATH "$ORIGIN/${_sandbox_bin_to_lib}")
set(CMAKE_INSTALL_RPATH_USE_LINK_PATH OFF)

# The build tree's programs sit one folder below build/apps.
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/apps/share")
file(CREATE_LINK "${CMAKE_SOURCE_DIR}/assets" "${CMAKE_BINARY_DIR}/apps/share/sandbox" SYMBOLIC)

# The sandbox modules (shared libraries of this project) `target` links,
# directly or not, into the list `outVar`.
function(sandbox_shared_modules target outVar)
  set(pending "${target}")
  set(seen "")
  set(found "")
  while(pending)
    list(POP_FRONT pending current)
    if(NOT TARGET "${current}" OR "${current}" IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${current}")
    get_target_property(imported ${current} IMPORTED)
    get_target_property(type ${current} TYPE)
    if(imported OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND found "${current}")
    endif()
    get_target_property(deps ${current} LINK_LIBRARIES)
    if(deps)
      list(APPEND pending ${deps})
    endif()
  endwhile()
  set(${outVar} "${found}" PARENT_SCOPE)
endfunction()

# sandbox_install_program(TARGET COMPONENT NAME): installs the program and
# every shared module it needs into the install component NAME.
function(sandbox_install_program target)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION "${SANDBOX_INSTALL_BINDIR}" COMPONENT ${ARG_COMPONENT})
  sandbox_shared_modules(${target} modules)
  get_property(installed GLOBAL PROPERTY SANDBOX_INSTALLED_${ARG_COMPONENT})
  foreach(module IN LISTS modules)
    if(NOT module IN_LIST installed)
      install(TARGETS ${module} LIBRARY DESTINATION "${SANDBOX_INSTALL_LIBDIR}" COMPONENT ${ARG_COMPONENT})
      set_property(GLOBAL APPEND PROPERTY SANDBOX_INSTALLED_${ARG_COMPONENT} ${module})
    endif()
  endforeach()
endfunction()

# The game ships every asset; the servers need only the backend's catalogue seed.
function(sandbox_install_assets)
  install(DIRECTORY "${CMAKE_SOURCE_DIR}/assets/" DESTINATION "${SANDBOX_INSTALL_DATADIR}" COMPONENT game)
  install(FILES "${CMAKE_SOURCE_DIR}/assets/backend/seed.json" DESTINATION "${SANDBOX_INSTALL_DATADIR}/backend"
          COMPONENT server)
endfunction()
