# Writes the build identification; the file changes only when the commit does, so an
# unchanged checkout does not relink the tool.
execute_process(COMMAND git rev-parse --short=8 HEAD WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT commit)
  set(commit "00000000")
endif()
set(stamp_file ${OUTPUT}.commit)
set(previous "")
if(EXISTS ${stamp_file})
  file(READ ${stamp_file} previous)
endif()
if(NOT previous STREQUAL commit OR NOT EXISTS ${OUTPUT})
  string(TIMESTAMP build_time "%Y-%m-%dT%H:%M:%SZ" UTC)
  file(WRITE ${OUTPUT} "#include \"src/build_info.h\"\n"
    "namespace velk::cli::build_info {\n"
    "const char* const kCommit = \"${commit}\";\n"
    "const char* const kBuildTime = \"${build_time}\";\n"
    "const char* const kSystem = \"${SYSTEM}\";\n"
    "const char* const kArch = \"${ARCH}\";\n"
    "}\n")
  file(WRITE ${stamp_file} "${commit}")
endif()
