# Helpers shared by every folder's CMakeLists.txt.

# oskin_add_test(<name> [SOURCES extra.cpp ...] [LIBS lib ...] [PORT7999] [QT])
# Builds <name>.cpp (plus SOURCES) into a GoogleTest binary and registers it with CTest.
# Every test binary runs with HOME, XDG_* and TMPDIR pointing into a private temporary
# folder (see testing/test_main.cpp). PORT7999 attaches the shared resource lock for tests
# that use the fendra service port.
function(oskin_add_test name)
  cmake_parse_arguments(T "PORT7999;QT" "" "SOURCES;LIBS" ${ARGN})
  if(NOT OSKIN_TESTS OR OSKIN_FUZZ)
    return()
  endif()
  add_executable(${name} ${name}.cpp ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} oskin_testing)
  if(T_QT)
    target_link_libraries(${name} PRIVATE Qt5::Core Qt5::Network)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  if(T_PORT7999)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK port7999)
  endif()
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
