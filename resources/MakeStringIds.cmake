# Writes the named string ids from the string table's files (cmake -P).
#
# Naming: an entry of strings/*.inc names itself with a leading comment,
#   {/*kMaxConnections*/ 40018, "최대 접속 수"},
# and the code reads it as bv::ids::kMaxConnections (resources/StringIds.h).
# Names are k + UpperCamelCase, one name per id and one id per name; an id that
# stands in two areas' files is named once. Entries without a name get none.
# The comment is invisible to the compiler, so the table and the language
# packs built from these files stay exactly as they were.
#
# In: STRINGS_DIR (the .inc files), OUTPUT_DIR. Out: StringIds.h, and
# StringIdNames.inc (name and id of each, for the table's own test).
file(GLOB inputs "${STRINGS_DIR}/*.inc")
list(SORT inputs)
set(header "#pragma once\n// Made by resources/MakeStringIds.cmake from resources/strings/*.inc: do not edit.\n\nnamespace bv::ids {\n\n")
set(names "")
foreach(input IN LISTS inputs)
    file(READ "${input}" text)
    get_filename_component(area "${input}" NAME)
    string(REGEX MATCHALL "{/\\*k[A-Za-z0-9_]+\\*/[ \t\r\n]*[0-9]+" entries "${text}")
    set(first TRUE)
    foreach(entry IN LISTS entries)
        string(REGEX MATCH "k[A-Za-z0-9_]+" name "${entry}")
        string(REGEX MATCH "[0-9]+$" id "${entry}")
        if(DEFINED id_of_${name} AND NOT id_of_${name} STREQUAL id)
            message(FATAL_ERROR "${area}: ${name} names both ${id_of_${name}} and ${id}")
        endif()
        if(DEFINED name_of_${id} AND NOT name_of_${id} STREQUAL name)
            message(FATAL_ERROR "${area}: ${id} is named both ${name_of_${id}} and ${name}")
        endif()
        if(DEFINED id_of_${name})
            continue()
        endif()
        set(id_of_${name} ${id})
        set(name_of_${id} ${name})
        if(first)
            string(APPEND header "// ${area}\n")
            set(first FALSE)
        endif()
        string(APPEND header "inline constexpr unsigned ${name} = ${id};\n")
        string(APPEND names "{\"${name}\", ${id}},\n")
    endforeach()
endforeach()
string(APPEND header "\n} // namespace bv::ids\n")
# Written only when changed, so a table edit that renames nothing rebuilds nothing.
file(WRITE "${OUTPUT_DIR}/StringIds.h.new" "${header}")
file(WRITE "${OUTPUT_DIR}/StringIdNames.inc.new" "${names}")
foreach(out StringIds.h StringIdNames.inc)
    execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different
        "${OUTPUT_DIR}/${out}.new" "${OUTPUT_DIR}/${out}")
    file(REMOVE "${OUTPUT_DIR}/${out}.new")
endforeach()
