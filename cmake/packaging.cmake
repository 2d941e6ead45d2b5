# The Debian package (make deb: cpack -G DEB in a release build).  It holds
# what cmake --install puts under the prefix: the three programs, their man
# pages, the docs and the sample texts.  Its dependencies come from the
# shared libraries the programs link (dpkg-shlibdeps).
set(TORNIQ_MAINTAINER "TORNIQ maintainers <maintainers@torniq.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torniq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TORNIQ_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "callback verifier door for a multi-node dial-up BBS")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # torniq_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TORNIQ_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "torniq is started by the host BBS for one caller. It confirms the caller's
phone number, checks it against an exclusion list, hangs up, dials the
caller back through the modem, checks the BBS password against the host's
stored hash and raises the caller's access in the host's user file.
.
doordrv is its door driver on Linux: it serves one door run over a real
modem on a serial port or over a simulated phone line whose caller is a
terminal, a telnet client or a script. nodetool makes sample nodes.")

include(CPack)
