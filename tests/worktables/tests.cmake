# Interoperability of the work tables: files the kit writes, read back by
# independent readers of the dBASE III formats (Debian's python3-dbfread,
# python3-dbf and libdbd-xbase-perl). A missing reader skips its test.
add_executable(kit_write_tables ${CMAKE_CURRENT_LIST_DIR}/write_tables.cc)
target_link_libraries(kit_write_tables PRIVATE veskor_worktables)

add_test(NAME worktables_dbf_readers
         COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/check_dbf.py $<TARGET_FILE:kit_write_tables>)
set_tests_properties(worktables_dbf_readers PROPERTIES SKIP_RETURN_CODE 77)

find_program(VESKOR_PERL perl)
if(VESKOR_PERL)
  add_test(NAME worktables_ndx_reader
           COMMAND ${VESKOR_PERL} ${CMAKE_CURRENT_LIST_DIR}/check_ndx.pl $<TARGET_FILE:kit_write_tables>)
  set_tests_properties(worktables_ndx_reader PROPERTIES SKIP_RETURN_CODE 77)
endif()
