# NUSBLib.dll: the adapter library; its exports carry a leading underscore.
# Two builds of the same sources: the shipped library in bin/, which reaches
# the adapter's kernel driver (nusblib/driver_win32.cpp), and a test build in
# bin/standin/ with the adapter stand-in of sim/adapter/ linked in place of
# the driver (sim/adapter/driver_standin.cpp), which also exports the
# stand-in's test-only API; nothing in nusblib/ knows the stand-in. KDS.exe
# is copied beside the test build, so that it runs on the stand-in there;
# the shipped library has no switch to do so.

file(GLOB NUSBLIB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/nusblib/*.cpp)
list(REMOVE_ITEM NUSBLIB_SOURCES ${CMAKE_SOURCE_DIR}/nusblib/driver_win32.cpp)

# The firmware images are resources of the library; make_firmware.py writes
# them and the resource script.
set(NUSBLIB_FIRMWARE_DIR ${CMAKE_SOURCE_DIR}/nusblib/firmware)
set(NUSBLIB_FIRMWARE_RC ${NUSBLIB_FIRMWARE_DIR}/firmware.rc)
file(GLOB NUSBLIB_FIRMWARE_IMAGES CONFIGURE_DEPENDS ${NUSBLIB_FIRMWARE_DIR}/*.bin)
set_source_files_properties(${NUSBLIB_FIRMWARE_RC} PROPERTIES OBJECT_DEPENDS "${NUSBLIB_FIRMWARE_IMAGES}")

add_library(NUSBLib SHARED ${NUSBLIB_SOURCES} ${CMAKE_SOURCE_DIR}/nusblib/driver_win32.cpp
    ${NUSBLIB_FIRMWARE_RC} ${CMAKE_SOURCE_DIR}/nusblib/NUSBLib.def)
set_target_properties(NUSBLib PROPERTIES PREFIX "" OUTPUT_NAME NUSBLib)
target_compile_definitions(NUSBLib PRIVATE NUSBLIB_BUILD)
target_include_directories(NUSBLib PRIVATE ${NUSBLIB_FIRMWARE_DIR})
target_link_libraries(NUSBLib PRIVATE kernel32)

# --- The test build on the adapter stand-in.
set(KDS_ADAPTER_SIM_DIR ${CMAKE_BINARY_DIR}/bin/standin)
# The stand-in with its implementation of the library's driver interface.
file(GLOB NUSB_SIM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sim/adapter/*.cpp)
# The simulator library (portable, no system calls): the stand-in's line
# runs on it, and its device models answer there as on a COM port.
file(GLOB NUSB_SIM_SIM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sim/lib/*.cpp)
add_library(NUSBLib_standin SHARED ${NUSBLIB_SOURCES}
    ${NUSBLIB_FIRMWARE_RC} ${NUSB_SIM_SOURCES} ${NUSB_SIM_SIM_SOURCES}
    ${CMAKE_SOURCE_DIR}/nusblib/NUSBLib.def)
set_target_properties(NUSBLib_standin PROPERTIES PREFIX "" OUTPUT_NAME NUSBLib
    RUNTIME_OUTPUT_DIRECTORY ${KDS_ADAPTER_SIM_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${KDS_ADAPTER_SIM_DIR}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/standin)
target_compile_definitions(NUSBLib_standin PRIVATE NUSBLIB_BUILD NUSB_SIM_BUILD)
target_include_directories(NUSBLib_standin PRIVATE ${NUSBLIB_FIRMWARE_DIR} ${CMAKE_SOURCE_DIR}/sim)

add_custom_target(kds_standin_folder ALL
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:KDS> ${KDS_ADAPTER_SIM_DIR}/
    COMMENT "KDS.exe beside the stand-in build of NUSBLib")
add_dependencies(kds_standin_folder KDS NUSBLib_standin)

# The library's test program runs in bin/standin/ on the stand-in build.
# Added at the end of the configuration, when tests.cmake has set up
# GoogleTest and the Wine emulator.
function(nusb_add_tests)
    file(GLOB NUSB_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/nusb/*.cpp)
    if(NOT NUSB_TEST_SOURCES)
        return()
    endif()
    # The device modules' adapter tests run the real module code (kds_core
    # with the program's strings, and the process-wide critical sections
    # WinMain would make). kds_core names NUSBLib.dll through the shipped
    # import library; in bin/standin/ that name is the stand-in build.
    add_executable(nusb_tests ${NUSB_TEST_SOURCES} $<TARGET_OBJECTS:kds_resources>
        $<TARGET_OBJECTS:kds_test_process> $<TARGET_OBJECTS:kds_test_resources>)
    set_target_properties(nusb_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KDS_ADAPTER_SIM_DIR})
    target_compile_options(nusb_tests PRIVATE ${KDS_TEST_COMPILE_OPTIONS})
    target_precompile_headers(nusb_tests REUSE_FROM kds_test_support)
    target_link_libraries(nusb_tests PRIVATE NUSBLib_standin kds_core kds_test_support gmock gtest_main ${KDS_WIN32_LIBS})
    kds_add_wine_test(nusb_tests 900 SHARDS 4)
    if(TARGET kds_sim_native)
        add_dependencies(nusb_tests kds_sim_native)
    endif()
endfunction()
if(KDS_BUILD_TESTS)
    cmake_language(DEFER CALL nusb_add_tests)
endif()
