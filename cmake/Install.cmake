# What `cmake --install` puts where, and the Debian package that CPack builds from it.
# Install rules of every part go in the first section; the package description is last,
# since CPack reads its settings when it is included.

include(GNUInstallDirs)

# --- What is installed ---------------------------------------------------------------------

install(TARGETS quelvix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/quelvix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/quelvix.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quelvix)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian keeps the licence of a package as its copyright file.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# --- The Debian package (cpack -G DEB) -----------------------------------------------------

set(CPACK_GENERATOR DEB)
# The package holds the tool; the Python module goes where `cmake --install` puts it for the
# interpreter that built it, which is not where a Debian package keeps Python modules.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_PACKAGE_NAME plorvex)
set(CPACK_PACKAGE_VENDOR "the plorvex developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lossless JPEG rewriter: smaller, rotated or cropped files without re-encoding")
set(CPACK_PACKAGE_DESCRIPTION
    "quelvix rewrites JPEG files from their quantized DCT coefficients, never decoding them
to pixels, so the picture loses nothing. By default it writes a progressive file with
optimized Huffman tables, chosen by a search over scan configurations, and never larger
than the input. It also rotates, flips, transposes, crops and reduces to grayscale
losslessly, copies or strips metadata, and embeds ICC profiles.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the plorvex developers")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
