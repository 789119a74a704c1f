# zlib, libjpeg and mpg123. Natively they are the system's packages; for mingw,
# zlib comes from the cross package and the other two from the cache folder that
# scripts/build-win-deps fills (passed as QVX_WIN_DEPS).
if(MINGW)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
if(MINGW)
  if(NOT QVX_WIN_DEPS)
    if(DEFINED ENV{QVX_WIN_DEPS})
      set(QVX_WIN_DEPS $ENV{QVX_WIN_DEPS})
    else()
      set(QVX_WIN_DEPS $ENV{HOME}/.cache/qvx-win-deps)
    endif()
  endif()
  find_library(QVX_JPEG_LIB NAMES libjpeg.a jpeg PATHS ${QVX_WIN_DEPS}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  find_library(QVX_MPG123_LIB NAMES libmpg123.a mpg123 PATHS ${QVX_WIN_DEPS}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(QVX_DEPS_INCLUDE ${QVX_WIN_DEPS}/include)
  set(QVX_DEPS_LIBS ${QVX_JPEG_LIB} ${QVX_MPG123_LIB} ZLIB::ZLIB shlwapi)
else()
  find_package(JPEG REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
  set(QVX_DEPS_INCLUDE "")
  set(QVX_DEPS_LIBS JPEG::JPEG PkgConfig::MPG123 ZLIB::ZLIB)
endif()
add_library(qvx_deps INTERFACE)
target_include_directories(qvx_deps SYSTEM INTERFACE ${QVX_DEPS_INCLUDE})
target_link_libraries(qvx_deps INTERFACE ${QVX_DEPS_LIBS})

# GoogleTest is built from its source in every toolchain, with the tests' flags,
# so that it and the -fno-rtti tests agree.
set(QVX_GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest source folder")
