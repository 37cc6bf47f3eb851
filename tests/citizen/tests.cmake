# The program as a Linux command: manual page checks, the install tree, the Debian
# package and the README's set-up commands, each run by check_packaging.py (exit 77 =
# a tool is missing).
# test_citizen.py is run by the end-to-end glob of tests/e2e/tests.cmake.
foreach(check man-lint man-render install deb readme-setup)
  add_test(NAME citizen.${check}
           COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/check_packaging.py
                   ${check} ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(citizen.${check} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS citizen)
endforeach()
# Both run the install rules of this build directory.
set_tests_properties(citizen.install citizen.deb PROPERTIES RESOURCE_LOCK veskor-install)
# The deb check reads the hardening flags of this configuration from its programs.
set_tests_properties(citizen.deb PROPERTIES ENVIRONMENT "VESKOR_BUILD_CONFIG=$<CONFIG>")
