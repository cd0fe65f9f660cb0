# Installation for a Linux desktop: the program and its command-line tool live in
# ${CMAKE_INSTALL_LIBEXECDIR}/sorvane-pdf-repair beside the two helpers (the pipeline looks for the
# helpers in the folder of the running executable); the bin folder gets relative symbolic links to them,
# so the real path, and with it the helpers, is found whichever way the program is started.
# Also the desktop entry, the metainfo, icons, manual pages, completion, the licence, and the settings
# of the Debian package that CPack builds.

set(SORVANE_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/sorvane-pdf-repair)
file(RELATIVE_PATH SORVANE_BIN_TO_PROGRAM /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${SORVANE_PROGRAM_DIR})

set(SORVANE_LINKED_PROGRAMS sorvane-pdf-repair)
if(TARGET sorvane-repair)
    list(APPEND SORVANE_LINKED_PROGRAMS sorvane-repair)
endif()
foreach(program ${SORVANE_LINKED_PROGRAMS})
    install(CODE "
        set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        file(MAKE_DIRECTORY \"\${bin}\")
        file(REMOVE \"\${bin}/${program}\")
        message(STATUS \"Installing: \${bin}/${program} -> ${SORVANE_BIN_TO_PROGRAM}/${program}\")
        file(CREATE_LINK \"${SORVANE_BIN_TO_PROGRAM}/${program}\" \"\${bin}/${program}\" SYMBOLIC)
    ")
endforeach()

# The desktop entry under its reverse-DNS id, the AppStream metainfo, the icons, the manual pages and
# the shell completion come from packaging/.
set(SORVANE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(SORVANE_APP_ID org.sorvane.PdfRepair)
install(FILES ${SORVANE_PACKAGING_DIR}/${SORVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The metainfo names a web site for its home page and screenshots only when one is given: screenshots
# must be reachable on the web, and the pictures in docs/ have no address of their own.
set(SORVANE_WEB_BASE "" CACHE STRING
    "Web folder holding the home page and the screenshots of docs/, ending with /, for the AppStream metainfo")
set(SORVANE_METAINFO_WEB "")
if(SORVANE_WEB_BASE)
    set(SORVANE_METAINFO_WEB "  <url type=\"homepage\">${SORVANE_WEB_BASE}</url>
  <screenshots>
    <screenshot type=\"default\">
      <caption>The files to repair</caption>
      <image>${SORVANE_WEB_BASE}view-files-en.png</image>
    </screenshot>
    <screenshot>
      <caption>Files repaired, partly repaired and lost, each with its verdict</caption>
      <image>${SORVANE_WEB_BASE}view-verdicts-en.png</image>
    </screenshot>
    <screenshot>
      <caption>A rescued file with its first page beside the list</caption>
      <image>${SORVANE_WEB_BASE}view-preview-en.png</image>
    </screenshot>
  </screenshots>
")
endif()
set(SORVANE_RELEASE_DATE 2025-01-15)
configure_file(${SORVANE_PACKAGING_DIR}/${SORVANE_APP_ID}.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/${SORVANE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${SORVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/sorvane-pdf-repair.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
    install(FILES ${SORVANE_PACKAGING_DIR}/icons/sorvane-pdf-repair-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME sorvane-pdf-repair.png)
endforeach()

# Manual pages, compressed as Debian wants them; shell completion for the command-line tool.
find_program(SORVANE_GZIP gzip REQUIRED)
foreach(page sorvane-pdf-repair.1 sorvane-repair.1)
    add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
                       COMMAND ${SORVANE_GZIP} -9nc ${SORVANE_PACKAGING_DIR}/man/${page} > ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz
                       DEPENDS ${SORVANE_PACKAGING_DIR}/man/${page} VERBATIM)
    list(APPEND SORVANE_COMPRESSED_DOCS ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
                   COMMAND ${SORVANE_GZIP} -9nc ${SORVANE_PACKAGING_DIR}/changelog > ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
                   DEPENDS ${SORVANE_PACKAGING_DIR}/changelog VERBATIM)
list(APPEND SORVANE_COMPRESSED_DOCS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_target(sorvane_compressed_docs ALL DEPENDS ${SORVANE_COMPRESSED_DOCS})
install(FILES ${SORVANE_PACKAGING_DIR}/completion/sorvane-repair.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME sorvane-repair)
install(FILES ${SORVANE_PACKAGING_DIR}/completion/_sorvane-repair
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# The licence and the notices of every library the package carries or links, as Debian reads them.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE SORVANE_LICENCE_TEXT)
configure_file(${SORVANE_PACKAGING_DIR}/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sorvane-pdf-repair)
# The help pages and the licence beside them, where the program's links look (app/CMakeLists.txt).
install(FILES ${SORVANE_HELP_FILES} DESTINATION ${SORVANE_HELP_INSTALL_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${SORVANE_HELP_INSTALL_DIR} RENAME LICENSE.txt)

# Debian package (cpack -G DEB in the build folder); the root CMakeLists.txt includes CPack. This file
# runs in a subfolder's scope, so the settings travel to it through the cache.
set(CPACK_GENERATOR DEB CACHE INTERNAL "")
set(CPACK_PACKAGE_NAME sorvane-pdf-repair CACHE INTERNAL "")
set(CPACK_PACKAGE_VENDOR Sorvane CACHE INTERNAL "")
# The package's maintainer field: whoever builds the package for distribution sets their own.
set(SORVANE_PACKAGE_CONTACT "Sorvane PDF Repair maintainers <maintainers@sorvane.invalid>" CACHE STRING
    "Maintainer of the Debian package, as Name <address>")
set(CPACK_PACKAGE_CONTACT "${SORVANE_PACKAGE_CONTACT}" CACHE INTERNAL "")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Repairs damaged PDF files" CACHE INTERNAL "")
# Debian wants the lines of the long description at most 80 characters wide: they come from a file,
# as a value with line breaks would be cut at the first one.
unset(CPACK_PACKAGE_DESCRIPTION CACHE)
set(CPACK_PACKAGE_DESCRIPTION_FILE ${SORVANE_PACKAGING_DIR}/description.txt CACHE INTERNAL "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr CACHE INTERNAL "")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT CACHE INTERNAL "")
set(CPACK_DEBIAN_PACKAGE_SECTION utils CACHE INTERNAL "")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON CACHE INTERNAL "")
set(CPACK_STRIP_FILES ON CACHE INTERNAL "")
set(CPACK_POST_BUILD_SCRIPTS ${SORVANE_PACKAGING_DIR}/InstalledSize.cmake CACHE INTERNAL "")
# Qt draws nothing readable without a font; the libraries come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core | fonts-liberation2" CACHE INTERNAL "")
# Qt's own translations give the standard buttons and file dialogs their French and German texts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n" CACHE INTERNAL "")
