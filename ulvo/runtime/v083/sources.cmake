# The 0.8.3 engine generation: type descriptors and values.
list(APPEND ulvo_runtime_sources
  v083/datatypes.cpp
  v083/exception.cpp
  v083/primitive.cpp
  v083/register.cpp
  v083/container.cpp
  v083/method.cpp)
list(APPEND ulvo_runtime_test_sources
  tests/v083/datatypes_test.cpp
  tests/v083/value_test.cpp
  tests/v083/method_test.cpp
  tests/v083/container_test.cpp
  tests/v083/numeric_test.cpp
  tests/v083/call_memory_test.cpp
  tests/v083/flat_list_test.cpp)
