# The commit is read at build time (not configure time) so that a rebuild after
# a new commit shows it without re-running CMake.
set(NEMBIT_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${NEMBIT_GENERATED_DIR}")
add_custom_target(nembit_git_commit
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DOUTPUT=${NEMBIT_GENERATED_DIR}/NembitGitCommit.h
          -P ${CMAKE_SOURCE_DIR}/cmake/WriteGitCommit.cmake
  BYPRODUCTS ${NEMBIT_GENERATED_DIR}/NembitGitCommit.h
  COMMENT "Reading the build commit"
  VERBATIM)
