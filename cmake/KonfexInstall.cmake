# Installation layout (see KonfexLayout.cmake): the executables in bin/, the Localization
# folder beside them, the data files and the settings templates under share/konfex/.
include(KonfexLayout)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/Localization DESTINATION ${CMAKE_INSTALL_BINDIR}
    FILES_MATCHING PATTERN "*.lng")
install(FILES ${KONFEX_DATA_FILES}
    DESTINATION "${CMAKE_INSTALL_DATADIR}/konfex/${KONFEX_COMMON_FOLDER}")
install(FILES ${KONFEX_TEMPLATE_LOCAL}
    DESTINATION "${CMAKE_INSTALL_DATADIR}/konfex/${KONFEX_PROGRAM_FOLDER}"
    RENAME "${KONFEX_EXECUTABLE_NAME}.local")
install(FILES ${KONFEX_TEMPLATE_COMMON}
    DESTINATION "${CMAKE_INSTALL_DATADIR}/konfex/${KONFEX_PROGRAM_FOLDER}"
    RENAME "${KONFEX_EXECUTABLE_NAME}.common")
