# The Windows x64 build, cross-built with MinGW-w64 (cmake/mingw-w64-x86_64.cmake)
# and tested under Wine: scripts/test-windows.sh configures, builds and runs it.
#
# Sources are chosen by name: files ending in _posix.cpp are left out here, and
# files ending in _windows.cpp (or under src/platform/windows/) are left out of
# the Linux build. libcurl is not used: HTTP goes through WinHTTP.

set(CP_XLSXWRITER_PREFIX "" CACHE PATH "Install prefix of libxlsxwriter cross-built for Windows")
set(CP_HTTPLIB_DIR "" CACHE PATH "Folder of cpp-httplib's single header (Debian's source package), for the fake server of the tests")

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# Windows 7 is the oldest system the program runs on; text at every Windows
# call is UTF-16 (the W functions).
set(CP_WINDOWS_DEFINITIONS UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)

# Host core: what does not depend on the desktop shell.
file(GLOB_RECURSE CP_CORE_SOURCES CONFIGURE_DEPENDS src/core/*.cpp src/xlsx/*.cpp src/net/*.cpp)
list(FILTER CP_CORE_SOURCES EXCLUDE REGEX "_posix\\.cpp$|/curl_client\\.cpp$")
add_library(cpcore STATIC ${CP_CORE_SOURCES})
target_include_directories(cpcore PUBLIC src)
target_compile_definitions(cpcore PUBLIC ${CP_WINDOWS_DEFINITIONS})
target_compile_options(cpcore PRIVATE ${CP_WARNING_FLAGS})
target_link_libraries(cpcore PUBLIC Threads::Threads ZLIB::ZLIB winhttp)

if(CP_XLSXWRITER_PREFIX)
  find_library(CP_XLSXWRITER_LIBRARY NAMES libxlsxwriter.a xlsxwriter
    PATHS ${CP_XLSXWRITER_PREFIX}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  add_library(cp_xlsxwriter STATIC IMPORTED)
  set_target_properties(cp_xlsxwriter PROPERTIES
    IMPORTED_LOCATION ${CP_XLSXWRITER_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${CP_XLSXWRITER_PREFIX}/include
    INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
endif()

# Start-up pieces of the Windows program (runtime test, message box) and the
# WebView2 loader; the backend behind platform/shell.h joins them.
file(GLOB CP_WINDOWS_PLATFORM_SOURCES CONFIGURE_DEPENDS src/platform/windows/*.cpp)
add_library(cpwindows STATIC ${CP_WINDOWS_PLATFORM_SOURCES})
target_compile_options(cpwindows PRIVATE ${CP_WARNING_FLAGS})
target_link_libraries(cpwindows PUBLIC cpcore ole32 shell32 user32 advapi32 uuid)

# The executable's resources: icon group 3 drawn from the page icon, the
# manifest and the version record. An object library, so that whatever links
# it carries them.
enable_language(RC)
set(CP_RESOURCE_DIR ${CMAKE_SOURCE_DIR}/src/platform/windows/resources)
set(CP_RESOURCE_OUT ${CMAKE_BINARY_DIR}/resources)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(
  OUTPUT ${CP_RESOURCE_OUT}/program.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CP_RESOURCE_OUT}
  COMMAND Python3::Interpreter ${CP_RESOURCE_DIR}/make_icon.py
    ${CMAKE_SOURCE_DIR}/frontend/public/favicon.png ${CP_RESOURCE_OUT}/program.ico
  DEPENDS ${CP_RESOURCE_DIR}/make_icon.py ${CMAKE_SOURCE_DIR}/frontend/public/favicon.png
  COMMENT "Drawing the program icon"
  VERBATIM)
configure_file(${CP_RESOURCE_DIR}/program.manifest ${CP_RESOURCE_OUT}/program.manifest @ONLY)
configure_file(${CP_RESOURCE_DIR}/program.rc.in ${CP_RESOURCE_OUT}/program.rc @ONLY)
set_source_files_properties(${CP_RESOURCE_OUT}/program.rc PROPERTIES
  OBJECT_DEPENDS "${CP_RESOURCE_OUT}/program.ico;${CP_RESOURCE_OUT}/program.manifest")
add_library(cpresources OBJECT ${CP_RESOURCE_OUT}/program.rc)
target_compile_options(cpresources PRIVATE $<$<COMPILE_LANGUAGE:RC>:-c65001>)

if(CP_BUILD_TESTS)
  enable_testing()
  # googletest from Debian's source package (libgtest-dev ships its sources).
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

  # The platform-independent tests that cover what this build holds, and the
  # Windows tests of their own.
  file(GLOB CP_WINDOWS_TESTS CONFIGURE_DEPENDS
    tests/unit/json*_test.cpp tests/unit/xlsx*_test.cpp tests/unit/http_client_test.cpp
    tests/windows/*_test.cpp)
  # The fake event platform on loopback. Debian's binary package splits
  # httplib.h into a header and a Linux library; its source package has the
  # single header that builds for Windows too.
  find_path(CP_HTTPLIB_INCLUDE httplib.h PATHS ${CP_HTTPLIB_DIR} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  add_library(fake_platform STATIC tests/fake_platform/fake_platform.cpp)
  target_include_directories(fake_platform PUBLIC tests/fake_platform)
  target_include_directories(fake_platform SYSTEM PRIVATE ${CP_HTTPLIB_INCLUDE})
  target_compile_definitions(fake_platform PRIVATE ${CP_WINDOWS_DEFINITIONS})
  target_link_libraries(fake_platform PUBLIC Threads::Threads ws2_32)
  foreach(src ${CP_WINDOWS_TESTS})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_include_directories(${name} PRIVATE tests/unit)
    target_link_libraries(${name} PRIVATE cpwindows cpcore fake_platform gtest gtest_main)
    target_compile_options(${name} PRIVATE ${CP_WARNING_FLAGS})
    target_compile_definitions(${name} PRIVATE CP_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
    # One Wine process per program: starting one per test case would cost more
    # than the tests.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endforeach()
  target_link_libraries(resources_test PRIVATE cpresources version)
  # Tests that open windows need a display (scripts/test-windows.sh runs them
  # under Xvfb); the others run without one.
  set_tests_properties(message_box_test PROPERTIES LABELS display)
  # Both write the runtime's real keys in the prefix's registry.
  set_tests_properties(system_check_test webview2_loader_test PROPERTIES RESOURCE_LOCK webview2-runtime-keys)
endif()
