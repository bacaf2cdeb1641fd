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
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/src/platform")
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
