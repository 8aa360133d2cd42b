# Test programs, run by CTest under Wine. tests/ is laid out as the code:
# one program per folder (tests/core, tests/ui, tests/devices/nbus,
# tests/devices/kline with the device contract of tests/devices, tests/
# devices/special, tests/nusb, tests/app, tests/nusbinst), the shared helpers
# once in tests/support. Each program, and each shard of a program split
# into shards, runs in a Wine prefix of its own (its own wineserver,
# registry and so settings key, and COM1 to COM9 leading into its own ports
# folder), so CTest runs them side by side without one waiting for another's
# port or settings. The prefixes are clones of one template that the rig
# makes once per run (cmake/wine-env.sh).

set(KDS_TEST_ENV ${CMAKE_BINARY_DIR}/test-env CACHE PATH "Wine template prefix, Xvfb and the per-test Wine prefixes of the test run")
set(KDS_WINE_RUN ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh)
# For what CTest runs without a prefix of its own (a plain target command).
set(CMAKE_CROSSCOMPILING_EMULATOR ${KDS_WINE_RUN};--base;${KDS_TEST_ENV};--env;${KDS_TEST_ENV}/default)

set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main gmock gmock_main)
    if(TARGET ${t})
        target_compile_options(${t} PRIVATE -w)
    endif()
endforeach()

# Per-case results of every test program, as gtest XML named after the CTest
# test (<test>.xml), and the crash guard's files beside it. They survive
# whatever happens to a program's stdout; cmake/report-failures.py reads them.
# The Wine programs write there through Z:, the Unix root in the test prefix.
set(KDS_TEST_RESULTS_DIR ${CMAKE_BINARY_DIR}/test-results)
set(KDS_TEST_RESULTS_WINE "Z:${KDS_TEST_RESULTS_DIR}")

# The COM ports a program's simulators may link, unless it names others:
# every program has a prefix of its own, so all may use the same ones.
set(KDS_TEST_DEFAULT_PORTS "1,2,3")

# Every Windows test program: the crash guard linked in, and one CTest test
# per shard (SHARDS, default 1), each in the prefix <KDS_TEST_ENV>/<test>,
# with its XML in the results folder and its ports in KDS_TEST_COM_PORTS.
# A program of one shard keeps its own name as its test's; shards are
# <program>-<k>, and GoogleTest's sharding variables give each its part.
#   kds_add_wine_test(program timeout_s [SHARDS n] [PORTS "1,2"])
set(KDS_CRASH_GUARD_SOURCE ${CMAKE_SOURCE_DIR}/tests/support/crash_guard.cpp)
function(kds_add_wine_test name timeout_s)
    cmake_parse_arguments(W "" "SHARDS;PORTS" "" ${ARGN})
    if(NOT W_SHARDS)
        set(W_SHARDS 1)
    endif()
    if(NOT W_PORTS)
        set(W_PORTS ${KDS_TEST_DEFAULT_PORTS})
    endif()
    target_sources(${name} PRIVATE ${KDS_CRASH_GUARD_SOURCE})
    foreach(k RANGE 1 ${W_SHARDS})
        if(W_SHARDS EQUAL 1)
            set(test ${name})
        else()
            set(test ${name}-${k})
        endif()
        add_test(NAME ${test}
            COMMAND ${KDS_WINE_RUN} --base ${KDS_TEST_ENV} --env ${KDS_TEST_ENV}/${test}
                $<TARGET_FILE:${name}> --gtest_output=xml:${KDS_TEST_RESULTS_WINE}/${test}.xml)
        set(env "KDS_TEST_COM_PORTS=${W_PORTS}")
        if(W_SHARDS GREATER 1)
            math(EXPR index "${k} - 1")
            list(APPEND env "GTEST_TOTAL_SHARDS=${W_SHARDS}" "GTEST_SHARD_INDEX=${index}")
        endif()
        set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout_s} ENVIRONMENT "${env}")
    endforeach()
endfunction()

# The shared helpers of tests/support, built once for every program: all but
# the crash guard (an object of each program, so that its static initializer
# is linked) and the process set-up of the programs that link the program's
# core (kds_test_process below).
set(KDS_TEST_PROCESS_SOURCE ${CMAKE_SOURCE_DIR}/tests/support/process_env.cpp)
set(KDS_TEST_RESOURCE_SOURCE ${CMAKE_SOURCE_DIR}/tests/support/resource_env.cpp)
# The simulator's session needs no GoogleTest: the benchmarks take it alone.
set(KDS_SIM_SESSION_SOURCE ${CMAKE_SOURCE_DIR}/tests/support/sim_session.cpp)
add_library(kds_sim_session OBJECT ${KDS_SIM_SESSION_SOURCE})
file(GLOB KDS_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
list(REMOVE_ITEM KDS_TEST_SUPPORT_SOURCES ${KDS_CRASH_GUARD_SOURCE} ${KDS_TEST_PROCESS_SOURCE}
    ${KDS_TEST_RESOURCE_SOURCE} ${KDS_SIM_SESSION_SOURCE})
add_library(kds_test_support STATIC ${KDS_TEST_SUPPORT_SOURCES} $<TARGET_OBJECTS:kds_sim_session>)
target_link_libraries(kds_test_support PUBLIC gmock gtest ${KDS_WIN32_LIBS})
# The tests' own code is compiled without optimisation and with the Windows
# and GoogleTest headers precompiled once for all programs: a test file took
# about 13 s at -O2 (mostly GoogleTest's templates and the Windows headers)
# and takes about 4 s so. The program's code they test (kds_core, NUSBLib)
# keeps the build type's flags; the tests' code is never what is measured.
set(KDS_TEST_COMPILE_OPTIONS -O0)
target_compile_options(kds_test_support PRIVATE ${KDS_TEST_COMPILE_OPTIONS})
target_precompile_headers(kds_test_support PRIVATE <windows.h> <commctrl.h> <gtest/gtest.h> <gmock/gmock.h>
    <string> <vector> <functional> <memory> <algorithm> <thread> <mutex> <atomic>)
# What WinMain sets up for the process, for the programs that link kds_core
# (the benchmarks too), and the resource instance of the test programs among
# them.
add_library(kds_test_process OBJECT ${KDS_TEST_PROCESS_SOURCE})
add_library(kds_test_resources OBJECT ${KDS_TEST_RESOURCE_SOURCE})
target_link_libraries(kds_test_resources PRIVATE gtest)

# The string-id names of resources/string_ids.h as a list the resource test
# walks (string_id_list.inc), remade whenever the header changes.
set(KDS_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
add_custom_command(OUTPUT ${KDS_GENERATED_DIR}/string_id_list.inc
    COMMAND ${CMAKE_COMMAND} -DHEADER=${CMAKE_SOURCE_DIR}/resources/string_ids.h
        -DOUTPUT=${KDS_GENERATED_DIR}/string_id_list.inc -P ${CMAKE_SOURCE_DIR}/cmake/string-id-list.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/string_ids.h ${CMAKE_SOURCE_DIR}/cmake/string-id-list.cmake
    COMMENT "Listing the string-id names")

# A test program of the folders tests/<folder> (their .cpp files) and any
# further SOURCES; KDS_CORE links the program's core with its resources and
# the process set-up.
#   kds_test_program(program TIMEOUT s FOLDERS f... [SOURCES s...] [KDS_CORE] [SHARDS n] [PORTS p])
function(kds_test_program name)
    cmake_parse_arguments(P "KDS_CORE" "TIMEOUT;SHARDS;PORTS" "FOLDERS;SOURCES" ${ARGN})
    set(sources ${P_SOURCES})
    foreach(folder ${P_FOLDERS})
        file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
        list(APPEND sources ${folder_sources})
    endforeach()
    add_executable(${name} ${sources})
    target_compile_options(${name} PRIVATE ${KDS_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${name} REUSE_FROM kds_test_support)
    if(P_KDS_CORE)
        target_sources(${name} PRIVATE $<TARGET_OBJECTS:kds_resources> $<TARGET_OBJECTS:kds_test_process>
            $<TARGET_OBJECTS:kds_test_resources>)
        target_link_libraries(${name} PRIVATE kds_core)
    endif()
    target_link_libraries(${name} PRIVATE kds_test_support gmock gtest_main ${KDS_WIN32_LIBS})
    set(extra)
    if(P_SHARDS)
        list(APPEND extra SHARDS ${P_SHARDS})
    endif()
    if(P_PORTS)
        list(APPEND extra PORTS ${P_PORTS})
    endif()
    kds_add_wine_test(${name} ${P_TIMEOUT} ${extra})
endfunction()

# The platform and services: settings, serial layer, protocol, parameter
# base, device table and search, frame and commands, the rig's own helpers.
kds_test_program(kds_core_tests KDS_CORE TIMEOUT 900 FOLDERS core
    SOURCES ${KDS_GENERATED_DIR}/string_id_list.inc)
target_include_directories(kds_core_tests PRIVATE ${KDS_GENERATED_DIR})
# Views, dialogs, reports and workers, some fed by the N-Bus module end to end.
kds_test_program(kds_ui_tests KDS_CORE TIMEOUT 900 FOLDERS ui)
# The N-Bus family (the N-Bus module, the Quillon, the monitor, the Fernlink)
# on its line over COM ports.
kds_test_program(kds_nbus_tests KDS_CORE TIMEOUT 900 FOLDERS devices/nbus SHARDS 4)
# The K-Line modules, and the slot contract of the K-Line and special modules.
kds_test_program(kds_kline_tests KDS_CORE TIMEOUT 900 FOLDERS devices devices/kline SHARDS 3)
# The special-protocol modules: 5-baud heaters, broadcast listeners, PWM units.
kds_test_program(kds_special_tests KDS_CORE TIMEOUT 900 FOLDERS devices/special SHARDS 3)

# A test program that crashes on purpose when asked, for the test of the
# crash guard in kds_core_tests; not a test of its own.
add_executable(kds_crash_probe ${CMAKE_SOURCE_DIR}/tests/probe/crash_probe.cpp ${KDS_CRASH_GUARD_SOURCE})
target_link_libraries(kds_crash_probe PRIVATE gtest_main)
add_dependencies(kds_core_tests kds_crash_probe)

# A language module of the tests: the program's resources with a few strings
# replaced, so that a test sees which module a text came from. It lies with
# the tests' copy of KDS.exe in bin/standin/language, never in bin/language
# beside the program a user runs, whose Language dialog would offer it.
include(${CMAKE_SOURCE_DIR}/resources/language-module.cmake)
set(KDS_TEST_LANGUAGE_DIR ${KDS_ADAPTER_SIM_DIR}/language)
kds_add_language_module(TestLanguage NAME Testish OUTPUT_DIR ${KDS_TEST_LANGUAGE_DIR} REPLACE
    "IDS_READY  \"Ready...\"" "IDS_READY  \"Bereit (Testsprache)\""
    "IDS_ERROR_CAPTION  \"Error!\"" "IDS_ERROR_CAPTION  \"Fehler (Testsprache)!\"")
# Earlier builds put it beside the program.
file(REMOVE ${CMAKE_BINARY_DIR}/bin/language/Testish.dll)
add_dependencies(kds_core_tests TestLanguage)
add_dependencies(kds_ui_tests TestLanguage)

# KDS.exe as a process, driven through its windows.
kds_test_program(kds_app_tests TIMEOUT 900 FOLDERS app SHARDS 4)
add_dependencies(kds_app_tests KDS TestLanguage kds_standin_folder)

# The device simulator and its pseudo-terminal host are Linux-native programs
# built with the machine's own compiler; the tests start them.
include(${CMAKE_SOURCE_DIR}/sim/sim.cmake OPTIONAL)
include(${CMAKE_SOURCE_DIR}/cmake/nusbinst-tests.cmake)
