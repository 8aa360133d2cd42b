# nusbinst_tests: the driver installer's logic (all of nusbinst/ but its
# WinMain, with its string table) and, as a child process, NUSBInst.exe itself.
file(GLOB NUSBINST_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/nusbinst/*.cpp)
set(NUSBINST_LOGIC_SOURCES ${NUSBINST_SOURCES})
list(REMOVE_ITEM NUSBINST_LOGIC_SOURCES ${CMAKE_SOURCE_DIR}/nusbinst/NUSBInst.cpp)
if(NUSBINST_TEST_SOURCES AND TARGET NUSBInst)
    add_executable(nusbinst_tests ${NUSBINST_TEST_SOURCES} ${NUSBINST_LOGIC_SOURCES})
    target_link_libraries(nusbinst_tests PRIVATE gmock gtest_main)
    # The process tests start the NUSBInst.exe built beside them.
    add_dependencies(nusbinst_tests NUSBInst)
    kds_add_wine_test(nusbinst_tests 300)
endif()
