# The 0.4.0 engine generation: type descriptors, exceptions, storage, values, events, actions
# and the opcode catalogue.
list(APPEND ulvo_runtime_sources
  v040/datatypes/datatypes.cpp
  v040/exception/exception.cpp
  v040/storage/disk.cpp
  v040/storage/slot.cpp
  v040/events/message.cpp
  v040/values/value.cpp
  v040/values/register.cpp
  v040/values/text.cpp
  v040/values/list.cpp
  v040/values/mapping.cpp
  v040/values/access.cpp
  v040/values/methods.cpp
  v040/stdlib.cpp
  v040/action.cpp
  v040/opcode/opcode.cpp
  v040/artifact.cpp
  v040/callable.cpp
  v040/machine.cpp
  v040/handlers/control.cpp
  v040/handlers/arithmetic.cpp
  v040/handlers/method.cpp
  v040/handlers/collection.cpp)
list(APPEND ulvo_runtime_test_sources
  tests/v040_datatypes_test.cpp
  tests/v040_exception_test.cpp
  tests/v040_storage_test.cpp
  tests/v040_values_test.cpp
  tests/v040_number_test.cpp
  tests/v040_text_test.cpp
  tests/v040_events_test.cpp
  tests/v040_action_test.cpp
  tests/v040_opcode_test.cpp
  tests/v040_artifact_test.cpp
  tests/v040_machine_test.cpp
  tests/v040_control_test.cpp
  tests/v040_arithmetic_test.cpp
  tests/v040_methods_test.cpp
  tests/v040_stdlib_test.cpp
  tests/v040_list_test.cpp
  tests/v040_mapping_test.cpp
  tests/v040_value_ops_test.cpp
  tests/v040_random_test.cpp)
