list(APPEND ulvo_codegen_sources driver/driver.cpp driver/class_cycles.cpp)
list(APPEND ulvo_codegen_test_sources tests/driver_test.cpp tests/class_cycles_test.cpp)
