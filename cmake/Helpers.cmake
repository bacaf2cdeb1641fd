# Adds every direct child folder of DIR that has a CMakeLists.txt, so a new
# module or test folder needs no edit elsewhere.
function(sandbox_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# sandbox_module(NAME SOURCES_DIR [LIBS ...]): a library of every .cpp in the
# current folder, its public headers found as "<facility>/<Header>.h" under src/.
function(sandbox_module name)
  cmake_parse_arguments(ARG "" "" "LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${name} ${sources})
  # Game modules live in src/<module>, platform facilities in src/platform/<facility>;
  # both are included as "<folder>/<Header>.h".
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  sandbox_same_objects_static_or_shared(${name})
  string(REGEX REPLACE "^platform_" "platform::" namespace "${name}")
  sandbox_module_registration(${name} "${namespace}")
endfunction()

# A shared library's sources are compiled without CMake's <name>_EXPORTS
# define (nothing reads it), so a static and a shared build compile every
# source alike and the compiler cache serves the second from the first.
function(sandbox_same_objects_static_or_shared name)
  set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
endfunction()

# A module whose folder has a Registration.cpp defines <namespace>::RegisterTypes,
# which registers each type its folder declares with SANDBOX_COMPONENT,
# SANDBOX_COMPONENT_BASE, SANDBOX_DATA_ASSET or SANDBOX_RECORD; the configure
# fails when one of them is not called there. Programs call every linked
# module's function through sandbox_register_modules.
function(sandbox_module_registration name namespace)
  target_compile_definitions(${name} PRIVATE SANDBOX_MODULE_SOURCE)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(types "")
  foreach(file IN LISTS sources)
    file(STRINGS "${file}" lines REGEX "^SANDBOX_(COMPONENT|COMPONENT_BASE|DATA_ASSET|RECORD)\\(")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^SANDBOX_[A-Z_]+\\(([A-Za-z0-9_]+).*$" "\\1" type "${line}")
      list(APPEND types "${type}")
    endforeach()
  endforeach()
  set(registration "${CMAKE_CURRENT_SOURCE_DIR}/Registration.cpp")
  if(NOT EXISTS "${registration}")
    if(types)
      message(FATAL_ERROR "${name} declares types (${types}) but has no Registration.cpp to register them")
    endif()
    return()
  endif()
  file(READ "${registration}" text)
  foreach(type IN LISTS types)
    string(FIND "${text}" "SandboxRegister_${type}();" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${registration}: RegisterTypes does not call SandboxRegister_${type}() "
                          "(the type is declared in ${name}'s sources)")
    endif()
  endforeach()
  set_target_properties(${name} PROPERTIES SANDBOX_REGISTER_FUNCTION "${namespace}::RegisterTypes")
endfunction()

# The sandbox modules `lib` links, directly or not, lowest first, into `out`.
function(sandbox_linked_modules lib seenVar outVar)
  set(seen ${${seenVar}})
  set(out ${${outVar}})
  if(NOT TARGET "${lib}" OR "${lib}" IN_LIST seen)
    return()
  endif()
  list(APPEND seen "${lib}")
  get_target_property(type ${lib} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(deps ${lib} LINK_LIBRARIES)
    if(deps)
      foreach(dep IN LISTS deps)
        sandbox_linked_modules("${dep}" seen out)
      endforeach()
    endif()
    get_target_property(function ${lib} SANDBOX_REGISTER_FUNCTION)
    if(function)
      list(APPEND out "${function}")
    endif()
  endif()
  set(${seenVar} ${seen} PARENT_SCOPE)
  set(${outVar} ${out} PARENT_SCOPE)
endfunction()

# sandbox_register_modules(TARGET [EXPLICIT]): gives a program its one list of
# module registrations, SandboxRegisterModules() (declared in
# platform/engine/Modules.h), calling each linked module's RegisterTypes, lower
# modules first. A program that calls it first thing in main says EXPLICIT;
# otherwise (tests, benchmarks, tools) the generated source of the program
# itself calls it at start-up.
function(sandbox_register_modules target)
  cmake_parse_arguments(ARG "EXPLICIT" "" "" ${ARGN})
  set(seen "")
  set(functions "")
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(libs)
    foreach(lib IN LISTS libs)
      sandbox_linked_modules("${lib}" seen functions)
    endforeach()
  endif()
  set(declarations "")
  set(calls "")
  foreach(function IN LISTS functions)
    string(REGEX REPLACE "::RegisterTypes$" "" namespace "${function}")
    string(APPEND declarations "namespace ${namespace} {\nvoid RegisterTypes();\n}\n")
    string(APPEND calls "  ${function}();\n")
  endforeach()
  set(startup "")
  if(NOT ARG_EXPLICIT)
    string(APPEND startup "\nnamespace {\n[[maybe_unused]] const bool registered = (SandboxRegisterModules(), true);\n}\n")
  endif()
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}_modules.cpp")
  file(GENERATE OUTPUT "${output}" CONTENT
"// Generated by sandbox_register_modules (cmake/Helpers.cmake) for ${target}.
#include \"platform/engine/Modules.h\"

${declarations}
void SandboxRegisterModules() {
${calls}}
${startup}")
  target_sources(${target} PRIVATE "${output}")
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/src")
endfunction()

# sandbox_test(NAME LIBS ...): one GoogleTest program of every .cpp in the
# current folder, registered with CTest test by test.
function(sandbox_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    message(STATUS "${name}: no sources yet, skipped")
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    SANDBOX_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets"
    SANDBOX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  sandbox_register_modules(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# sandbox_bench(NAME LIBS ...): a benchmark program bench_NAME of every .cpp here.
function(sandbox_bench name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    message(STATUS "bench_${name}: no sources yet, skipped")
    return()
  endif()
  add_executable(bench_${name} ${sources})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS})
  target_include_directories(bench_${name} PRIVATE "${CMAKE_SOURCE_DIR}/bench")
  target_compile_definitions(bench_${name} PRIVATE SANDBOX_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
  sandbox_register_modules(bench_${name})
endfunction()

# sandbox_game_module(NAME [DEPENDS folder...] [LIBS ...] [PRIVATE_LIBS ...]): the
# library game_<folder> of every .cpp in the current game folder. DEPENDS names
# the game folders it builds on, each of which must come before it in
# SANDBOX_GAME_ORDER; LIBS are the platform and outside libraries it uses.
# sandbox_check_game_layers() checks, once every folder is added, that no
# source includes a header of a game folder outside its dependency closure.
function(sandbox_game_module name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS;PRIVATE_LIBS" ${ARGN})
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  if(NOT name STREQUAL "game_${folder}")
    message(FATAL_ERROR "the library of src/${folder} is named game_${folder}, not ${name}")
  endif()
  list(FIND SANDBOX_GAME_ORDER "${folder}" rank)
  if(rank EQUAL -1)
    message(FATAL_ERROR "src/${folder} is not in SANDBOX_GAME_ORDER (the top CMakeLists.txt): "
                        "put it after the folders it depends on")
  endif()
  set(depLibs "")
  foreach(dep IN LISTS ARG_DEPENDS)
    list(FIND SANDBOX_GAME_ORDER "${dep}" depRank)
    if(depRank EQUAL -1 OR NOT depRank LESS rank)
      message(FATAL_ERROR "src/${folder} may depend only on game folders before it in SANDBOX_GAME_ORDER, "
                          "not on ${dep}")
    endif()
    list(APPEND depLibs game_${dep})
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${name} ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${depLibs} ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  sandbox_same_objects_static_or_shared(${name})
  sandbox_module_registration(${name} "${folder}")
  set_property(GLOBAL PROPERTY SANDBOX_GAME_DEPENDS_${folder} ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY SANDBOX_GAME_FOLDERS ${folder})
endfunction()

# The folders `folder` builds on, directly or through others, itself included.
function(sandbox_game_closure folder out)
  set(closure "${folder}")
  set(pending "${folder}")
  while(pending)
    list(POP_FRONT pending current)
    get_property(deps GLOBAL PROPERTY SANDBOX_GAME_DEPENDS_${current})
    foreach(dep IN LISTS deps)
      if(NOT dep IN_LIST closure)
        list(APPEND closure "${dep}")
        list(APPEND pending "${dep}")
      endif()
    endforeach()
  endwhile()
  set(${out} "${closure}" PARENT_SCOPE)
endfunction()

# Fails the configure when a game source or header includes "<folder>/..." of a
# game folder that its own folder does not build on: an include against the
# declared order would tie a lower layer to a higher one. Platform headers
# ("platform/...") and outside headers are not game folders and pass.
function(sandbox_check_game_layers)
  get_property(folders GLOBAL PROPERTY SANDBOX_GAME_FOLDERS)
  set(problems "")
  foreach(folder IN LISTS folders)
    sandbox_game_closure(${folder} allowed)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp"
         "${CMAKE_SOURCE_DIR}/src/${folder}/*.h")
    foreach(file IN LISTS files)
      file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/.*$" "\\1" target "${line}")
        if(target IN_LIST folders AND NOT target IN_LIST allowed)
          file(RELATIVE_PATH where "${CMAKE_SOURCE_DIR}" "${file}")
          string(APPEND problems "\n  ${where} includes \"${target}/...\", but src/${folder} does not depend on "
                                 "src/${target}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "game folders include against their dependency order:${problems}\n"
                        "(the order is SANDBOX_GAME_ORDER in CMakeLists.txt; see docs/ARCHITECTURE.md)")
  endif()
endfunction()
