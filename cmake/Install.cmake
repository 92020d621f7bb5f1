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

# The library for other programs (component Development, which the Debian package leaves
# out): the public headers, the static libraries and a CMake package, so that a project's
# find_package(plorvex) gives it plorvex::plorvex.
include(CMakePackageConfigHelpers)
set(plorvex_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/plorvex)
install(TARGETS plorvex plorvex_api plorvex_metadata plorvex_search plorvex_transform plorvex_encode plorvex_decode plorvex_simd plorvex_common
        EXPORT plorvexTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/plorvex DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT Development)
install(EXPORT plorvexTargets NAMESPACE plorvex:: DESTINATION ${plorvex_cmake_dir} COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/plorvexConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/plorvexConfig.cmake INSTALL_DESTINATION ${plorvex_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/plorvexConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/plorvexConfig.cmake ${PROJECT_BINARY_DIR}/plorvexConfigVersion.cmake
        DESTINATION ${plorvex_cmake_dir} COMPONENT Development)

# --- The Debian package (cpack -G DEB) -----------------------------------------------------

set(CPACK_GENERATOR DEB)
# The package holds the tool: the default component alone, without the library's headers,
# static libraries and CMake package (component Development), and without the Python module,
# which `cmake --install` puts where the interpreter that built it looks, not where a Debian
# package keeps Python modules.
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
