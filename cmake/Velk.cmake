# Several engineers share one checkout; a target whose sources are not all written yet is
# left out with a message instead of breaking everyone's configure.
function(velk_sources_present out)
  set(${out} TRUE PARENT_SCOPE)
  foreach(src IN LISTS ARGN)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    string(FIND "${abs}" "${PROJECT_BINARY_DIR}" in_build)
    if(NOT in_build EQUAL 0 AND NOT EXISTS ${abs})
      if("$ENV{CI}" STREQUAL "true")
        message(FATAL_ERROR "${src} does not exist: a target would be left out of CI")
      endif()
      message(WARNING "Skipping target: ${src} does not exist yet")
      set(${out} FALSE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# The test build compiles each target's sources in batches (CMAKE_UNITY_BUILD). A folder lists
# the sources whose file-local names collide with a neighbour's here; they compile one by one.
function(velk_alone)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# velk_library(NAME SOURCES ... [LIBS ...] [PRIVATE_LIBS ...])
#   A component library; includes are written from the repository root.
function(velk_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  velk_sources_present(ok ${A_SOURCES})
  if(NOT ok)
    return()
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# A test or benchmark program: returns with no target when its sources are not all there.
macro(velk_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  velk_sources_present(ok ${A_SOURCES})
  if(NOT ok)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
endmacro()

# velk_test(NAME SOURCES ... LIBS ... [SHARDS n])
#   One GoogleTest executable per component, run by ctest as n shards (4 by default): a
#   sanitized program takes longer to start than most of its cases take to run, so each
#   shard runs its share of the cases in one process. Run the program itself with
#   --gtest_filter to pick cases.
function(velk_test name)
  if(NOT VELK_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "SHARDS" "" ${ARGN})
  velk_program(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  # Only the sources that read the checkout's path get it, so the others stay cacheable
  # across checkouts.
  foreach(src IN LISTS A_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(EXISTS ${abs})
      file(STRINGS ${abs} uses REGEX "VELK_SOURCE_DIR" LIMIT_COUNT 1)
      if(uses)
        set_property(SOURCE ${src} APPEND PROPERTY COMPILE_DEFINITIONS
          "VELK_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\"")
      endif()
    endif()
  endforeach()
  if(NOT T_SHARDS)
    set(T_SHARDS 4)
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${name}/${i} COMMAND ${name})
    set_tests_properties(${name}/${i} PROPERTIES TIMEOUT 1500
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()

# velk_bench(NAME SOURCES ... LIBS ...)
#   A Google Benchmark executable under bench/; built only with VELK_BENCH.
function(velk_bench name)
  if(NOT VELK_BENCH)
    return()
  endif()
  velk_program(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()
