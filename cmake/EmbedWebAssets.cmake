# Writes the embedded web client's asset table: every file under WEB_DIR becomes one
# record (path below WEB_DIR with a leading "/", content type, the file's bytes, their
# gzip form and a tag of their content), in ascending byte order of path. Run as a script:
#   cmake -DWEB_DIR=... -DOUTPUT=... -P EmbedWebAssets.cmake
# Files are compressed here, once, at the highest level; the gzip form is kept only when
# it is at most nine tenths of the file (images are compressed already).
# The content types are chosen here and nowhere else; a file of an unknown kind stops the
# build rather than being served with a guessed type.

function(web_content_type path out)
  if(path STREQUAL "/gen/pages.json")
    set(type "application/octet-stream")
  elseif(path MATCHES "\\.js$")
    set(type "application/javascript; charset=utf-8")
  elseif(path MATCHES "\\.html$")
    set(type "text/html; charset=utf-8")
  elseif(path MATCHES "\\.css$")
    set(type "text/css; charset=utf-8")
  elseif(path MATCHES "\\.png$")
    set(type "image/png")
  elseif(path MATCHES "\\.ico$")
    set(type "image/x-icon")
  elseif(path MATCHES "\\.webmanifest$")
    set(type "application/manifest+json")
  else()
    message(FATAL_ERROR "web/${path}: no content type is defined for this kind of file")
  endif()
  set(${out} "${type}" PARENT_SCOPE)
endfunction()

# The bytes of `file` as a C string literal's contents (every byte a hex escape, so that
# any byte, a zero included, stays as it is) and their count, which excludes the
# literal's terminating zero.
function(c_bytes file out_bytes out_size)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${hex}")
  set(${out_bytes} "${bytes}" PARENT_SCOPE)
  set(${out_size} "${size}" PARENT_SCOPE)
endfunction()

get_filename_component(WEB_DIR "${WEB_DIR}" ABSOLUTE)
set(GZIP_DIR "${OUTPUT}.gz.d")
file(REMOVE_RECURSE "${GZIP_DIR}")
file(MAKE_DIRECTORY "${GZIP_DIR}")
file(GLOB_RECURSE files RELATIVE "${WEB_DIR}" "${WEB_DIR}/*")
if(NOT files)
  message(FATAL_ERROR "${WEB_DIR}: no web client files to embed")
endif()
list(SORT files COMPARE STRING)

set(arrays "")
set(records "")
set(index 0)
foreach(rel IN LISTS files)
  set(path "/${rel}")
  # Only such paths can be asked for (the asset route takes no other characters), and
  # they go into the C++ source as they are.
  if(NOT path MATCHES "^/[A-Za-z0-9_./-]+$")
    message(FATAL_ERROR "web/${rel}: a served file's path may hold only letters, digits, '_', '.', '-' and '/'")
  endif()
  web_content_type("${path}" type)
  c_bytes("${WEB_DIR}/${rel}" bytes size)
  string(APPEND arrays "constexpr char kData${index}[] = \"${bytes}\";\n")
  set(gzip "{}")
  if(NOT type MATCHES "^image/")
    set(packed "${GZIP_DIR}/${index}.gz")
    file(ARCHIVE_CREATE OUTPUT "${packed}" PATHS "${WEB_DIR}/${rel}" FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
    c_bytes("${packed}" gz_bytes gz_size)
    math(EXPR limit "${size} * 9 / 10")
    if(gz_size GREATER 0 AND gz_size LESS_EQUAL limit)
      string(APPEND arrays "constexpr char kGzip${index}[] = \"${gz_bytes}\";\n")
      set(gzip "{kGzip${index}, ${gz_size}}")
    endif()
  endif()
  file(SHA256 "${WEB_DIR}/${rel}" digest)
  string(SUBSTRING "${digest}" 0 24 tag)
  string(APPEND records "    {\"${path}\", \"${type}\", {kData${index}, ${size}}, ${gzip}, \"${tag}\"},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(REMOVE_RECURSE "${GZIP_DIR}")

set(text "// Written by cmake/EmbedWebAssets.cmake from the files of web/ at build time.
#include \"http/static_asset.h\"

#include <array>

namespace vantri {

namespace {

${arrays}
constexpr std::array<StaticAsset, ${index}> kAssets{{
${records}}};

}  // namespace

std::span<const StaticAsset> static_asset_table() { return kAssets; }

}  // namespace vantri
")
file(WRITE "${OUTPUT}" "${text}")
