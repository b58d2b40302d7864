# Checks that the C++ files of one folder include only the layers it may
# include. Run as a script at build time (cmake/Layers.cmake):
#   cmake -DSOURCE_DIR=<project> -DFOLDER=volume
#         -DMAY_INCLUDE=volume,content,platform,format -DSTAMP=<file> -P CheckLayer.cmake
# Every project header is included by its path from the project's root
# ("volume/FAT.h"), so the first path component names the layer. The
# libraries already link one way; this catches the header-only reach that
# a link would not (an inline function, a type, a constant).
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" allowed "${MAY_INCLUDE}")
set(layers app base cli content format platform tools volume window)
file(GLOB_RECURSE files "${SOURCE_DIR}/${FOLDER}/*.h" "${SOURCE_DIR}/${FOLDER}/*.cpp")
set(include_line "^[ \t]*#[ \t]*include[ \t]+\"([a-z]+)/")
set(wrong "")
foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "${include_line}")
    foreach(line IN LISTS includes)
        string(REGEX MATCH "${include_line}" ignored "${line}")
        if(CMAKE_MATCH_1 IN_LIST layers AND NOT CMAKE_MATCH_1 IN_LIST allowed)
            file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
            string(STRIP "${line}" line)
            string(APPEND wrong "\n  ${name}: ${line}")
        endif()
    endforeach()
endforeach()
if(wrong)
    list(TRANSFORM allowed APPEND "/")
    list(JOIN allowed ", " allowed)
    message(FATAL_ERROR "${FOLDER}/ may include only ${allowed}; these go elsewhere:${wrong}")
endif()
if(STAMP)
    file(TOUCH "${STAMP}")
endif()
