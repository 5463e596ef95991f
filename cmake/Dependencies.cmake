# Keeps in a source list only the files of the platform being built: *_win.cpp on
# Windows, *_posix.cpp elsewhere; files without either suffix serve both.
function(vantri_platform_sources list_var)
  if(WIN32)
    list(FILTER ${list_var} EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER ${list_var} EXCLUDE REGEX "_win\\.cpp$")
  endif()
  set(${list_var} ${${list_var}} PARENT_SCOPE)
endfunction()

# Every dependency comes from a Debian package, found through pkg-config or CMake.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(LIBB2 REQUIRED IMPORTED_TARGET libb2)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
# Debian ships cpp-httplib as a compiled library: its pkg-config flags carry the
# defines the library was built with, which every includer must share. It links its own
# TLS and compression libraries; their headers, which httplib.h includes under those
# defines, come with the packages of scripts/install-deps.sh.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
find_package(nlohmann_json 3.11 REQUIRED)
