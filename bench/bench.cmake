# Benchmarks: programs that measure, never assert. Built with the tests,
# whose helpers they use, into the same bin folder, where the simulator's
# host program (kds-sim-host) lies beside them.

# What the line benchmarks share: the run around a module, the window, the
# exchanges and figures, processor times.
set(KDS_BENCH_SUPPORT ${CMAKE_SOURCE_DIR}/bench/bench_support.cpp ${CMAKE_SOURCE_DIR}/bench/bench_kds.cpp)

# The N-Bus heater module against the simulated heater on a COM port.
add_executable(kds_nbus_bench
    ${CMAKE_SOURCE_DIR}/bench/nbus_bench.cpp
    ${KDS_BENCH_SUPPORT}
    # The simulator session; the other test helpers need GoogleTest.
    $<TARGET_OBJECTS:kds_sim_session>
    # The critical sections WinMain makes for the whole process.
    $<TARGET_OBJECTS:kds_test_process>
    $<TARGET_OBJECTS:kds_resources>)
target_link_libraries(kds_nbus_bench PRIVATE kds_core)
if(TARGET kds_sim_native)
    add_dependencies(kds_nbus_bench kds_sim_native)
endif()

# The overview and the actual-values graph fed by the N-Bus module against
# the moving simulated heater, in a shown MDI frame on the test display.
add_executable(kds_views_bench
    ${CMAKE_SOURCE_DIR}/bench/views_bench.cpp
    $<TARGET_OBJECTS:kds_sim_session>
    $<TARGET_OBJECTS:kds_test_process>
    $<TARGET_OBJECTS:kds_resources>)
target_link_libraries(kds_views_bench PRIVATE kds_core)
if(TARGET kds_sim_native)
    add_dependencies(kds_views_bench kds_sim_native)
endif()
# Its second part runs KDS.exe itself from the same folder.
add_dependencies(kds_nbus_bench KDS)

# The Orvik module (the K-Line family's frame and line) against the
# simulated unit on a COM port.
add_executable(kds_kline_bench
    ${CMAKE_SOURCE_DIR}/bench/kline_bench.cpp
    ${KDS_BENCH_SUPPORT}
    $<TARGET_OBJECTS:kds_sim_session>
    $<TARGET_OBJECTS:kds_test_process>
    $<TARGET_OBJECTS:kds_resources>)
target_link_libraries(kds_kline_bench PRIVATE kds_core)
if(TARGET kds_sim_native)
    add_dependencies(kds_kline_bench kds_sim_native)
endif()
# Its second part runs KDS.exe itself from the same folder.
add_dependencies(kds_kline_bench KDS)

# The bus monitor's fault pulses on a COM port, seen through the serial
# layer's line observer.
add_executable(kds_pulse_bench
    ${CMAKE_SOURCE_DIR}/bench/pulse_bench.cpp
    ${KDS_BENCH_SUPPORT}
    $<TARGET_OBJECTS:kds_sim_session>
    $<TARGET_OBJECTS:kds_test_process>
    $<TARGET_OBJECTS:kds_resources>)
target_link_libraries(kds_pulse_bench PRIVATE kds_core)
if(TARGET kds_sim_native)
    add_dependencies(kds_pulse_bench kds_sim_native)
endif()

# The special-protocol modules (broadcast listeners, PWM units, Brondel,
# Miraldo) against their simulated devices on a COM port.
add_executable(kds_special_bench
    ${CMAKE_SOURCE_DIR}/bench/special_bench.cpp
    ${KDS_BENCH_SUPPORT}
    $<TARGET_OBJECTS:kds_sim_session>
    $<TARGET_OBJECTS:kds_test_process>
    $<TARGET_OBJECTS:kds_resources>)
target_link_libraries(kds_special_bench PRIVATE kds_core)
if(TARGET kds_sim_native)
    add_dependencies(kds_special_bench kds_sim_native)
endif()
# Its second part runs KDS.exe itself from the same folder.
add_dependencies(kds_special_bench KDS)
