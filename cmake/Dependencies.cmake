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

if(WIN32)
  # Windows x64 through MinGW-w64 (cmake/mingw-w64.cmake). SQLite, cpp-httplib, libb2 and
  # Argon2 are static MinGW libraries built by scripts/windows-deps.sh, which prints their
  # folder; zlib is Debian's libz-mingw-w64-dev; nlohmann-json is Debian's header-only
  # package. The same target names as the Linux build, so the folders' lists stay as they
  # are. SHA-256 comes from Windows' CNG, so no OpenSSL. Everything links statically (the
  # compiler's runtime and winpthread too): the program needs no DLL beyond Windows' own.
  if(NOT VANTRI_MINGW_PREFIX)
    execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows-deps.sh
                    OUTPUT_VARIABLE _mingw_prefix OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _deps_rc)
    if(NOT _deps_rc EQUAL 0 OR NOT IS_DIRECTORY "${_mingw_prefix}/lib")
      message(FATAL_ERROR "scripts/windows-deps.sh failed (${_deps_rc}); set VANTRI_MINGW_PREFIX to its folder")
    endif()
    set(VANTRI_MINGW_PREFIX ${_mingw_prefix} CACHE PATH "Static MinGW libraries (scripts/windows-deps.sh)")
  endif()
  add_link_options(-static -static-libgcc -static-libstdc++)
  # windows.h (which httplib.h includes) stays lean: no min/max macros, and no GDI, whose
  # ERROR macro would clash with LogLevel::ERROR.
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX NOGDI _WIN32_WINNT=0x0A00)
  set(THREADS_PREFER_PTHREAD_FLAG ON)
  find_package(Threads REQUIRED)
  function(vantri_mingw_library name file)
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${file}
                          INTERFACE_INCLUDE_DIRECTORIES ${VANTRI_MINGW_PREFIX}/include)
  endfunction()
  vantri_mingw_library(PkgConfig::SQLITE3 ${VANTRI_MINGW_PREFIX}/lib/libsqlite3.a)
  vantri_mingw_library(PkgConfig::LIBB2 ${VANTRI_MINGW_PREFIX}/lib/libb2.a)
  vantri_mingw_library(PkgConfig::ARGON2 ${VANTRI_MINGW_PREFIX}/lib/libargon2.a)
  find_library(VANTRI_MINGW_ZLIB NAMES libz.a REQUIRED)
  vantri_mingw_library(PkgConfig::ZLIB ${VANTRI_MINGW_ZLIB})
  # The single header: compression through zlib, no TLS.
  add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED GLOBAL)
  set_target_properties(PkgConfig::HTTPLIB PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${VANTRI_MINGW_PREFIX}/include
    INTERFACE_COMPILE_DEFINITIONS CPPHTTPLIB_ZLIB_SUPPORT
    INTERFACE_LINK_LIBRARIES "PkgConfig::ZLIB;ws2_32;crypt32")
  # Debian's headers sit in /usr/include beside Linux's own, which the cross compiler must
  # not see: a folder holding only a link to nlohmann/ stands in for it.
  set(_json_dir ${PROJECT_BINARY_DIR}/nlohmann-include)
  file(MAKE_DIRECTORY ${_json_dir})
  file(CREATE_LINK /usr/include/nlohmann ${_json_dir}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_json_dir})
  # Windows' own libraries the platform layer calls.
  set(VANTRI_PLATFORM_SYSTEM_LIBS bcrypt ws2_32 iphlpapi shell32 advapi32 kernel32)
  return()
endif()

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
# What the platform layer links beyond the C++ runtime: SHA-256 from libcrypto.
set(VANTRI_PLATFORM_SYSTEM_LIBS PkgConfig::LIBCRYPTO)
