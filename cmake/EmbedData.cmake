# corvane_embed_data(<target> <set> <files...>)
# Compiles the bytes of data files into <target>, so that nothing is read from
# disk at run time. Writes generated/embedded/<set>.hpp and .cpp under the build
# folder, re-written whenever one of the files changes. The header declares, in
# namespace corvane::embedded, one function per file named after the file with
# every character outside [A-Za-z0-9_] replaced by "_":
#   data/az_slice1.json -> std::string_view az_slice1_json();
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(CORVANE_EMBED_DATA_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

  function(corvane_embed_data target set)
    set(out_dir ${CMAKE_BINARY_DIR}/generated/embedded)
    set(files "")
    foreach(file ${ARGN})
      get_filename_component(absolute ${file} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
      list(APPEND files ${absolute})
    endforeach()
    string(REPLACE ";" "|" joined "${files}")
    add_custom_command(
      OUTPUT ${out_dir}/${set}.cpp ${out_dir}/${set}.hpp
      COMMAND ${CMAKE_COMMAND} -DSET=${set} -DOUT_DIR=${out_dir} -DFILES=${joined} -P ${CORVANE_EMBED_DATA_SCRIPT}
      DEPENDS ${files} ${CORVANE_EMBED_DATA_SCRIPT}
      COMMENT "Embedding data set ${set}"
      VERBATIM)
    target_sources(${target} PRIVATE ${out_dir}/${set}.cpp ${out_dir}/${set}.hpp)
  endfunction()
  return()
endif()

# Script mode: write the header and the source of one set.
string(REPLACE "|" ";" files "${FILES}")
set(header "#pragma once\n// Generated from data files; do not edit.\n#include <string_view>\n\nnamespace corvane::embedded {\n")
set(source "// Generated from data files; do not edit.\n#include \"embedded/${SET}.hpp\"\n\nnamespace corvane::embedded {\n")
foreach(file ${files})
  get_filename_component(base ${file} NAME)
  string(MAKE_C_IDENTIFIER "${base}" symbol)
  file(READ ${file} bytes HEX)
  string(LENGTH "${bytes}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND header "std::string_view ${symbol}();  // ${base}, ${size} bytes\n")
  string(APPEND source "\nnamespace {\nconst unsigned char ${symbol}_bytes[] = {\n${bytes}0x00};\n}\n\n")
  string(APPEND source "std::string_view ${symbol}() {\n    return {reinterpret_cast<const char*>(${symbol}_bytes), ${size}};\n}\n")
endforeach()
string(APPEND header "\n} // namespace corvane::embedded\n")
string(APPEND source "\n} // namespace corvane::embedded\n")
file(MAKE_DIRECTORY ${OUT_DIR})
file(WRITE ${OUT_DIR}/${SET}.hpp.new "${header}")
file(WRITE ${OUT_DIR}/${SET}.cpp.new "${source}")
file(RENAME ${OUT_DIR}/${SET}.hpp.new ${OUT_DIR}/${SET}.hpp)
file(RENAME ${OUT_DIR}/${SET}.cpp.new ${OUT_DIR}/${SET}.cpp)
