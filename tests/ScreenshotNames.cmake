# Fails when two tests write their screenshots under one name: the picture
# written last would hide the other in the artifacts folder.
# Run as: cmake -DTESTS_DIR=<tests folder> -P ScreenshotNames.cmake
file(GLOB_RECURSE sources "${TESTS_DIR}/*.cpp" "${TESTS_DIR}/*.h")
set(names)
foreach(source IN LISTS sources)
    file(READ "${source}" text)
    string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
    # Whole file names: "name.png", also after the artifacts folder
    # ("/name.png"); not the pictures a test makes for its own input
    # (file("icon.png"), Path("one.png")).
    string(REGEX MATCHALL "([A-Za-z_]+\\()?\"/?[a-z0-9][a-z0-9-]*\\.png\"" whole "${text}")
    foreach(name IN LISTS whole)
        if(name MATCHES "^(file|Path)\\(")
            continue()
        endif()
        string(REGEX REPLACE "^.*\"/?([a-z0-9-]+)\\.png\"$" "\\1" name "${name}")
        list(APPEND names "${name}")
    endforeach()
    # Names the picture helpers complete with ".png" themselves.
    string(REGEX MATCHALL "(SaveArtifact|PrintedPage)\\([^;\"]*, \"[a-z0-9][a-z0-9-]*\"" bare
           "${text}")
    foreach(name IN LISTS bare)
        string(REGEX REPLACE "^.*\"([a-z0-9-]+)\"$" "\\1" name "${name}")
        list(APPEND names "${name}")
    endforeach()
endforeach()
list(LENGTH names count)
list(SORT names)
set(previous "")
set(twice)
foreach(name IN LISTS names)
    if(name STREQUAL previous)
        list(APPEND twice "${name}.png")
    endif()
    set(previous "${name}")
endforeach()
list(REMOVE_DUPLICATES twice)
if(twice)
    message(FATAL_ERROR "screenshot names written by more than one test: ${twice}")
endif()
message(STATUS "${count} screenshot names, each written once")
