# Installing relpack as a Linux tool, and its Debian package (cpack -G DEB):
#   bin/relpack
#   share/relinst/relinst, relinst.exe        the stubs relpack builds packages from
#   share/relinst/emulators/                  the emulator relpack web copies (when built)
#   share/man/man1/relpack.1.gz, relinst.1.gz the manual pages, made from docs/man/
#   share/bash-completion/completions/relpack
#   share/doc/relpack/                        the README, docs/relpack.md and the licence
# relpack finds the stubs beside itself in a build tree and in ../share/relinst installed
# (tools/relpack/data_files.cpp).
include(GNUInstallDirs)
set(RELINST_DATA_DIR ${CMAKE_INSTALL_DATADIR}/relinst)

install(TARGETS relpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# As files, not targets: install(TARGETS) may strip or rewrite a binary, and the stub's
# stamped block CRC covers every byte of it.
install(PROGRAMS $<TARGET_FILE:relinst> DESTINATION ${RELINST_DATA_DIR})
if(RELINST_DOS)
  install(FILES ${CMAKE_BINARY_DIR}/relinst.exe DESTINATION ${RELINST_DATA_DIR})
endif()

# The emulator's files that relpack web copies, from where scripts/install-deps put the
# npm package; left out when it is not there (relpack web then asks for --emulator-dir).
option(RELINST_INSTALL_EMULATOR "Install the emulator relpack web copies (build/web-deps)" ON)
set(EMULATOR_NPM ${CMAKE_BINARY_DIR}/web-deps/node_modules/emulators)
if(RELINST_INSTALL_EMULATOR)
  install(FILES ${EMULATOR_NPM}/package.json ${EMULATOR_NPM}/LICENSE
    DESTINATION ${RELINST_DATA_DIR}/emulators OPTIONAL)
  install(FILES ${EMULATOR_NPM}/dist/emulators.js ${EMULATOR_NPM}/dist/wdosbox.js
    ${EMULATOR_NPM}/dist/wdosbox.wasm ${EMULATOR_NPM}/dist/wdosbox-x.js ${EMULATOR_NPM}/dist/wdosbox-x.wasm
    DESTINATION ${RELINST_DATA_DIR}/emulators/dist OPTIONAL)
endif()

# The manual pages: the version, the date (SOURCE_DATE_EPOCH when set) and the data
# folder filled in, then compressed as Debian keeps them.
string(TIMESTAMP RELINST_MAN_DATE "%Y-%m-%d" UTC)
set(RELINST_MAN_DATA ${RELINST_DATA_DIR})
find_program(GZIP_PROGRAM gzip REQUIRED)
set(MAN_PAGES)
foreach(page relpack relinst)
  set(source ${CMAKE_SOURCE_DIR}/docs/man/${page}.1.in)
  set(made ${CMAKE_BINARY_DIR}/man/${page}.1)
  configure_file(${source} ${made} @ONLY)
  add_custom_command(OUTPUT ${made}.gz
    COMMAND ${GZIP_PROGRAM} -9n -c ${made} > ${made}.gz
    DEPENDS ${made} COMMENT "Compressing the manual page ${page}(1)")
  list(APPEND MAN_PAGES ${made}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${MAN_PAGES})
install(FILES ${MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${CMAKE_SOURCE_DIR}/tools/relpack/relpack.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME relpack)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/relpack.md ${CMAKE_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/relpack)

# --- The Debian package -------------------------------------------------------------
# Its library dependencies are read off the installed binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME relpack)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "relinst maintainers <relinst@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builds self-extracting MS-DOS release packages (relinst)")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "relpack turns a folder of files into a self-extracting
 installer for MS-DOS or a Linux terminal, and lists, verifies, extracts and
 previews such packages; relpack web puts a DOS package on a web page.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_STRIP_FILES OFF)
include(CPack)
