# The rules the engine generations share; paths relative to ulvo/runtime/.
list(APPEND ulvo_runtime_sources
  common/format.cpp
  common/error.cpp
  common/exception.cpp
  common/method_code.cpp
  common/u256.cpp
  common/checked.cpp
  common/storage_key.cpp
  common/map_key_order.cpp
  common/text.cpp
  common/instruction.cpp
  common/call_frame.cpp
  common/error_result.cpp
  common/meter.cpp
  common/disk.cpp
  common/message.cpp
  common/asset.cpp
  common/asset_engine.cpp
  common/descriptors.cpp
  common/effort_table.cpp
  common/artifact.cpp
  common/disk_journal.cpp
  common/action.cpp
  common/routine_codec.cpp)
list(APPEND ulvo_runtime_test_sources
  tests/common/format_test.cpp
  tests/common/exception_test.cpp
  tests/common/numbers_test.cpp
  tests/common/storage_key_test.cpp
  tests/common/map_key_order_test.cpp
  tests/common/text_test.cpp
  tests/common/interpreter_test.cpp
  tests/common/meter_test.cpp
  tests/common/disk_message_test.cpp
  tests/common/elements_test.cpp
  tests/common/descriptors_test.cpp
  tests/common/quick_special_test.cpp)
