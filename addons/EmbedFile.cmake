# Writes the bytes of INPUT as a C array named NAME into OUTPUT, so that a
# library can carry a file as data:   cmake -DINPUT=.. -DOUTPUT=.. -DNAME=.. -P
# With -DEXPORT=ON the array is a C export of the library.
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," array "${bytes}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" array "${array}")
set(open "")
set(close "")
set(linkage "")
if(EXPORT)
    set(open "extern \"C\" {\n")
    set(close "}\n")
    set(linkage "__attribute__((visibility(\"default\"))) ")
endif()
file(WRITE "${OUTPUT}.new"
    "// Made at build time from ${INPUT}.\n${open}"
    "${linkage}alignas(16) extern const unsigned char ${NAME}[] = {\n${array}\n};\n"
    "${linkage}extern const unsigned ${NAME}Size = ${size};\n${close}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
