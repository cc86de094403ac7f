# What `cmake --install` puts under the prefix: the two commands and norrigan-split-columns in bin/,
# their man pages and bash completions, the documents, the demo, and the SVM library for C++
# programs: libnorrigan.a, its headers under include/norrigan/, a CMake package
# (find_package(norrigan) gives norrigan::svm) and a pkg-config file (norrigan.pc).
#
# The library is one archive made of the objects of every layer below the commands, not one archive
# per layer: a program then links one name (-lnorrigan) in any order, and the layers' objects are
# compiled once, for the layers and for it alike. Its headers keep the folders the sources include
# them by ("machine/machine.h", "predict/predict.h"), so the include path is include/norrigan, and a
# program includes them exactly as the commands do. cli is the norrigan command's own code and is
# left out.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Installing (and cpack, which installs) takes what is built and builds nothing: the package test
# runs cpack from inside a test run, where building the whole tree would be wrong.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(NORRIGAN_LIBRARY_LAYERS common expression examples machine kernels model predict solver results trainer)
set(NORRIGAN_HEADER_FOLDERS ${NORRIGAN_LIBRARY_LAYERS})

set(objects)
foreach(layer ${NORRIGAN_LIBRARY_LAYERS})
  list(APPEND objects $<TARGET_OBJECTS:norrigan_${layer}>)
endforeach()
add_library(norrigan_library STATIC ${objects})
set_target_properties(norrigan_library PROPERTIES OUTPUT_NAME norrigan EXPORT_NAME svm LINKER_LANGUAGE CXX)
target_include_directories(norrigan_library INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/norrigan>)
# The headers need C++20, and inline arithmetic in them must not be contracted into fused
# multiply-adds, or a program would not get the commands' results bit for bit.
target_compile_features(norrigan_library INTERFACE cxx_std_20)
target_compile_options(norrigan_library INTERFACE -ffp-contract=off)
target_link_libraries(norrigan_library INTERFACE deflate Threads::Threads)

install(TARGETS norrigan norrigan-train RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS scripts/split-columns DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME norrigan-split-columns)
# The man pages carry the version from project(), like the commands.
foreach(page norrigan norrigan-train norrigan-split-columns)
  configure_file(man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES completions/norrigan completions/norrigan-train completions/norrigan-split-columns
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES LICENSE NEWS.md README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES demo/matrix.txt demo/model.svm demo/train-matrix.txt demo/train-labels.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/demo)
install(DIRECTORY examples/snakemake DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN ".snakemake" EXCLUDE PATTERN "results" EXCLUDE)

install(TARGETS norrigan_library EXPORT norrigan-targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(folder ${NORRIGAN_HEADER_FOLDERS})
  install(DIRECTORY src/${folder}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/norrigan/${folder}
          FILES_MATCHING PATTERN "*.h")
endforeach()

set(NORRIGAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/norrigan)
install(EXPORT norrigan-targets NAMESPACE norrigan:: DESTINATION ${NORRIGAN_CMAKE_DIR})
configure_package_config_file(cmake/norrigan-config.cmake.in
                              ${CMAKE_BINARY_DIR}/norrigan-config.cmake
                              INSTALL_DESTINATION ${NORRIGAN_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/norrigan-config-version.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/norrigan-config.cmake
              ${CMAKE_BINARY_DIR}/norrigan-config-version.cmake
        DESTINATION ${NORRIGAN_CMAKE_DIR})

# The pkg-config file finds its prefix from its own place, so a copy installed under any prefix
# (cmake --install --prefix, an unpacked package) points at its own headers and library.
file(RELATIVE_PATH NORRIGAN_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" NORRIGAN_PC_TO_PREFIX ${NORRIGAN_PC_TO_PREFIX})
configure_file(cmake/norrigan.pc.in ${CMAKE_BINARY_DIR}/norrigan.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/norrigan.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
