# The Debian package of the box (make package): the three programs, qbxenv,
# the daemon's working directory (bin/linkprobe, scripts/), the units and the
# default configuration, that is the "box" install component. The tools
# (camsim, qbxview, ...) are for development and tests and stay out.

# An install (and cpack) takes what is built; it would otherwise build every
# target, the tests too, before it. `make package` builds the box's programs.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillerbandix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QBX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Box between a gimbal camera and its viewers")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The daemon quillerbandix and the two pumps packetpump and framepump of a
small Linux box on a gimbal camera's Wi-Fi: they relay the camera's live
video to viewers, turn viewer, RC and joystick commands into camera and
gimbal packets, decode the camera's status and keep the box's settings.
systemd units start them and start each again whenever it exits.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};box;/")
set(CPACK_STRIP_FILES ON)

# The libraries come from dpkg-shlibdeps; the tools the daemon and the box
# scripts run are named here: ip (iproute2), killall (psmisc), ping, iwlist
# (wireless-tools), curl for the camera's media listing and iw for linkprobe. amixer is only needed with a sound
# card, and tvservice only on a Raspberry Pi, where the firmware brings it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "iproute2, psmisc, iputils-ping, wireless-tools, curl, iw")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "alsa-utils")

set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/deploy/debian/postinst
    ${PROJECT_SOURCE_DIR}/deploy/debian/prerm
    ${PROJECT_SOURCE_DIR}/deploy/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
