# Helpers shared by every folder of the project.

set(PIXREEL_WARNINGS -Wall -Wextra -Werror)

# pixreel_library(<name> [DEPS <targets>...] [SYSTEM <targets>...])
# A static library of every .cpp file in the calling folder; DEPS are project
# libraries below it, SYSTEM the platform or package targets it calls.
function(pixreel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SYSTEM" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${PIXREEL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM})
endfunction()

# What every test file is compiled with. The same for all, so that one
# precompiled GoogleTest header serves them. The release build checks the
# libraries as optimised as shipped; the test code itself is compiled at -O0,
# which takes a third less time than -O3 (and at -O1 GCC 12 warns falsely
# about a memset of the array template).
function(pixreel_test_compile target)
  target_compile_options(${target} PRIVATE ${PIXREEL_WARNINGS} $<$<CONFIG:Release>:-O0>)
  target_compile_definitions(${target} PRIVATE
    PIXREEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PIXREEL_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    PIXREEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# What a test program and its folder's helpers are compiled and linked with.
function(pixreel_test_target target)
  pixreel_test_compile(${target})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARGN} pixreel_test_main)
  target_precompile_headers(${target} REUSE_FROM pixreel_test_main)
endfunction()

# pixreel_memcheck_test(<name> [NO_ORIGINS] [REPORTS] [ENVIRONMENT <var=value>...] COMMAND <command>...)
# With PIXREEL_MEMCHECK, the test Memcheck.<name> (label memcheck) runs the
# command under valgrind's memcheck, which also sees inside the system's
# libraries that the sanitizers leave uninstrumented: a read of uninitialised
# memory or a write outside a block fails it. Leaks are the leak checker's.
# NO_ORIGINS: memcheck does not trace where uninitialised values came from,
# which doubles its time, for a program that says what it was doing when
# memcheck reported. REPORTS turns it round, to test memcheck's own set-up:
# the test passes only when memcheck ends the command with the status of a
# report.
function(pixreel_memcheck_test name)
  if(NOT PIXREEL_MEMCHECK)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_ORIGINS;REPORTS" "" "ENVIRONMENT;COMMAND" ${ARGN})
  set(origins --track-origins=yes)
  if(ARG_NO_ORIGINS)
    set(origins)
  endif()
  set(reported 99)
  set(command ${PIXREEL_VALGRIND} -q --error-exitcode=${reported} ${origins} --leak-check=no ${ARG_COMMAND})
  if(ARG_REPORTS)
    set(command ${CMAKE_COMMAND} -DSTATUS=${reported} -P ${PROJECT_SOURCE_DIR}/cmake/expect_exit_status.cmake -- ${command})
  endif()
  add_test(NAME Memcheck.${name} COMMAND ${command})
  # A high cost starts them first: under valgrind they are the slowest.
  set_tests_properties(Memcheck.${name} PROPERTIES
    LABELS memcheck COST 1000 TIMEOUT 300 ENVIRONMENT "${ARG_ENVIRONMENT}")
endfunction()

# pixreel_tests(<folder> LIBS <targets>... [MEMCHECK_SHARDS <n>])
# One GoogleTest executable per tests/<folder>/*_test.cpp; each test case is
# its own CTest test so that ctest -j runs them in parallel. MEMCHECK_SHARDS:
# each executable also runs whole under memcheck, in n shards that GoogleTest
# splits, so that new tests join them by themselves.
function(pixreel_tests folder)
  cmake_parse_arguments(ARG "" "MEMCHECK_SHARDS" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_helpers.cpp)
  if(NOT TARGET pixreel_test_main)
    add_library(pixreel_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/test_main.cpp)
    pixreel_test_compile(pixreel_test_main)
    target_link_libraries(pixreel_test_main PUBLIC GTest::gtest GTest::gmock)
    # GoogleTest's header takes seconds to parse; it is compiled once.
    target_precompile_headers(pixreel_test_main PRIVATE <gtest/gtest.h>)
  endif()
  if(helpers)
    # Compiled once for the folder (<folder>_test_helpers), not once for each program.
    add_library(${folder}_test_helpers OBJECT ${helpers})
    pixreel_test_target(${folder}_test_helpers ${ARG_LIBS})
  endif()
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    set(exe ${folder}_${base})
    add_executable(${exe} ${src})
    pixreel_test_target(${exe} ${ARG_LIBS})
    if(helpers)
      target_link_libraries(${exe} PRIVATE ${folder}_test_helpers)
    endif()
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300)
    if(ARG_MEMCHECK_SHARDS)
      foreach(shard RANGE 1 ${ARG_MEMCHECK_SHARDS})
        math(EXPR index "${shard} - 1")
        pixreel_memcheck_test(${exe}.${shard}
          ENVIRONMENT GTEST_TOTAL_SHARDS=${ARG_MEMCHECK_SHARDS} GTEST_SHARD_INDEX=${index}
          COMMAND $<TARGET_FILE:${exe}>)
      endforeach()
    endif()
  endforeach()
endfunction()
