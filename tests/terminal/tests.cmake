# Terminal tests: a console driver of the tests' own runs in 80x25 tmux panes and
# tmux_console_test.py reads the panes. Each case is its own CTest test.

# The terminal console draws wide characters (add_wch), which only the wide curses
# library has; the curses search may have found the narrow one.
find_library(VESKOR_NCURSESW_LIBRARY ncursesw)
get_target_property(_veskor_platform_libs veskor_platform INTERFACE_LINK_LIBRARIES)
if(VESKOR_NCURSESW_LIBRARY AND NOT "${_veskor_platform_libs}" MATCHES "ncursesw")
  list(FILTER _veskor_platform_libs EXCLUDE REGEX "/lib(n?curses|form)\\.so$")
  list(APPEND _veskor_platform_libs ${VESKOR_NCURSESW_LIBRARY})
  set_target_properties(veskor_platform PROPERTIES INTERFACE_LINK_LIBRARIES "${_veskor_platform_libs}")
endif()

add_executable(console_driver ${CMAKE_CURRENT_LIST_DIR}/console_driver.cc)
target_link_libraries(console_driver PRIVATE veskor_platform)

foreach(case frame interrupt wait_terminal wait_no_terminal escape no_colour dumb_terminal)
  add_test(NAME terminal.${case}
           COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/tmux_console_test.py
                   $<TARGET_FILE:console_driver> ${case})
  set_tests_properties(terminal.${case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60 LABELS terminal)
endforeach()
