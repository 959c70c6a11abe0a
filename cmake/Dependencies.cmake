find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Xml DBus Test)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavdevice libavfilter libswscale libswresample libavutil)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(MINIUPNPC REQUIRED IMPORTED_TARGET miniupnpc)

# Debian's civetweb ships neither a pkg-config file nor a CMake package for C.
find_path(CIVETWEB_INCLUDE_DIR civetweb.h REQUIRED)
find_library(CIVETWEB_LIBRARY civetweb REQUIRED)
add_library(orvanta_civetweb INTERFACE)
target_include_directories(orvanta_civetweb INTERFACE ${CIVETWEB_INCLUDE_DIR})
target_link_libraries(orvanta_civetweb INTERFACE ${CIVETWEB_LIBRARY})

if(ORVANTA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ORVANTA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
