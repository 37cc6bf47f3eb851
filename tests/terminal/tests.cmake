# Terminal tests: a console driver of the tests' own runs in 80x25 tmux panes and
# tmux_console_test.py reads the panes. Each case is its own CTest test.

add_executable(console_driver ${CMAKE_CURRENT_LIST_DIR}/console_driver.cc)
target_link_libraries(console_driver PRIVATE veskor_platform)

foreach(case frame interrupt wait_terminal wait_no_terminal escape no_colour dumb_terminal)
  add_test(NAME terminal.${case}
           COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/tmux_console_test.py
                   $<TARGET_FILE:console_driver> ${case})
  set_tests_properties(terminal.${case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60 LABELS terminal)
endforeach()
