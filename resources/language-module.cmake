# A language module: a resource-only DLL that carries every resource the
# program loads through its resource instance (strings, menus, dialogs,
# pictures, toolbar, accelerators) under the same ids. It is made from the
# program's own resource scripts with some texts replaced; KDS offers each
# module it finds in the "language" folder beside KDS.exe.
#   kds_add_language_module(target NAME name OUTPUT_DIR folder
#                           [REPLACE from to [from to ...]])
# NAME is the module's file name without ".dll" (the name the Language
# dialog lists); REPLACE pairs are exact texts of resources/strings/*.rc.
function(kds_add_language_module target)
    cmake_parse_arguments(L "" "NAME;OUTPUT_DIR" "REPLACE" ${ARGN})
    set(work ${CMAKE_BINARY_DIR}/language-src/${L_NAME})
    file(GLOB parts ${CMAKE_SOURCE_DIR}/resources/strings/*.rc)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${parts}
        ${CMAKE_SOURCE_DIR}/resources/resources.rc)
    foreach(part ${parts})
        file(READ ${part} text)
        set(texts ${L_REPLACE})
        while(texts)
            list(POP_FRONT texts from to)
            string(REPLACE "${from}" "${to}" text "${text}")
        endwhile()
        get_filename_component(name ${part} NAME)
        file(WRITE ${work}/strings/${name}.new "${text}")
        file(COPY_FILE ${work}/strings/${name}.new ${work}/strings/${name} ONLY_IF_DIFFERENT)
    endforeach()
    # Beside the string copy, so that its strings include finds the copy first.
    configure_file(${CMAKE_SOURCE_DIR}/resources/resources.rc ${work}/${L_NAME}.rc COPYONLY)
    add_library(${target} SHARED ${work}/${L_NAME}.rc)
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${L_NAME}
        LINKER_LANGUAGE C
        RUNTIME_OUTPUT_DIRECTORY ${L_OUTPUT_DIR}
        LIBRARY_OUTPUT_DIRECTORY ${L_OUTPUT_DIR})
    target_link_options(${target} PRIVATE -nostdlib -Wl,-e,0)
endfunction()
