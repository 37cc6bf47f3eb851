# End-to-end tests: python unittest modules tests/*/test_*.py that import harness.py.
# Each module becomes one CTest test run with the built program.
file(GLOB VESKOR_E2E_MODULES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/test_*.py)
foreach(module ${VESKOR_E2E_MODULES})
  get_filename_component(area_dir ${module} DIRECTORY)
  get_filename_component(area ${area_dir} NAME)
  get_filename_component(name ${module} NAME_WE)
  add_test(NAME e2e_${area}_${name}
           COMMAND ${SYSTEM_PYTHON3} -m unittest -v ${name}
           WORKING_DIRECTORY ${area_dir})
  set_tests_properties(e2e_${area}_${name} PROPERTIES
    ENVIRONMENT "VESKOR_BIN=$<TARGET_FILE:veskor>;VESKOR_FAULT_SHIM=$<TARGET_FILE:veskor_fault_shim>;PYTHONPATH=${CMAKE_CURRENT_SOURCE_DIR}/e2e"
    SKIP_RETURN_CODE 77 TIMEOUT 600)
endforeach()
