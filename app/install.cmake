# Installation for a Linux desktop: the program and its command-line tool live in
# ${CMAKE_INSTALL_LIBEXECDIR}/sorvane-pdf-repair beside the two helpers (the pipeline looks for the
# helpers in the folder of the running executable); the bin folder gets relative symbolic links to them,
# so the real path, and with it the helpers, is found whichever way the program is started.
# Also the desktop entry, the icon, the licence, and the settings of the Debian package that CPack builds.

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

set(SORVANE_DESKTOP_ENTRY ${CMAKE_CURRENT_BINARY_DIR}/sorvane-pdf-repair.desktop)
file(WRITE ${SORVANE_DESKTOP_ENTRY} "[Desktop Entry]
Type=Application
Name=Sorvane PDF Repair
GenericName=PDF Repair
GenericName[de]=PDF-Reparatur
GenericName[fr]=Réparation de PDF
Comment=Repair damaged PDF files
Comment[de]=Beschädigte PDF-Dateien reparieren
Comment[fr]=Réparer des fichiers PDF endommagés
Exec=sorvane-pdf-repair
Icon=sorvane-pdf-repair
Terminal=false
Categories=Office;Utility;
Keywords=PDF;repair;recover;damaged;
StartupWMClass=sorvane-pdf-repair
")
install(FILES ${SORVANE_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/sorvane-pdf-repair.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sorvane-pdf-repair
        RENAME copyright)
# The help pages and the licence beside them, where the program's links look (app/CMakeLists.txt).
install(FILES ${SORVANE_HELP_FILES} DESTINATION ${SORVANE_HELP_INSTALL_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${SORVANE_HELP_INSTALL_DIR} RENAME LICENSE.txt)

# Debian package (cpack -G DEB in the build folder); the root CMakeLists.txt includes CPack. This file
# runs in a subfolder's scope, so the settings travel to it through the cache.
set(CPACK_GENERATOR DEB CACHE INTERNAL "")
set(CPACK_PACKAGE_NAME sorvane-pdf-repair CACHE INTERNAL "")
set(CPACK_PACKAGE_VENDOR Sorvane CACHE INTERNAL "")
# The package's maintainer field: whoever builds the package for distribution sets their own.
set(SORVANE_PACKAGE_CONTACT "Sorvane PDF Repair maintainers" CACHE STRING
    "Maintainer of the Debian package, as Name <address>")
set(CPACK_PACKAGE_CONTACT "${SORVANE_PACKAGE_CONTACT}" CACHE INTERNAL "")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Repairs damaged PDF files" CACHE INTERNAL "")
set(CPACK_PACKAGE_DESCRIPTION
    "Sorvane PDF Repair rebuilds damaged PDF files into new, readable ones. Each file gets a folder of its own holding the repaired file and, from the two helper programs, copies rebuilt from page images. The source files are only read. English, French and German."
    CACHE INTERNAL "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr CACHE INTERNAL "")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT CACHE INTERNAL "")
set(CPACK_DEBIAN_PACKAGE_SECTION utils CACHE INTERNAL "")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON CACHE INTERNAL "")
set(CPACK_STRIP_FILES ON CACHE INTERNAL "")
# Qt draws nothing readable without a font; the libraries come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core | fonts-liberation2" CACHE INTERNAL "")
# Qt's own translations give the standard buttons and file dialogs their French and German texts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n" CACHE INTERNAL "")
