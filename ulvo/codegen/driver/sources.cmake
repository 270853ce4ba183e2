list(APPEND ulvo_codegen_sources driver/driver.cpp)
list(APPEND ulvo_codegen_test_sources tests/driver_test.cpp)
