# The commit and dirty flag are baked in at configure time so `diagnostics`
# can tell which build is answering.
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} rev-parse HEAD
  OUTPUT_VARIABLE CORVANE_GIT_SHA OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE sha_rc)
if(NOT sha_rc EQUAL 0 OR CORVANE_GIT_SHA STREQUAL "")
  set(CORVANE_GIT_SHA "unknown")
endif()
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} status --porcelain --untracked-files=no
  OUTPUT_VARIABLE git_status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(git_status STREQUAL "")
  set(CORVANE_GIT_DIRTY "false")
else()
  set(CORVANE_GIT_DIRTY "true")
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
file(WRITE ${CMAKE_BINARY_DIR}/generated/BuildIdentity.h.in
  "#pragma once\n#define CORVANE_GIT_COMMIT_SHA \"@CORVANE_GIT_SHA@\"\n#define CORVANE_GIT_COMMIT_DIRTY \"@CORVANE_GIT_DIRTY@\"\n")
configure_file(${CMAKE_BINARY_DIR}/generated/BuildIdentity.h.in ${CMAKE_BINARY_DIR}/generated/BuildIdentity.h @ONLY)
