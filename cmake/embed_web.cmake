# Turns every file of the front-end folder into a byte array of the program.
# Run as a script:
#   cmake -DWEB_DIR=<web> -DWEB_NAMES=<a.html|b.js|...> -DOUTPUT=<web_files.cpp> -P embed_web.cmake
# The names are passed in (rather than globbed here) so that adding or removing
# a file changes the build command and the file is generated again.
# The generated file defines bv::embeddedWebFiles() (api/static_files.h).

string(REPLACE "|" ";" web_files "${WEB_NAMES}")
list(SORT web_files)

set(arrays "")
set(entries "")
set(index 0)
foreach(name ${web_files})
  file(READ ${WEB_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # Sixteen bytes a line; a final 0 keeps the array non-empty for empty files.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "const unsigned char file${index}[] = {\n    ${bytes}0};\n")
  string(APPEND entries
    "        {\"${name}\", {reinterpret_cast<const char*>(file${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated from web/ by cmake/embed_web.cmake. Do not edit.
#include <iterator>

#include \"api/static_files.h\"

namespace bv {

namespace {

${arrays}
}  // namespace

std::span<const EmbeddedFile> embeddedWebFiles() {
    static const EmbeddedFile files[] = {
${entries}        {{}, {}},
    };
    return std::span<const EmbeddedFile>(files, std::size(files) - 1);
}

}  // namespace bv
")

file(WRITE ${OUTPUT} "${content}")
