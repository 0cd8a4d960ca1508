set(CORVANE_MODULES "")

function(corvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # CI builds with warnings as errors; a user's newer compiler that warns
  # about something new still builds.
  if(CORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # GCC 12's optimiser reports overlapping copies inside std::string's own
  # concatenation (a false -Wrestrict from the standard library header, fixed
  # in later releases); every other warning stays on.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# corvane_module(name [DEPS modules...] [FOLDERS folders...] [USES libs...] [USES_PRIVATE libs...])
# One static library per layer, from every .cpp under src/<folder>. USES are
# third-party targets its headers include (passed on to its users),
# USES_PRIVATE those only its sources include.
function(corvane_module name)
  cmake_parse_arguments(M "" "" "DEPS;FOLDERS;USES;USES_PRIVATE" ${ARGN})
  if(NOT M_FOLDERS)
    set(M_FOLDERS ${name})
  endif()
  set(sources "")
  foreach(folder ${M_FOLDERS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  set(target corvane_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${target} PUBLIC corvane_core_deps ${M_USES} PRIVATE ${M_USES_PRIVATE})
    corvane_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE corvane_core_deps ${M_USES} ${M_USES_PRIVATE})
  endif()
  foreach(dep ${M_DEPS})
    if(sources)
      target_link_libraries(${target} PUBLIC corvane_${dep})
    else()
      target_link_libraries(${target} INTERFACE corvane_${dep})
    endif()
  endforeach()
  # One entry per module: "name:folder|folder" (a plain list would split at its ";").
  string(REPLACE ";" "|" folders "${M_FOLDERS}")
  set_property(GLOBAL APPEND PROPERTY CORVANE_MODULE_FOLDERS "${name}:${folders}")
  # The folders this module's sources may include from: its own and those of
  # every module it names, through them too.
  set(reachable ${M_FOLDERS})
  foreach(dep ${M_DEPS})
    get_property(dep_reachable GLOBAL PROPERTY CORVANE_REACHABLE_${dep})
    list(APPEND reachable ${dep_reachable})
  endforeach()
  list(REMOVE_DUPLICATES reachable)
  set_property(GLOBAL PROPERTY CORVANE_REACHABLE_${name} "${reachable}")
  foreach(folder ${M_FOLDERS})
    string(REPLACE ";" "|" allowed "${reachable}")
    set_property(GLOBAL APPEND PROPERTY CORVANE_LAYERING "${folder}:${allowed}")
  endforeach()
  set(CORVANE_MODULES ${CORVANE_MODULES} ${target} PARENT_SCOPE)
endfunction()

# One test program per module (tests/<folder>/*.cpp), linked against that module,
# plus tests/e2e which drives the built server.
function(corvane_tests)
  set(CORVANE_TEST_ENV "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
  get_property(entries GLOBAL PROPERTY CORVANE_MODULE_FOLDERS)
  foreach(entry ${entries})
    string(REPLACE ":" ";" parts "${entry}")
    string(REPLACE "|" ";" parts "${parts}")
    list(GET parts 0 name)
    list(REMOVE_AT parts 0)
    set(sources "")
    foreach(folder ${parts})
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
      list(APPEND sources ${found})
    endforeach()
    if(sources)
      add_executable(test_${name} ${sources} ${CMAKE_SOURCE_DIR}/tests/TestSupport.cpp
        ${CMAKE_SOURCE_DIR}/tests/LocalHttpServer.cpp)
      target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
      target_link_libraries(test_${name} PRIVATE corvane_${name} corvane_deps GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(test_${name} PRIVATE
        CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
      corvane_warnings(test_${name})
      gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${CORVANE_TEST_ENV}")
    endif()
  endforeach()
  file(GLOB e2e CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.cpp)
  if(e2e)
    add_executable(test_e2e ${e2e} ${CMAKE_SOURCE_DIR}/tests/TestSupport.cpp
      ${CMAKE_SOURCE_DIR}/tests/LocalHttpServer.cpp)
    target_include_directories(test_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(test_e2e PRIVATE corvane corvane_deps PkgConfig::CORVANE_CRYPTO GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(test_e2e PRIVATE
      CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}"
      CORVANE_SERVER_BINARY="$<TARGET_FILE:corvane-mcp>")
    add_dependencies(test_e2e corvane-mcp)
    corvane_warnings(test_e2e)
    gtest_discover_tests(test_e2e DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${CORVANE_TEST_ENV}")
  endif()
  # Every include of a folder under src/ that its module does not name fails here.
  get_property(layering GLOBAL PROPERTY CORVANE_LAYERING)
  string(REPLACE ";" "," layering "${layering}")
  add_test(NAME Layering COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} "-DLAYERING=${layering}"
    -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayering.cmake)
  # The reference-image suite (tests/render/<area>/<case>.json + .png), drawn
  # by the built server over stdio.
  add_executable(test_references ${CMAKE_SOURCE_DIR}/tests/references/ReferenceImageTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/e2e/ServerProcess.cpp ${CMAKE_SOURCE_DIR}/tests/TestSupport.cpp)
  target_include_directories(test_references PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_references PRIVATE corvane_deps PkgConfig::CORVANE_CRYPTO GTest::gtest GTest::gtest_main)
  target_compile_definitions(test_references PRIVATE
    CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}"
    CORVANE_SERVER_BINARY="$<TARGET_FILE:corvane-mcp>")
  add_dependencies(test_references corvane-mcp)
  corvane_warnings(test_references)
  # One test per case file, so a case added or removed shows at the next build.
  file(GLOB_RECURSE reference_cases CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/render/*.json)
  foreach(case_file ${reference_cases})
    file(RELATIVE_PATH case_name ${CMAKE_SOURCE_DIR}/tests/render ${case_file})
    if(case_name MATCHES "^fixtures/")
      continue()
    endif()
    string(REGEX REPLACE "\\.json$" "" case_name "${case_name}")
    string(REPLACE "/" "." case_name "${case_name}")
    add_test(NAME References.${case_name} COMMAND test_references)
    set_tests_properties(References.${case_name} PROPERTIES
      ENVIRONMENT "${CORVANE_TEST_ENV};CORVANE_REFERENCE_CASE=${case_file}" LABELS references)
  endforeach()
endfunction()
