# Writes the status codes that platform/ivi.h and the platform/visa.h it
# includes define, as the compiler's preprocessor sees them (a define wrapped
# over lines counts like any other), one VTX_STATUS(name) row a line. The
# *_BASE defines are ranges, not codes.
#   cmake -DCOMPILER=... -DSOURCE_DIR=... -DOUTPUT=... -P list_status_defines.cmake
execute_process(COMMAND ${COMPILER} -dM -E -x c++ -I${SOURCE_DIR} ${SOURCE_DIR}/platform/ivi.h
                OUTPUT_VARIABLE defines RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the preprocessor failed on platform/ivi.h")
endif()
string(REGEX MATCHALL "#define (IVI|VI)_(SUCCESS|WARN|ERROR)[A-Za-z0-9_]*" found "${defines}")
set(rows "")
foreach(define IN LISTS found)
  string(REPLACE "#define " "" name "${define}")
  if(NOT name MATCHES "_BASE$")
    list(APPEND rows "VTX_STATUS(${name})")
  endif()
endforeach()
list(SORT rows)
list(JOIN rows "\n" text)
file(WRITE ${OUTPUT}.tmp "/* Written by list_status_defines.cmake. */\n${text}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
