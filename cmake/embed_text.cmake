# Writes a header that holds a text file as a C++ string constant.
# Usage: cmake -DINPUT=file -DOUTPUT=header -DNAME=identifier -DNAMESPACE=ns -P embed_text.cmake
file(READ "${INPUT}" content)
set(delimiter "EMBEDDED_TEXT")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp"
     "// Generated from ${INPUT}; do not edit.\n#pragma once\n#include <string_view>\n"
     "namespace ${NAMESPACE} {\ninline constexpr std::string_view ${NAME} = R\"${delimiter}(${content})${delimiter}\";\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
