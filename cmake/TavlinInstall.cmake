# What `cmake --install` lays out, by the GNU directory layout: the program in bin (as "tavlin"), the user
# guide under share/tavlin, the desktop entry, the icons in the hicolor theme, the preset file type, the
# AppStream metainfo and the man page.
set(TAVLIN_APP_ID org.tavlin.Tavlin)
set(TAVLIN_LINUX_DIR ${CMAKE_SOURCE_DIR}/resources/linux)
set(TAVLIN_MAN_GUIDE ${CMAKE_INSTALL_FULL_DATADIR}/tavlin/guide/index.html)

install(PROGRAMS $<TARGET_FILE:Tavlin> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME tavlin)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/guide/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tavlin/guide)

install(FILES ${TAVLIN_LINUX_DIR}/${TAVLIN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TAVLIN_LINUX_DIR}/${TAVLIN_APP_ID}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

configure_file(${TAVLIN_LINUX_DIR}/${TAVLIN_APP_ID}.metainfo.xml ${CMAKE_BINARY_DIR}/linux/${TAVLIN_APP_ID}.metainfo.xml
  @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/linux/${TAVLIN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

configure_file(${TAVLIN_LINUX_DIR}/tavlin.1 ${CMAKE_BINARY_DIR}/linux/tavlin.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/linux/tavlin.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
