# Installation and release archives: the tool with its README, changelog and installer examples.
#   cmake --install <build folder> --prefix <folder>
#   cmake --build <build folder> --target package
# Windows: a .zip that holds sceneryreg.exe beside the documents and the examples, ready to copy
# into an installer's files. Linux: a .tar.gz laid out as a prefix (bin/, share/doc/).

if(WIN32)
  set(SCENERYREG_BIN_DIR .)
  set(SCENERYREG_DOC_DIR .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  include(GNUInstallDirs)
  set(SCENERYREG_BIN_DIR ${CMAKE_INSTALL_BINDIR})
  set(SCENERYREG_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR TGZ)
endif()

install(TARGETS sceneryreg RUNTIME DESTINATION ${SCENERYREG_BIN_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${SCENERYREG_DOC_DIR})
# The reference and the other pages the README links to, where its links find them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${SCENERYREG_DOC_DIR}/docs
        FILES_MATCHING PATTERN "*.md")
# The installer examples the README shows, to copy into an installer project.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${SCENERYREG_DOC_DIR}/examples)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The sceneryreg maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# The debug information of a RelWithDebInfo build stays in the build folder.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
