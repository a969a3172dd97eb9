# Writes the object-like macros of HEADER whose names match PATTERN, as the
# compiler's preprocessor sees them (a define wrapped over lines counts like
# any other, and so do the defines of the headers it includes), one
# VTX_DEFINE(name) row a line, sorted; names matching EXCLUDE are left out.
#   cmake -DCOMPILER=... -DSOURCE_DIR=... -DHEADER=platform/ivi.h
#         -DPATTERN=... [-DEXCLUDE=...] -DOUTPUT=... -P list_defines.cmake
execute_process(COMMAND ${COMPILER} -dM -E -x c++ -I${SOURCE_DIR} ${SOURCE_DIR}/${HEADER}
                OUTPUT_VARIABLE defines RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the preprocessor failed on ${HEADER}")
endif()
string(REGEX MATCHALL "#define ${PATTERN}[ \t]" found "${defines}")
set(rows "")
foreach(define IN LISTS found)
  string(REGEX REPLACE "^#define ([A-Za-z0-9_]+).*" "\\1" name "${define}")
  if(EXCLUDE STREQUAL "" OR NOT name MATCHES "${EXCLUDE}")
    list(APPEND rows "VTX_DEFINE(${name})")
  endif()
endforeach()
list(SORT rows)
list(JOIN rows "\n" text)
file(WRITE ${OUTPUT}.tmp "/* Written by tests/unit/list_defines.cmake from ${HEADER}. */\n${text}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
