# Run control tests. The e2e area already turns tests/run/test_*.py into CTest tests;
# the quiet run's test makes its series with the generator.
if(TEST e2e_run_test_quiet)
  set_property(TEST e2e_run_test_quiet APPEND PROPERTY ENVIRONMENT
    "VESKOR_GENERATOR=$<TARGET_FILE:veskor-series-generator>")
endif()
