# Test programs, run by CTest under Wine. Each Wine start costs seconds, so the
# tests are few programs of many cases: kds_core_tests (units of the core,
# message-only and Xvfb windows, the N-Bus family end to end), kds_line_tests
# (the K-Line, broadcast, PWM and special-protocol device modules end to end)
# and kds_app_tests (KDS.exe as a process). The end-to-end tests make a
# program's time; they are split so that each program keeps well inside its
# time-out and CTest runs them side by side.

set(KDS_TEST_ENV ${CMAKE_BINARY_DIR}/test-env CACHE PATH "Wine prefix, Xvfb and port folder of the test run")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh;--env;${KDS_TEST_ENV})

set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main gmock gmock_main)
    if(TARGET ${t})
        target_compile_options(${t} PRIVATE -w)
    endif()
endforeach()

# Per-case results of every test program, as gtest XML named after the
# program (<program>.xml), and the crash guard's file beside it. They survive
# whatever happens to a program's stdout; cmake/report-failures.py reads them.
# The Wine programs write there through Z:, the Unix root in the test prefix.
set(KDS_TEST_RESULTS_DIR ${CMAKE_BINARY_DIR}/test-results)
set(KDS_TEST_RESULTS_WINE "Z:${KDS_TEST_RESULTS_DIR}")

# Every Windows test program: the crash guard linked in, one CTest test of
# the program's name, its XML into the results folder.
set(KDS_CRASH_GUARD_SOURCE ${CMAKE_SOURCE_DIR}/tests/support/crash_guard.cpp)
function(kds_add_wine_test name timeout_s)
    target_sources(${name} PRIVATE ${KDS_CRASH_GUARD_SOURCE})
    add_test(NAME ${name} COMMAND ${name} --gtest_output=xml:${KDS_TEST_RESULTS_WINE}/${name}.xml)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout_s})
endfunction()

# Shared test helpers (tests/support) go into every test program.
file(GLOB KDS_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
list(REMOVE_ITEM KDS_TEST_SUPPORT_SOURCES ${KDS_CRASH_GUARD_SOURCE})
# What WinMain sets up for the process: in both programs of tests/core.
set(KDS_TEST_PROCESS_SOURCE ${CMAKE_SOURCE_DIR}/tests/core/process_env.cpp)
# The files of tests/core that kds_line_tests runs, one a line; every other
# file there is kds_core_tests's.
set(KDS_LINE_TEST_FILES
    test_bcast_listener.cpp
    test_brondel.cpp
    test_brondel_module.cpp
    test_kline.cpp
    test_kline_link.cpp
    test_miraldo.cpp
    test_miraldo_module.cpp
    test_orvik.cpp
    test_orvik_module.cpp
    test_pwm_com.cpp
    test_pwm_logic.cpp
)
list(TRANSFORM KDS_LINE_TEST_FILES PREPEND ${CMAKE_SOURCE_DIR}/tests/core/ OUTPUT_VARIABLE KDS_LINE_TEST_SOURCES)
file(GLOB KDS_CORE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/core/*.cpp)
list(REMOVE_ITEM KDS_CORE_TEST_SOURCES ${KDS_LINE_TEST_SOURCES})
list(APPEND KDS_CORE_TEST_SOURCES ${KDS_TEST_SUPPORT_SOURCES})
list(APPEND KDS_LINE_TEST_SOURCES ${KDS_TEST_PROCESS_SOURCE} ${KDS_TEST_SUPPORT_SOURCES})
# The string-id names of resources/string_ids.h as a list the resource test
# walks (string_id_list.inc), remade whenever the header changes.
set(KDS_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
add_custom_command(OUTPUT ${KDS_GENERATED_DIR}/string_id_list.inc
    COMMAND ${CMAKE_COMMAND} -DHEADER=${CMAKE_SOURCE_DIR}/resources/string_ids.h
        -DOUTPUT=${KDS_GENERATED_DIR}/string_id_list.inc -P ${CMAKE_SOURCE_DIR}/cmake/string-id-list.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/string_ids.h ${CMAKE_SOURCE_DIR}/cmake/string-id-list.cmake
    COMMENT "Listing the string-id names")
add_executable(kds_core_tests ${KDS_CORE_TEST_SOURCES} ${KDS_GENERATED_DIR}/string_id_list.inc
    $<TARGET_OBJECTS:kds_resources>)
target_include_directories(kds_core_tests PRIVATE ${KDS_GENERATED_DIR})
target_link_libraries(kds_core_tests PRIVATE kds_core gmock gtest_main)
kds_add_wine_test(kds_core_tests 1500)

add_executable(kds_line_tests ${KDS_LINE_TEST_SOURCES} $<TARGET_OBJECTS:kds_resources>)
target_link_libraries(kds_line_tests PRIVATE kds_core gmock gtest_main)
kds_add_wine_test(kds_line_tests 900)

# A test program that crashes on purpose when asked, for the test of the
# crash guard in kds_core_tests; not a test of its own.
add_executable(kds_crash_probe ${CMAKE_SOURCE_DIR}/tests/probe/crash_probe.cpp ${KDS_CRASH_GUARD_SOURCE})
target_link_libraries(kds_crash_probe PRIVATE gtest_main)
add_dependencies(kds_core_tests kds_crash_probe)

# A resource-only language module of the tests: a copy of the program's
# resources in which a few strings are replaced, so that a test sees which
# module a text came from.
set(KDS_TEST_LANGUAGE_DIR ${CMAKE_BINARY_DIR}/testlang)
file(GLOB KDS_STRING_PARTS ${CMAKE_SOURCE_DIR}/resources/strings/*.rc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KDS_STRING_PARTS}
    ${CMAKE_SOURCE_DIR}/resources/resources.rc)
set(KDS_TEST_LANGUAGE_TEXTS
    "IDS_READY  \"Ready...\"" "IDS_READY  \"Bereit (Testsprache)\""
    "IDS_ERROR_CAPTION  \"Error!\"" "IDS_ERROR_CAPTION  \"Fehler (Testsprache)!\"")
foreach(part ${KDS_STRING_PARTS})
    file(READ ${part} text)
    set(texts ${KDS_TEST_LANGUAGE_TEXTS})
    while(texts)
        list(POP_FRONT texts from to)
        string(REPLACE "${from}" "${to}" text "${text}")
    endwhile()
    get_filename_component(name ${part} NAME)
    file(WRITE ${KDS_TEST_LANGUAGE_DIR}/strings/${name}.new "${text}")
    file(COPY_FILE ${KDS_TEST_LANGUAGE_DIR}/strings/${name}.new ${KDS_TEST_LANGUAGE_DIR}/strings/${name} ONLY_IF_DIFFERENT)
endforeach()
# Beside the string copy, so that its strings include finds the copy first.
configure_file(${CMAKE_SOURCE_DIR}/resources/resources.rc ${KDS_TEST_LANGUAGE_DIR}/TestLanguage.rc COPYONLY)
add_library(TestLanguage SHARED ${KDS_TEST_LANGUAGE_DIR}/TestLanguage.rc)
set_target_properties(TestLanguage PROPERTIES PREFIX "" OUTPUT_NAME Testish
    LINKER_LANGUAGE C
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/language
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/language)
target_link_options(TestLanguage PRIVATE -nostdlib -Wl,-e,0)
add_dependencies(kds_core_tests TestLanguage)

file(GLOB KDS_APP_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/app/*.cpp ${KDS_TEST_SUPPORT_SOURCES})
if(KDS_APP_TEST_SOURCES)
    add_executable(kds_app_tests ${KDS_APP_TEST_SOURCES})
    target_link_libraries(kds_app_tests PRIVATE gmock gtest_main ${KDS_WIN32_LIBS})
    add_dependencies(kds_app_tests KDS TestLanguage)
    kds_add_wine_test(kds_app_tests 900)
    # Both write the program's own settings key (the language dialog saves
    # at once; KDS.exe saves at exit), so they never run side by side.
    set_tests_properties(kds_app_tests kds_core_tests PROPERTIES RESOURCE_LOCK kds_settings_key)
endif()

# The device simulator and its pseudo-terminal host are Linux-native programs
# built with the machine's own compiler; the tests start them.
include(${CMAKE_SOURCE_DIR}/sim/sim.cmake OPTIONAL)
include(${CMAKE_SOURCE_DIR}/cmake/nusbinst-tests.cmake)
