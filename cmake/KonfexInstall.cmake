# Installation layout: the executables in bin/, the Localization folder beside them.
include(GNUInstallDirs)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/Localization DESTINATION ${CMAKE_INSTALL_BINDIR}
    FILES_MATCHING PATTERN "*.lng")
