# The 0.3.2 engine generation.
list(APPEND ulvo_runtime_sources
  v032/datatypes/datatypes.cpp
  v032/exception/exception.cpp
  v032/state/driver.cpp
  v032/state/storage.cpp
  v032/values/value.cpp
  v032/opcode/opcode.cpp
  v032/logic/artifact.cpp
  v032/routine.cpp)
list(APPEND ulvo_runtime_test_sources
  tests/v032/datatypes_test.cpp
  tests/v032/exception_test.cpp
  tests/v032/state_test.cpp
  tests/v032/values_test.cpp
  tests/v032/opcode_test.cpp
  tests/v032/artifact_test.cpp
  tests/v032/routine_test.cpp)
