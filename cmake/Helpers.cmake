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
  target_compile_definitions(bench_${name} PRIVATE SANDBOX_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
endfunction()

# sandbox_game_module(NAME LIBS ...): the game's subsystems call one another in
# both directions (the session calls chat, interface and players, which call the
# session back), so every game folder's sources go into one library, "game".
# NAME stays usable as another name for it.
function(sandbox_game_module name)
  cmake_parse_arguments(ARG "" "" "LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set_property(GLOBAL APPEND PROPERTY SANDBOX_GAME_SOURCES ${sources})
  set_property(GLOBAL APPEND PROPERTY SANDBOX_GAME_LIBS ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY SANDBOX_GAME_PRIVATE_LIBS ${ARG_PRIVATE_LIBS})
  set_property(GLOBAL APPEND PROPERTY SANDBOX_GAME_NAMES ${name})
endfunction()

# Makes the "game" library of everything sandbox_game_module collected.
function(sandbox_make_game_library)
  get_property(sources GLOBAL PROPERTY SANDBOX_GAME_SOURCES)
  get_property(libs GLOBAL PROPERTY SANDBOX_GAME_LIBS)
  get_property(privateLibs GLOBAL PROPERTY SANDBOX_GAME_PRIVATE_LIBS)
  get_property(names GLOBAL PROPERTY SANDBOX_GAME_NAMES)
  if(NOT sources)
    return()
  endif()
  list(REMOVE_DUPLICATES libs)
  list(FILTER libs EXCLUDE REGEX "^game")
  list(REMOVE_DUPLICATES privateLibs)
  add_library(game ${sources})
  target_include_directories(game PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(game PUBLIC ${libs} PRIVATE ${privateLibs})
  foreach(name IN LISTS names)
    add_library(${name} ALIAS game)
  endforeach()
endfunction()
