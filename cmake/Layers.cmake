# Each layer of Kestrine is its own library, linked one way, and a build
# step checks that its files include only the layers below it
# (docs/ARCHITECTURE.md draws the picture):
#   base <- format <- content, platform <- volume <- window, cli <- app
#
#   kestrine_layer(<target> MAY_INCLUDE <folder>...)
# called in a layer's folder: <target> is built only after that folder's
# includes have been checked against its own folder and the ones named.
function(kestrine_layer target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "MAY_INCLUDE")
    cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME folder)
    list(PREPEND arg_MAY_INCLUDE ${folder})
    list(JOIN arg_MAY_INCLUDE "," may_include)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    set(script ${PROJECT_SOURCE_DIR}/cmake/CheckLayer.cmake)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.layer-checked)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DFOLDER=${folder}
                -DMAY_INCLUDE=${may_include} -DSTAMP=${stamp} -P ${script}
        DEPENDS ${files} ${script}
        COMMENT "Checking that ${folder}/ includes only ${may_include}/"
        VERBATIM)
    add_custom_target(${target}_layer_check DEPENDS ${stamp})
    add_dependencies(${target} ${target}_layer_check)
endfunction()
