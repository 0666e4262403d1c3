# What `cmake --install` puts under the prefix: gaugehost in bin/, the .gau modules and the sample panel in
# share/cockpit-gauges/, the catalogue and the licence in share/doc/cockpit-gauges/, and the bash completion where
# bash-completion looks for it. The modules come from the win32 build; the catalogue is the one ./build.sh writes.
include(GNUInstallDirs)
set(GAUGE_PACKAGE cockpit-gauges)
set(GAUGE_WIN32_MODULE_DIR ${PROJECT_SOURCE_DIR}/build/win32/modules CACHE PATH "Where the .gau deliverables are built")
set(GAUGE_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/${GAUGE_PACKAGE})
set(GAUGE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${GAUGE_PACKAGE})

install(TARGETS gaugehost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(CODE "
  file(GLOB modules \"${GAUGE_WIN32_MODULE_DIR}/*.gau\")
  if(NOT modules)
    message(FATAL_ERROR \"No .gau modules in ${GAUGE_WIN32_MODULE_DIR}: build the win32 preset first (./build.sh)\")
  endif()")
install(DIRECTORY ${GAUGE_WIN32_MODULE_DIR}/ DESTINATION ${GAUGE_INSTALL_DATADIR}/gauges
  FILES_MATCHING PATTERN "*.gau")
install(FILES ${PROJECT_SOURCE_DIR}/panels/sample_panel.cfg ${PROJECT_SOURCE_DIR}/panels/sample_flight.txt
  DESTINATION ${GAUGE_INSTALL_DATADIR}/panels)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${GAUGE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/panel-makers.txt DESTINATION ${GAUGE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/gauges/ DESTINATION ${GAUGE_INSTALL_DOCDIR}/gauges)

install(FILES ${PROJECT_SOURCE_DIR}/host/cli/gaugehost-completion.bash RENAME gaugehost
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
