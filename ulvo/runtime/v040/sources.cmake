# The 0.4.0 engine generation: type descriptors.
list(APPEND ulvo_runtime_sources
  v040/datatypes/datatypes.cpp)
list(APPEND ulvo_runtime_test_sources
  tests/v040_datatypes_test.cpp)
