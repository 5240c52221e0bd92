# Installation: the tool with its README, changelog, docs and installer examples.
#   cmake --install <build folder> --prefix <folder>
# Windows: sceneryreg.exe beside the documents and the examples, ready to copy into an
# installer's files. Linux: laid out as a prefix (bin/, share/doc/). scripts/release installs
# both builds this way and packs them into the release archives, the same bytes at every build.

if(WIN32)
  set(SCENERYREG_BIN_DIR .)
  set(SCENERYREG_DOC_DIR .)
else()
  include(GNUInstallDirs)
  set(SCENERYREG_BIN_DIR ${CMAKE_INSTALL_BINDIR})
  set(SCENERYREG_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
endif()

install(TARGETS sceneryreg RUNTIME DESTINATION ${SCENERYREG_BIN_DIR})
if(NOT WIN32)
  # The Linux tool holds expat (linked statically), whose licence asks that its notice goes with
  # every copy: Debian's copyright file of the package the tool was linked with.
  set(SCENERYREG_EXPAT_NOTICE /usr/share/doc/libexpat1-dev/copyright CACHE FILEPATH
      "expat's copyright and licence notice, shipped beside the tool")
  if(NOT EXISTS ${SCENERYREG_EXPAT_NOTICE})
    message(FATAL_ERROR "expat's licence notice ${SCENERYREG_EXPAT_NOTICE} is missing: "
                        "install libexpat1-dev (scripts/setup --tool)")
  endif()
  install(FILES ${SCENERYREG_EXPAT_NOTICE} DESTINATION ${SCENERYREG_DOC_DIR}
          RENAME expat-copyright)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${SCENERYREG_DOC_DIR})
# The reference and the other pages the README links to, where its links find them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${SCENERYREG_DOC_DIR}/docs
        FILES_MATCHING PATTERN "*.md")
# The installer examples the README shows, to copy into an installer project.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${SCENERYREG_DOC_DIR}/examples)
