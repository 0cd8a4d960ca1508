# Fuzz targets: tests/fuzz/fuzz_<name>.cpp, each one LLVMFuzzerTestOneInput.
# CORVANE_FUZZ (clang only, build/fuzz from scripts/fuzz) links them with
# libFuzzer as fuzz_<name>; every build with tests links them with a replay
# driver instead and runs them over their seed corpus and the inputs kept
# from faults found (tests/fuzz/corpus/<name>, tests/fuzz/regressions/<name>).
file(GLOB corvane_fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_*.cpp)
foreach(src ${corvane_fuzz_sources})
  get_filename_component(target ${src} NAME_WE)
  string(REGEX REPLACE "^fuzz_" "" name ${target})
  if(CORVANE_FUZZ)
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE corvane corvane_deps)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  elseif(CORVANE_TESTS)
    add_executable(replay_${name} ${src} ${CMAKE_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
    target_link_libraries(replay_${name} PRIVATE corvane corvane_deps)
    target_include_directories(replay_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz)
    corvane_warnings(replay_${name})
    add_test(NAME FuzzReplay.${name}
      COMMAND replay_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/regressions/${name})
    set_tests_properties(FuzzReplay.${name} PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp" TIMEOUT 300)
  endif()
endforeach()
