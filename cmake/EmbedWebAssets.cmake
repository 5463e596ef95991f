# Writes the embedded web client's asset table: every file under WEB_DIR becomes one
# record (path below WEB_DIR with a leading "/", content type, the file's bytes), in
# ascending byte order of path. Run as a script:
#   cmake -DWEB_DIR=... -DOUTPUT=... -P EmbedWebAssets.cmake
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

get_filename_component(WEB_DIR "${WEB_DIR}" ABSOLUTE)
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
  file(READ "${WEB_DIR}/${rel}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # Every byte as a hex escape, so that any byte, a zero included, stays as it is; the
  # record's length excludes the literal's terminating zero.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${hex}")
  string(APPEND arrays "constexpr char kData${index}[] = \"${bytes}\";\n")
  string(APPEND records "    {\"${path}\", \"${type}\", {kData${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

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
