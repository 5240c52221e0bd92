# The layers of the code, one library each: text, platform, library, run (and testing, the
# tests' shared support). A layer's headers are included as "<layer>/<file>.h" through a folder
# of the build tree that holds only a link to src/<layer>; a target sees that folder for each
# layer it links and for no other, so an include of a layer it does not link fails to build.

# Compiler warnings for the project's own targets (not for GoogleTest); errors when
# SCENERYREG_WARNINGS_AS_ERRORS is on, as it is by default in CI (CI=true).
if("$ENV{CI}" STREQUAL "true")
  set(warnings_are_errors ON)
else()
  set(warnings_are_errors OFF)
endif()
option(SCENERYREG_WARNINGS_AS_ERRORS "Fail the build on any compiler warning"
       ${warnings_are_errors})
add_library(sceneryreg_warnings INTERFACE)
target_compile_options(sceneryreg_warnings INTERFACE -Wall -Wextra -Wshadow
  $<$<BOOL:${SCENERYREG_WARNINGS_AS_ERRORS}>:-Werror>)

# A static library named for the layer, from the given sources of src/<layer>.
function(sceneryreg_layer layer)
  set(root ${CMAKE_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${layer} ${root}/${layer} SYMBOLIC)
  add_library(${layer} STATIC ${ARGN})
  target_include_directories(${layer} PUBLIC ${root})
  target_link_libraries(${layer} PRIVATE sceneryreg_warnings)
endfunction()
