# The library's entry points: the driver the generations share, and Run080 with its host
# services.
list(APPEND ulvo_runtime_sources
  entry/driver.cpp
  entry/host080.cpp
  entry/run080.cpp
  entry/run050.cpp
  entry/run040.cpp
  entry/run032.cpp)
list(APPEND ulvo_runtime_test_sources
  tests/entry/host080_test.cpp
  tests/entry/run080_test.cpp
  tests/entry/run040_test.cpp
  tests/v040/run040_gate_test.cpp
  tests/entry/run032_test.cpp)
