# Series generator tests. The e2e area already turns tests/generator/test_*.py into the
# CTest test e2e_generator_test_generator; here it learns where the generator is.
if(TEST e2e_generator_test_generator)
  set_property(TEST e2e_generator_test_generator APPEND PROPERTY ENVIRONMENT
    "VESKOR_GENERATOR=$<TARGET_FILE:veskor-series-generator>")
endif()
