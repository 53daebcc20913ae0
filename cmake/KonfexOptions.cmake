# Compiler settings shared by every target of the project.
add_library(konfex_options INTERFACE)
target_compile_features(konfex_options INTERFACE cxx_std_20)
target_compile_options(konfex_options INTERFACE
    -Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual -Wno-missing-field-initializers
    # A local hiding another local: g++ names that check on its own, clang++ has it in -Wshadow.
    $<IF:$<CXX_COMPILER_ID:GNU>,-Wshadow=local,-Wshadow>)
# Text becomes a QString only through an explicit conversion (QStringLiteral, fromLatin1,
# fromUtf8). A target whose property KONFEX_ASCII_CASTS is on keeps the implicit one: the tests,
# whose tables of expected texts are plain literals.
target_compile_definitions(konfex_options INTERFACE
    $<$<NOT:$<BOOL:$<TARGET_PROPERTY:KONFEX_ASCII_CASTS>>>:QT_NO_CAST_FROM_ASCII>
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_DISABLE_DEPRECATED_BEFORE=0x060400)
if(KONFEX_WERROR)
    target_compile_options(konfex_options INTERFACE -Werror)
endif()

if(KONFEX_SANITIZE)
    string(REPLACE ";" "," _konfex_sanitizers "${KONFEX_SANITIZE}")
    target_compile_options(konfex_options INTERFACE -fsanitize=${_konfex_sanitizers} -fno-omit-frame-pointer
        -fno-sanitize-recover=all)
    target_link_options(konfex_options INTERFACE -fsanitize=${_konfex_sanitizers})
endif()

# The fuzz targets share the sanitizer build: every object carries libFuzzer's coverage hooks
# (harmless in the tests, which link no fuzzer), and only the fuzz executables link libFuzzer.
if(KONFEX_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "KONFEX_FUZZ needs clang++ (libFuzzer); configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    target_compile_options(konfex_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
