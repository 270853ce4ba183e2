# The 0.7.1 engine generation: type descriptors, exceptions, the slot interface and values.
list(APPEND ulvo_runtime_sources
  v071/datatypes/datatypes.cpp
  v071/exception/exception.cpp
  v071/storage/slot.cpp
  v071/values/register.cpp
  v071/values/primitive.cpp
  v071/values/methods.cpp
  v071/values/sequence.cpp
  v071/values/mapping.cpp
  v071/values/class.cpp
  v071/events/message.cpp
  v071/exception/standing.cpp
  v071/opcode/opcode.cpp
  v071/effort/effort.cpp
  v071/artifact.cpp
  v071/storage/drive.cpp
  v071/storage/accessor.cpp
  v071/actor.cpp
  v071/interp/machine.cpp
  v071/interp/handlers.cpp
  v071/runtime.cpp)
list(APPEND ulvo_runtime_test_sources
  tests/v071_datatypes_test.cpp
  tests/v071_values_test.cpp
  tests/v071_collections_test.cpp
  tests/v071_methods_test.cpp
  tests/v071/tables_test.cpp
  tests/v071/artifact_test.cpp
  tests/v071/storage_test.cpp
  tests/v071/accessor_test.cpp
  tests/v071/actor_test.cpp
  tests/v071/events_test.cpp
  tests/v071/interp_test.cpp
  tests/v071/run050_test.cpp
  tests/v071/storage_handlers_test.cpp
  tests/v071/random_code_test.cpp)
