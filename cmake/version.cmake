# The program's version has one home, project(... VERSION ...) at the top level; the code sees it
# through the generated header tester_version.h of the interface target tester_version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/tester_version.h.in
    ${PROJECT_BINARY_DIR}/generated/tester_version.h @ONLY)
add_library(tester_version INTERFACE)
target_include_directories(tester_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
