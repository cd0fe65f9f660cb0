# Debian's hardening flags (stack protector, fortified functions, full RELRO with immediate binding,
# format checks), from dpkg-buildflags, for builds that become a package. A switch of its own because
# _FORTIFY_SOURCE needs optimisation and the debug and sanitizer builds have none.
option(SORVANE_DEBIAN_BUILDFLAGS "Add the hardening flags of dpkg-buildflags (for packages)" OFF)
if(SORVANE_DEBIAN_BUILDFLAGS)
    find_program(SORVANE_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
    foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                                ${SORVANE_DPKG_BUILDFLAGS} --get ${kind}
                        OUTPUT_VARIABLE SORVANE_DEB_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    # The build type chooses the optimisation; the rest is appended.
    string(REGEX REPLACE "(^| )-O[0-9s]( |$)" " " SORVANE_DEB_CXXFLAGS "${SORVANE_DEB_CXXFLAGS}")
    string(REGEX REPLACE "(^| )-O[0-9s]( |$)" " " SORVANE_DEB_CFLAGS "${SORVANE_DEB_CFLAGS}")
    string(APPEND CMAKE_CXX_FLAGS " ${SORVANE_DEB_CPPFLAGS} ${SORVANE_DEB_CXXFLAGS}")
    string(APPEND CMAKE_C_FLAGS " ${SORVANE_DEB_CPPFLAGS} ${SORVANE_DEB_CFLAGS}")
    string(APPEND CMAKE_EXE_LINKER_FLAGS " ${SORVANE_DEB_LDFLAGS}")
    string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${SORVANE_DEB_LDFLAGS}")
    message(STATUS "Hardening flags: ${SORVANE_DEB_CPPFLAGS} ${SORVANE_DEB_CXXFLAGS} / ${SORVANE_DEB_LDFLAGS}")
endif()
