# Writes a C++ file defining `std::string_view NAME()` over the bytes of
# INPUT, for small binary files compiled into the program (the tray icon).
# Usage: cmake -DINPUT=... -DOUTPUT=... -DNAME=... -DHEADER=... -P embed_file.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Twelve bytes a line keep the file readable.
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){12})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} by cmake/embed_file.cmake; do not edit.
#include \"${HEADER}\"

#include <cstddef>

namespace vemora {

namespace {
constexpr char kBytes[] = {
    ${bytes}
};
}  // namespace

std::string_view ${NAME}() { return std::string_view(kBytes, ${size}); }

}  // namespace vemora
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
