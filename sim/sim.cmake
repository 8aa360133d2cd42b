# The device simulator in the test build. This file is included by the
# MinGW cross build, whose compiler makes Windows programs only, so the
# simulator is a native CMake project of its own (sim/CMakeLists.txt), built
# here as an external project with the machine's g++. Its host program goes
# beside the test programs in bin/, where tests/support/sim_session.cpp
# looks for it.
include(ExternalProject)

set(KDS_SIM_BUILD_DIR ${CMAKE_BINARY_DIR}/sim)
set(KDS_SIM_HOST ${CMAKE_BINARY_DIR}/bin/kds-sim-host)
set(KDS_SIM_TESTS ${KDS_SIM_BUILD_DIR}/kds_sim_tests)
set(KDS_SIM_BUILD_TYPE ${CMAKE_BUILD_TYPE})
if(NOT KDS_SIM_BUILD_TYPE)
    set(KDS_SIM_BUILD_TYPE RelWithDebInfo)
endif()

ExternalProject_Add(kds_sim_native
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/sim
    BINARY_DIR ${KDS_SIM_BUILD_DIR}
    PREFIX ${KDS_SIM_BUILD_DIR}/external
    # Nothing of the cross toolchain may reach the native project.
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=${KDS_SIM_BUILD_TYPE}
               -DCMAKE_CXX_COMPILER=g++
               -DKDS_SIM_HOST_DIR=${CMAKE_BINARY_DIR}/bin
    # The native project knows its own dependencies; let it decide each time.
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${KDS_SIM_HOST} ${KDS_SIM_TESTS})

# The host alone, for the run command (cmake/run-kds.sh): the simulator's
# own tests and GoogleTest are the test command's.
ExternalProject_Add_StepTargets(kds_sim_native configure)
add_custom_target(kds_sim_host
    COMMAND ${CMAKE_COMMAND} --build ${KDS_SIM_BUILD_DIR} --target kds-sim-host
    BYPRODUCTS ${KDS_SIM_HOST}
    COMMENT "The simulator host alone")
add_dependencies(kds_sim_host kds_sim_native-configure)

foreach(program kds_core_tests kds_ui_tests kds_nbus_tests kds_kline_tests kds_special_tests kds_app_tests)
    add_dependencies(${program} kds_sim_native)
endforeach()

# A path, not a target: CTest runs it as it is, not through the Wine emulator.
add_test(NAME kds_sim_tests COMMAND ${KDS_SIM_TESTS} --gtest_output=xml:${KDS_TEST_RESULTS_DIR}/kds_sim_tests.xml)
set_tests_properties(kds_sim_tests PROPERTIES TIMEOUT 300)
