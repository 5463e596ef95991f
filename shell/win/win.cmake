# vantri-shell.exe: the Win32 layer of win/ over the same core and updater as the GTK
# program, with the WebView2 SDK's headers and its loader DLL, which is copied beside the
# program. Included by shell/CMakeLists.txt on Windows.
set(_sdk ${VANTRI_WEBVIEW2_SDK})
# The SDK's header includes "EventToken.h", which MinGW ships in lower case.
set(_shim ${CMAKE_CURRENT_BINARY_DIR}/webview2-shim)
file(WRITE ${_shim}/EventToken.h "#pragma once\n#include <eventtoken.h>\n")
add_library(webview2_loader_headers INTERFACE)
target_include_directories(webview2_loader_headers INTERFACE ${_sdk}/include ${_shim})
add_library(webview2_loader SHARED IMPORTED GLOBAL)
set_target_properties(webview2_loader PROPERTIES
  IMPORTED_LOCATION ${_sdk}/x64/WebView2Loader.dll
  IMPORTED_IMPLIB ${_sdk}/x64/WebView2Loader.dll.lib
  INTERFACE_LINK_LIBRARIES webview2_loader_headers)

file(GLOB _shell_win CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win/*.cpp)
list(FILTER _shell_win EXCLUDE REGEX "/main\\.cpp$")
# Built with GDI's declarations, which every other source goes without (NOGDI).
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/win/notice_gdi.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
add_library(vantri_shell_win STATIC ${_shell_win})
target_include_directories(vantri_shell_win PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/win ${PROJECT_SOURCE_DIR})
target_compile_definitions(vantri_shell_win PUBLIC UNICODE _UNICODE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
target_compile_options(vantri_shell_win PRIVATE -Wno-unknown-pragmas)  # the SDK header's MSVC pragmas
target_link_libraries(vantri_shell_win PUBLIC vantri_shell_core vantri_shell_platform webview2_loader ole32 oleaut32 uuid shell32 user32 gdi32)

# The icon, version and manifest; the icon is the web client's.
configure_file(${PROJECT_SOURCE_DIR}/web/favicon.ico ${CMAKE_CURRENT_BINARY_DIR}/favicon.ico COPYONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/win/vantri-shell.manifest ${CMAKE_CURRENT_BINARY_DIR}/vantri-shell.manifest COPYONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/win/vantri-shell.rc ${CMAKE_CURRENT_BINARY_DIR}/vantri-shell.rc COPYONLY)

add_executable(vantri-shell WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/win/main.cpp ${_settings}
  ${CMAKE_CURRENT_BINARY_DIR}/vantri-shell.rc)
target_link_options(vantri-shell PRIVATE -municode)
target_link_libraries(vantri-shell PRIVATE vantri_shell_win vantri_shell_updater)
set_target_properties(vantri-shell PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
add_custom_command(TARGET vantri-shell POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_sdk}/x64/WebView2Loader.dll ${PROJECT_BINARY_DIR}/bin/)

if(VANTRI_TESTS)
  # The same program reading the update host and key from its environment, for the
  # updater's tests against their own release server; never shipped.
  add_executable(vantri-shell-test-settings WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/win/main.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/updater/build_settings.cpp ${CMAKE_CURRENT_BINARY_DIR}/vantri-shell.rc)
  target_compile_definitions(vantri-shell-test-settings PRIVATE VANTRI_SHELL_SETTINGS_FROM_ENV=1)
  target_link_options(vantri-shell-test-settings PRIVATE -municode)
  target_link_libraries(vantri-shell-test-settings PRIVATE vantri_shell_win vantri_shell_updater)
  set_target_properties(vantri-shell-test-settings PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endif()
