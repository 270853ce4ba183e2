# The 0.4.0 engine generation: type descriptors, exceptions, storage.
list(APPEND ulvo_runtime_sources
  v040/datatypes/datatypes.cpp
  v040/exception/exception.cpp
  v040/storage/disk.cpp
  v040/storage/slot.cpp)
list(APPEND ulvo_runtime_test_sources
  tests/v040_datatypes_test.cpp
  tests/v040_exception_test.cpp
  tests/v040_storage_test.cpp)
