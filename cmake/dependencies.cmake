# Every dependency comes from the distribution's packages (make deps).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
pkg_check_modules(INIH REQUIRED IMPORTED_TARGET inih)
# sd_notify: the programs tell systemd when they are ready and that they live.
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)

# framepump and camsim speak UDT to the camera. Debian builds libudt for amd64
# and i386 only, so a build for another architecture may leave both out.
option(QBX_WITH_UDT "Build framepump, camsim and their tests (libudt)" ON)
if(QBX_WITH_UDT)
  find_path(UDT_INCLUDE_DIR udt/udt.h REQUIRED)
  find_library(UDT_LIBRARY udt REQUIRED)
  add_library(qbx_udt INTERFACE)
  target_include_directories(qbx_udt SYSTEM INTERFACE ${UDT_INCLUDE_DIR})
  target_link_libraries(qbx_udt INTERFACE ${UDT_LIBRARY} Threads::Threads)
else()
  message(STATUS "QBX_WITH_UDT is off: framepump, camsim and their tests are left out")
endif()

if(QBX_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
