# One place for the settings every Kestrine target shares: the language
# standard, the warnings, and Qt's string-safety definitions. Targets link
# kestrine_common instead of repeating them.
add_library(kestrine_common INTERFACE)
target_compile_features(kestrine_common INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

target_compile_options(kestrine_common INTERFACE
    -Wall -Wextra -Wshadow -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual
    $<$<BOOL:${KESTRINE_WERROR}>:-Werror>)

target_compile_definitions(kestrine_common INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII
    KESTRINE_VERSION="${PROJECT_VERSION}")

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()
