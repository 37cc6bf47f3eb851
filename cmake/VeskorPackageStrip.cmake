# CPack runs this after installing into its staging directory and before it builds the
# package (CPACK_PRE_BUILD_SCRIPTS). CPACK_STRIP_FILES has already stripped the
# programs; what strip leaves by default, the compiler's .comment and the .note
# section, is of no use to anyone running them and goes too, as in Debian's own packages.
if(NOT CPACK_VESKOR_STRIP)
  return()
endif()
file(GLOB_RECURSE candidates LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(f ${candidates})
  if(IS_SYMLINK "${f}")
    continue()
  endif()
  file(READ "${f}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")  # not an ELF file
    continue()
  endif()
  execute_process(COMMAND "${CPACK_VESKOR_STRIP}" --remove-section=.comment --remove-section=.note "${f}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip failed on ${f}")
  endif()
endforeach()
