# velk_parse_machines(OUT_VAR GRAMMAR <file> NAME <name> NAMESPACE <ns> INCLUDE_DIR <dir>
#                     [STEPS] MACHINES "<machine>:<accept>:<checks>" ...)
#   Adds the build step that runs gen_machines.py with Bison over one grammar file and
#   sets OUT_VAR to the generated sources (<name>_grammar.h/.cpp and one .cpp a machine),
#   written to generated/<dir> and included as "<dir>/<name>_grammar.h". With STEPS, for a
#   grammar that names its reduce steps, the rows of the step table go to <name>_steps.inc.
set(VELK_GEN_MACHINES ${CMAKE_CURRENT_LIST_DIR}/gen_machines.py CACHE INTERNAL "")

function(velk_parse_machines out_var)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  cmake_parse_arguments(A "STEPS" "GRAMMAR;NAME;NAMESPACE;INCLUDE_DIR" "MACHINES" ${ARGN})
  set(out ${PROJECT_BINARY_DIR}/generated/${A_INCLUDE_DIR})
  set(sources ${out}/${A_NAME}_grammar.h ${out}/${A_NAME}_grammar.cpp)
  set(machine_args)
  if(A_STEPS)
    list(APPEND sources ${out}/${A_NAME}_steps.inc)
    list(APPEND machine_args --steps ${out}/${A_NAME}_steps.inc)
  endif()
  foreach(spec IN LISTS A_MACHINES)
    string(REGEX MATCH "^[^:]+" machine "${spec}")
    list(APPEND sources ${out}/${A_NAME}_${machine}_machine.cpp)
    list(APPEND machine_args --machine "${spec}")
  endforeach()
  add_custom_command(
    OUTPUT ${sources}
    COMMAND ${Python3_EXECUTABLE} ${VELK_GEN_MACHINES}
            --grammar ${A_GRAMMAR}
            --name ${A_NAME}
            --namespace ${A_NAMESPACE}
            --include ${A_INCLUDE_DIR}/${A_NAME}_grammar.h
            --bison ${BISON_EXECUTABLE}
            --out ${out}
            --work ${CMAKE_CURRENT_BINARY_DIR}/bison_${A_NAME}
            ${machine_args}
    DEPENDS ${VELK_GEN_MACHINES} ${A_GRAMMAR}
    COMMENT "Generating the ${A_NAME} parse machines with Bison"
    VERBATIM)
  # Each machine's tables have the same file-local names; batched they would collide.
  set_source_files_properties(${sources} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
