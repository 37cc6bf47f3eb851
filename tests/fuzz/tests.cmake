# Fuzz targets. In every build each target is also linked with a replay driver and
# run over its seed corpus as an ordinary test; with -DVESKOR_FUZZ=ON (clang) the
# libFuzzer programs are built as well (.ci/fuzz.sh runs them).
file(GLOB VESKOR_FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_*.cc)
foreach(target_source ${VESKOR_FUZZ_TARGETS})
  get_filename_component(name ${target_source} NAME_WE)
  add_executable(${name}_replay ${target_source} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay_main.cc)
  target_link_libraries(${name}_replay PRIVATE veskor_run)
  add_test(NAME fuzz_replay_${name}
           COMMAND ${name}_replay ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(fuzz_replay_${name} PROPERTIES TIMEOUT 300)
  if(VESKOR_FUZZ)
    add_executable(${name} ${target_source})
    target_link_libraries(${name} PRIVATE veskor_run)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
endforeach()
