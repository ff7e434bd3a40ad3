# One way to register a test: links what it tests plus GoogleTest and our test support,
# and runs GUI tests on the offscreen platform so they need no display.
#
#   daverur_add_test(NAME serial_link SOURCES a.cpp b.cpp LIBS daverur_serial [GUI]
#                    [LONG gtest-filter])
#
# LONG names the opt-in long runs (a GoogleTest filter): they get hours instead of the
# five minutes every other test gets, so that running them is not cut short by ctest.
#
# DAVERUR_TEST_SELECTION, when set, names the test programs to build and run (a cross
# build runs a part of the suite under emulation); the others are defined but neither
# built by default nor registered.
include(GoogleTest)
set(DAVERUR_TEST_SELECTION "" CACHE STRING "The test programs to build and run (all when empty)")

function(daverur_add_test)
    cmake_parse_arguments(T "GUI" "NAME;LONG" "SOURCES;LIBS" ${ARGN})
    set(selected TRUE)
    if(DAVERUR_TEST_SELECTION AND NOT T_NAME IN_LIST DAVERUR_TEST_SELECTION)
        set(selected FALSE)
        add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
    else()
        add_executable(${T_NAME} ${T_SOURCES})
    endif()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} daverur_testsupport GTest::gtest GTest::gmock)
    if(T_GUI)
        target_compile_definitions(${T_NAME} PRIVATE DAVERUR_GUI_TEST=1)
        target_link_libraries(${T_NAME} PRIVATE Qt6::Widgets Qt6::Test)
        target_sources(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/gui_main.cpp)
    else()
        target_sources(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/core_main.cpp)
    endif()
    if(NOT selected)
        return()
    endif()
    set(environment "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
    if(T_LONG)
        gtest_discover_tests(${T_NAME} TEST_FILTER "-${T_LONG}" DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
            PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300)
        gtest_discover_tests(${T_NAME} TEST_FILTER "${T_LONG}" DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
            PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 7200)
    else()
        gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
            PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300)
    endif()
endfunction()
