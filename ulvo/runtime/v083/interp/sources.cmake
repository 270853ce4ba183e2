# The 0.8.3 interpreter: opcode and effort tables, the machine and its handlers.
list(APPEND ulvo_runtime_sources
  v083/interp/effort.cpp
  v083/interp/machine.cpp
  v083/interp/elements.cpp
  v083/interp/lookups.cpp
  v083/interp/handlers/control.cpp
  v083/interp/handlers/context.cpp
  v083/interp/handlers/registers.cpp
  v083/interp/handlers/protocol.cpp
  v083/interp/handlers/arithmetic.cpp
  v083/interp/handlers/pairs.cpp
  v083/interp/handlers/state.cpp)
list(APPEND ulvo_runtime_test_sources
  tests/v083/interp/interp_test.cpp
  tests/v083/interp/elements_test.cpp
  tests/v083/interp/calls_test.cpp
  tests/v083/interp/direct_paths_test.cpp
  tests/v083/interp/u256_slots_test.cpp)
