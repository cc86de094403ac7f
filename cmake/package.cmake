# The Debian package (`cpack -G DEB` in the build folder): everything `cmake --install` puts, under
# /usr. Its Depends come from dpkg-shlibdeps on the two commands (libdeflate, libstdc++, libgcc,
# libc, at the versions this build needs) and awk for norrigan-split-columns; building a program
# against the library also needs libdeflate-dev, which is suggested.
set(CPACK_PACKAGE_NAME norrigan)
set(CPACK_PACKAGE_VENDOR "The norrigan authors")
set(CPACK_PACKAGE_CONTACT "The norrigan authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "labels gene-expression samples with a support vector machine")
set(CPACK_PACKAGE_DESCRIPTION
    "norrigan labels the samples of a tab-delimited expression matrix with a trained SVM model, \
exactly and fast; norrigan-train trains such models from labelled samples (five kernels, \
cross-validation, grid search, class probabilities, gene selection). The package also holds the \
SVM library (static, with its headers, a CMake package and a pkg-config file).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "awk")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libdeflate-dev")
set(CPACK_STRIP_FILES ON)
include(CPack)
