# The layer check refuses an include that goes up or sideways and names the
# file and the line; it lets a folder that includes only what it may pass.
#   cmake -DCHECK=<cmake/CheckLayer.cmake> -DWORK=<empty folder> -P LayerCheckTest.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/volume/exfat" "${WORK}/platform")
file(WRITE "${WORK}/volume/Fine.cpp" "#include \"volume/FAT.h\"\n#include \"platform/sources/Backing.h\"\n#include <vector>\n")
file(WRITE "${WORK}/volume/exfat/Up.h" "#include \"format/FatLayout.h\"\n  #  include \"window/Form1.h\"\n")
file(WRITE "${WORK}/platform/Sideways.cpp" "#include \"content/Verdict.h\"\n")

function(check folder may_include)
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK} -DFOLDER=${folder} -DMAY_INCLUDE=${may_include}
                            -P ${CHECK}
                    RESULT_VARIABLE result ERROR_VARIABLE output)
    set(result ${result} PARENT_SCOPE)
    set(output "${output}" PARENT_SCOPE)
endfunction()

check(volume volume,content,platform,format)
if(result EQUAL 0)
    message(FATAL_ERROR "an include of window/ from volume/exfat/ passed the check")
endif()
if(NOT output MATCHES "volume/exfat/Up.h: #  include \"window/Form1.h\"" OR output MATCHES "Fine.cpp")
    message(FATAL_ERROR "the refusal does not name just the wrong include:\n${output}")
endif()

check(platform platform,format)
if(result EQUAL 0 OR NOT output MATCHES "platform/Sideways.cpp: #include \"content/Verdict.h\"")
    message(FATAL_ERROR "an include of content/ from platform/ passed the check:\n${output}")
endif()

file(REMOVE "${WORK}/volume/exfat/Up.h")
check(volume volume,content,platform,format)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "a folder that includes only what it may was refused:\n${output}")
endif()
file(REMOVE_RECURSE "${WORK}")
