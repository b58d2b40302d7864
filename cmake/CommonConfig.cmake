# One place for the settings every Kestrine target shares: the language
# standard, the warnings, Qt's string-safety definitions and, when asked,
# the sanitizers. Targets link kestrine_common instead of repeating them.
add_library(kestrine_common INTERFACE)
target_compile_features(kestrine_common INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

target_compile_options(kestrine_common INTERFACE
    -Wall -Wextra -Wshadow -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual
    $<$<BOOL:${KESTRINE_WERROR}>:-Werror>)

target_compile_definitions(kestrine_common INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII
    KESTRINE_VERSION="${PROJECT_VERSION}")

# AddressSanitizer and UndefinedBehaviorSanitizer on everything that links
# kestrine_common. Undefined behaviour aborts instead of printing and going
# on, so a test that triggers it fails.
if(KESTRINE_SANITIZE)
    set(kestrine_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(kestrine_common INTERFACE ${kestrine_sanitizers})
    target_link_options(kestrine_common INTERFACE ${kestrine_sanitizers})
endif()

# The fuzz targets need libFuzzer's coverage feedback from all of our code,
# not only from the target itself; the target adds the fuzzer's main.
if(KESTRINE_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "KESTRINE_BUILD_FUZZERS needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
    endif()
    target_compile_options(kestrine_common INTERFACE -fsanitize=fuzzer-no-link)
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()
