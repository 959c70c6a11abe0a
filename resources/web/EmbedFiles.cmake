# Writes a C++ source holding files as byte arrays, so that the program carries
# them built in. FILES is a "|"-separated list of SYMBOL=PATH items; the source defines, in the
# namespace WebAssetsData, "const unsigned char SYMBOL[]" and
# "const std::size_t SYMBOLSize".
#   cmake -DOUTPUT=<file.cpp> "-DFILES=A=a.txt|B=b.jpg" -P EmbedFiles.cmake
set(text "// Made by the build from resources/web; do not edit.\n#include <cstddef>\n\nnamespace WebAssetsData {\n")
string(REPLACE "|" ";" items "${FILES}")
foreach(item ${items})
  string(FIND "${item}" "=" eq)
  string(SUBSTRING "${item}" 0 ${eq} symbol)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${item}" ${from} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  if(digits EQUAL 0)
    message(FATAL_ERROR "EmbedFiles: ${path} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # 16 bytes a line
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
    "\\1\n    " bytes "${bytes}")
  string(APPEND text "extern const unsigned char ${symbol}[];\nextern const std::size_t ${symbol}Size;\n")
  string(APPEND text "const unsigned char ${symbol}[] = {\n    ${bytes}\n};\n")
  string(APPEND text "const std::size_t ${symbol}Size = sizeof(${symbol});\n\n")
endforeach()
string(APPEND text "}  // namespace WebAssetsData\n")
# Only a changed source is rewritten, so that an unchanged one is not compiled again.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${text}" @ONLY)
