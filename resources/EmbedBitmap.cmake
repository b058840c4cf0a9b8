# Turns one picture file (a BMP, or a packed picture of a larger zoom) into a
# C++ source holding its bytes, so the pictures live
# inside the plug-in library and nothing but CMake runs at build time.
#
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DID=<resource id[_zoom]> -P EmbedBitmap.cmake
#
# The source defines kavo::embedded::bitmap<ID> and bitmap<ID>Size.
foreach(var INPUT OUTPUT ID)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedBitmap.cmake needs -D${var}=...")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
math(EXPR size "${digits} / 2")

# 20 bytes a line: break the digits every 40, then mark each pair as a byte.
string(REPEAT "[0-9a-f]" 40 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")

get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// ${name} as bytes, written by EmbedBitmap.cmake at build time.\n"
  "#include <cstddef>\n\n"
  "namespace kavo {\nnamespace embedded {\n\n"
  "extern const unsigned char bitmap${ID}[${size}] = {\n${bytes}\n};\n"
  "extern const std::size_t bitmap${ID}Size = ${size};\n\n"
  "}  // namespace embedded\n}  // namespace kavo\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
