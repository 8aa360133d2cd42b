# NUSBLib.dll: the adapter library; its exports carry a leading underscore.
file(GLOB NUSBLIB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/nusblib/*.cpp)
add_library(NUSBLib SHARED ${NUSBLIB_SOURCES} ${CMAKE_SOURCE_DIR}/nusblib/NUSBLib.def)
set_target_properties(NUSBLib PROPERTIES PREFIX "" OUTPUT_NAME NUSBLib)
target_link_libraries(NUSBLib PRIVATE kernel32)
