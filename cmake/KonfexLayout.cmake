# Where the program's files stand, installed and in the build tree (the same layout below
# build/, so build/bin/konfex starts without installing):
#   bin/konfex, bin/Localization/*.lng
#   share/konfex/<brand>/Common/                the data files ("Messages.bla", "*.bla")
#   share/konfex/<brand>/<product> v<major>/    the settings templates <exe>.common, <exe>.local
# The program finds share/konfex relative to its own folder.
include(GNUInstallDirs)

set(KONFEX_BRAND "NIVO")
set(KONFEX_PRODUCT "Orrin Module RUVU")
set(KONFEX_EXECUTABLE_NAME "konfex")
set(KONFEX_COMMON_FOLDER "${KONFEX_BRAND}/Common")
set(KONFEX_PROGRAM_FOLDER "${KONFEX_BRAND}/${KONFEX_PRODUCT} v${PROJECT_VERSION_MAJOR}")

file(RELATIVE_PATH KONFEX_SHARE_RELATIVE_DIR "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_DATADIR}/konfex")
set(KONFEX_BUILD_SHARE_DIR "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${KONFEX_SHARE_RELATIVE_DIR}")

# The data files the installation provides; the tables arrive in data/ when generated.
file(GLOB KONFEX_DATA_FILES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/data/*.bla")
set(KONFEX_TEMPLATE_LOCAL "${PROJECT_SOURCE_DIR}/data/templates/konfex.local")
set(KONFEX_TEMPLATE_COMMON "${PROJECT_SOURCE_DIR}/data/templates/konfex.common")
