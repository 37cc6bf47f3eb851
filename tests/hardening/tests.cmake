# The fault tests' preloaded library (fault_shim.c): it makes the Nth call that
# changes a file fail or stop the program. test_faults.py finds it through
# VESKOR_FAULT_SHIM, which the end-to-end tests are given (tests/e2e/tests.cmake).
enable_language(C)
add_library(veskor_fault_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/fault_shim.c)
target_link_libraries(veskor_fault_shim PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(veskor_fault_shim PROPERTIES PREFIX "" C_STANDARD 11)
