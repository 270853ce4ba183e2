# The 0.8.3 engine generation: type descriptors and values.
list(APPEND ulvo_runtime_sources
  v083/datatypes.cpp)
list(APPEND ulvo_runtime_test_sources
  tests/v083/datatypes_test.cpp)
