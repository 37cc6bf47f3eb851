# Worksheet interoperability: a small writer program of the tests' own writes sheets
# through the worksheet API and gnumeric's ssconvert must read them back cell by cell.
add_executable(sheet_writer ${CMAKE_CURRENT_LIST_DIR}/sheet_writer.cc)
target_link_libraries(sheet_writer PRIVATE veskor_report)
add_test(NAME report_sheet_interop
         COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/sheet_interop.py $<TARGET_FILE:sheet_writer>)
set_tests_properties(report_sheet_interop PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
