# The 0.7.1 engine generation: type descriptors, exceptions, the slot interface and values.
list(APPEND ulvo_runtime_sources
  v071/datatypes/datatypes.cpp
  v071/exception/exception.cpp
  v071/storage/slot.cpp)
list(APPEND ulvo_runtime_test_sources
  tests/v071_datatypes_test.cpp)
