# Helpers shared by every folder's CMakeLists.txt.

include(GoogleTest)

# oskin_add_tests(<binary> SOURCES a_test.cpp ... [LIBS lib ...] [QT] [PORT7999])
# Builds the test sources of one folder into one GoogleTest binary and registers each of its
# test cases with CTest as "<binary>/Suite.Case", so that a failure names its case and CTest
# spreads the cases over the cores. Every process runs with HOME, XDG_* and TMPDIR pointing
# into a private temporary folder (see testing/test_main.cpp). PORT7999 attaches the shared
# resource lock for tests that use the fendra service port.
function(oskin_add_tests name)
  cmake_parse_arguments(T "PORT7999;QT" "" "SOURCES;LIBS" ${ARGN})
  if(NOT OSKIN_TESTS OR OSKIN_FUZZ)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} oskin_testing)
  if(T_QT)
    target_link_libraries(${name} PRIVATE Qt5::Core Qt5::Network)
  endif()
  set(props TIMEOUT 600)
  if(T_PORT7999)
    list(APPEND props RESOURCE_LOCK port7999)
  endif()
  # The cases are listed when CTest starts, not at build time, so that a build never runs
  # a test binary.
  gtest_discover_tests(${name} TEST_PREFIX "${name}/" DISCOVERY_MODE PRE_TEST
                       DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
endfunction()

# oskin_test_uses_program(<test binary> <source> <MACRO> <program target>): the test source
# finds the built program through MACRO, its path relative to the test binary (see
# testing/built_program.h). Relative paths keep the compile cache valid across checkouts.
function(oskin_test_uses_program test source macro program)
  if(TARGET ${test})
    set_property(GLOBAL APPEND PROPERTY OSKIN_TEST_PROGRAMS "${test}|${source}|${macro}|${program}")
  endif()
endfunction()

# Called once at the end of the top-level CMakeLists.txt, when every target exists.
function(oskin_resolve_test_programs)
  get_property(entries GLOBAL PROPERTY OSKIN_TEST_PROGRAMS)
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 test)
    list(GET parts 1 source)
    list(GET parts 2 macro)
    list(GET parts 3 program)
    get_target_property(test_dir ${test} BINARY_DIR)
    get_target_property(test_src_dir ${test} SOURCE_DIR)
    get_target_property(program_dir ${program} BINARY_DIR)
    file(RELATIVE_PATH rel "${test_dir}" "${program_dir}")
    if(rel STREQUAL "")
      set(rel ".")
    endif()
    set_property(SOURCE ${test_src_dir}/${source} TARGET_DIRECTORY ${test} APPEND PROPERTY
                 COMPILE_DEFINITIONS "${macro}=\"${rel}/$<TARGET_FILE_NAME:${program}>\"")
    add_dependencies(${test} ${program})
  endforeach()
endfunction()

# oskin_add_fuzzer(<name> LIBS lib ...): builds <name>.cpp as a libFuzzer target when
# OSKIN_FUZZ is on. A seed corpus lives in a folder named <name>_corpus beside the source,
# when there is one; scripts/test.sh runs every target for a bounded number of runs.
function(oskin_add_fuzzer name)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  if(NOT OSKIN_FUZZ)
    return()
  endif()
  add_executable(${name} ${name}.cpp)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/${name}_corpus)
  set_property(GLOBAL APPEND PROPERTY OSKIN_FUZZERS "${name}|$<TARGET_FILE:${name}>|${corpus}")
  add_dependencies(fuzzers ${name})
endfunction()

# oskin_add_benchmark(<name> [SOURCES ...] [LIBS ...]): a Google Benchmark binary from <name>.cpp.
function(oskin_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT OSKIN_BENCH OR OSKIN_FUZZ)
    return()
  endif()
  add_executable(${name} ${name}.cpp ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

add_custom_target(fuzzers)
