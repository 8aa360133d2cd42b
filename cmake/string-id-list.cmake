# Writes the list of the string-id names of resources/string_ids.h as one
# KDS_STRING_ID(name) line each, for the test that loads every one of them,
# so that the header stays the only list of the names.
#   cmake -DHEADER=<string_ids.h> -DOUTPUT=<list.inc> -P string-id-list.cmake
file(READ ${HEADER} header)
string(REGEX MATCHALL "\n#define[ \t]+IDS_[A-Z0-9_]+[ \t]+[0-9]+" defines "${header}")
set(text "// Generated from ${HEADER}; do not edit.\n")
foreach(define ${defines})
    string(REGEX REPLACE "^\n#define[ \t]+(IDS_[A-Z0-9_]+).*" "\\1" name "${define}")
    string(APPEND text "KDS_STRING_ID(${name})\n")
endforeach()
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
