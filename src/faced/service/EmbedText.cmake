# Writes a C++ source that holds a text file as a NUL-terminated array, so that the program carries
# the file without reading it at run time.
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<constant> -P EmbedText.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT INPUT OR NOT OUTPUT OR NOT NAME)
    message(FATAL_ERROR "usage: cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<constant> -P EmbedText.cmake")
endif()
file(READ "${INPUT}" bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
file(WRITE "${OUTPUT}.new"
    "// Made by EmbedText.cmake from ${INPUT}; do not edit.\n"
    "namespace ovrano::faced {\n"
    "extern const char ${NAME}[] = {\n    ${bytes}'\\0'};\n"
    "} // namespace ovrano::faced\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
