# Helpers for tests and benchmarks.
#
#   orvida_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [ENV <VAR=value...>]
#                   [QT] [LABELS <labels...>] [TIMEOUT <seconds>])
# builds a GoogleTest program in build/tests and registers its cases with CTest. QT runs it on
# Qt's offscreen platform, so no display is needed.
#
#   orvida_add_benchmark(NAME <name> SOURCES <files...> [LIBS <targets...>])
# builds a Google Benchmark program in build/bench; `make bench` runs them all.

enable_testing()
include(GoogleTest)

function(orvida_add_test)
    cmake_parse_arguments(T "QT" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
    # Every test carries the leak suppressions for what Qt and fontconfig keep until exit.
    add_executable(${T_NAME} ${T_SOURCES} "${PROJECT_SOURCE_DIR}/tests/support/lsan_suppressions.cpp")
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ORVIDA_TEST_DIR}")
    set(env ${T_ENV})
    if(T_QT)
        list(APPEND env QT_QPA_PLATFORM=offscreen)
    endif()
    # The environment goes in through `cmake -E env` as the test's launcher: a list handed to
    # gtest_discover_tests as a property would be split into separate property names.
    if(env)
        set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${env}")
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    # An empty property value would be dropped and shift the pairs after it, so only what is
    # given is passed.
    set(props TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        string(REPLACE ";" "," labels "${T_LABELS}")
        list(APPEND props LABELS "${labels}")
    endif()
    gtest_discover_tests(${T_NAME}
        WORKING_DIRECTORY "${ORVIDA_TEST_DIR}"
        PROPERTIES ${props}
        DISCOVERY_TIMEOUT 60)
endfunction()

function(orvida_add_benchmark)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${B_NAME} ${B_SOURCES})
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
    set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
    set_property(GLOBAL APPEND PROPERTY ORVIDA_BENCHMARKS ${B_NAME})
endfunction()
