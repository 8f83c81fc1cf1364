# The Windows x64 build, cross-built with MinGW-w64 (cmake/mingw-w64-x86_64.cmake)
# and tested under Wine: scripts/test-windows.sh configures, builds and runs it.
#
# The host's layers are the Linux build's (src/CMakeLists.txt), with the
# Windows side of each: files ending in _windows.cpp instead of _posix.cpp,
# WinHTTP instead of libcurl, and the WebView2 backend (src/platform/webview2/)
# behind the shell interface.

set(CP_XLSXWRITER_PREFIX "" CACHE PATH "Install prefix of libxlsxwriter cross-built for Windows")
set(CP_HTTPLIB_DIR "" CACHE PATH "Folder of cpp-httplib's single header (Debian's source package), for the fake server of the tests")
set(CP_QPDF_PREFIX "" CACHE PATH "Install prefix of qpdf cross-built for Windows (else joining PDF files refuses)")
set(CP_QPDF_LINK_LIBRARIES ZLIB::ZLIB CACHE STRING "What the cross-built qpdf itself links")
set(CP_PNG_PREFIX "" CACHE PATH "Install prefix of libpng cross-built for Windows")
set(CP_JPEG_PREFIX "" CACHE PATH "Install prefix of libjpeg-turbo cross-built for Windows")
set(CP_GTEST_PREFIX "" CACHE PATH "Install prefix of googletest cross-built for Windows (else built here from /usr/src/googletest)")
set(CP_WEBVIEW2_SDK_DIR "" CACHE PATH "Microsoft.Web.WebView2 package folder (scripts/test-windows.sh restores it)")

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# Windows 10 is the oldest system the program runs on (the WebView2 runtime
# no longer supports older ones); text at every Windows
# call is UTF-16 (the W functions); localtime_r comes with the POSIX level.
set(CP_WINDOWS_DEFINITIONS UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00
                           _POSIX_C_SOURCE=200809L)
add_compile_definitions(${CP_WINDOWS_DEFINITIONS})

if(NOT CP_XLSXWRITER_PREFIX)
  message(FATAL_ERROR "CP_XLSXWRITER_PREFIX: libxlsxwriter cross-built for Windows (scripts/test-windows.sh builds it)")
endif()
find_library(CP_XLSXWRITER_LIBRARY NAMES libxlsxwriter.a xlsxwriter
  PATHS ${CP_XLSXWRITER_PREFIX}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(cp_xlsxwriter STATIC IMPORTED)
set_target_properties(cp_xlsxwriter PROPERTIES
  IMPORTED_LOCATION ${CP_XLSXWRITER_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${CP_XLSXWRITER_PREFIX}/include
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)

# Microsoft's WebView2 SDK: its header for the interfaces, its loader DLL
# beside the program (the environment is created through the loader).
if(NOT CP_WEBVIEW2_SDK_DIR OR NOT EXISTS ${CP_WEBVIEW2_SDK_DIR}/build/native/include/WebView2.h)
  message(FATAL_ERROR "CP_WEBVIEW2_SDK_DIR: the Microsoft.Web.WebView2 package folder (scripts/test-windows.sh restores it)")
endif()
set(CP_WEBVIEW2_LOADER_DLL ${CP_WEBVIEW2_SDK_DIR}/build/native/x64/WebView2Loader.dll)
# The header includes <EventToken.h>; MinGW ships it in lower case.
file(WRITE ${CMAKE_BINARY_DIR}/webview2-sdk-include/EventToken.h "#include <eventtoken.h>\n")
add_library(cp_webview2_sdk INTERFACE)
target_include_directories(cp_webview2_sdk SYSTEM INTERFACE ${CP_WEBVIEW2_SDK_DIR}/build/native/include
  ${CMAKE_BINARY_DIR}/webview2-sdk-include)
configure_file(${CP_WEBVIEW2_LOADER_DLL} ${CMAKE_BINARY_DIR}/WebView2Loader.dll COPYONLY)
# libpng and libjpeg-turbo, static, from Debian's sources (scripts/test-windows.sh).
foreach(lib PNG JPEG)
  if(NOT CP_${lib}_PREFIX)
    message(FATAL_ERROR "CP_${lib}_PREFIX: cross-built for Windows (scripts/test-windows.sh builds it)")
  endif()
endforeach()
find_library(CP_PNG_LIBRARY NAMES libpng16.a libpng.a
  PATHS ${CP_PNG_PREFIX}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_library(CP_JPEG_LIBRARY NAMES libjpeg.a
  PATHS ${CP_JPEG_PREFIX}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(cp_png STATIC IMPORTED)
set_target_properties(cp_png PROPERTIES
  IMPORTED_LOCATION ${CP_PNG_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${CP_PNG_PREFIX}/include
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
add_library(cp_jpeg STATIC IMPORTED)
set_target_properties(cp_jpeg PROPERTIES
  IMPORTED_LOCATION ${CP_JPEG_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${CP_JPEG_PREFIX}/include)
set(CP_IMAGE_LIBRARIES cp_png cp_jpeg)

set(CP_ZLIB ZLIB::ZLIB)
set(CP_HTTP_LIBRARY winhttp)
set(CP_XLSXWRITER cp_xlsxwriter)
# The layers, the WebView2 backend (cp_shell) and the Windows start-up pieces
# it stands on (cp_windows).
add_subdirectory(src)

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
add_library(cp_resources OBJECT ${CP_RESOURCE_OUT}/program.rc)
target_compile_options(cp_resources PRIVATE $<$<COMPILE_LANGUAGE:RC>:-c65001>)

# The program: the page bundle (cmake/), main (app/), a window program with
# the resources.
add_subdirectory(cmake)
add_subdirectory(app)
# Beside the test programs, which start it.
set_target_properties(certificate-printer PROPERTIES WIN32_EXECUTABLE ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_libraries(certificate-printer PRIVATE cp_resources)

# The shipped forms (scripts/package-windows.sh builds both layouts): a build
# of the installed layout makes the installer, one of the portable layout the
# zip. Each holds the program and the loader DLL.
set(CP_WINDOWS_PACKAGE_NAME certificate-printer-${PROJECT_VERSION}-windows-x64)
if(CP_INSTALLED_LAYOUT)
  find_program(CP_MAKENSIS makensis)
  set(CP_WINDOWS_PACKAGE ${CMAKE_BINARY_DIR}/${CP_WINDOWS_PACKAGE_NAME}-setup.exe)
  set(CP_INSTALLER_SCRIPT ${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi)
  add_custom_command(
    OUTPUT ${CP_WINDOWS_PACKAGE}
    COMMAND ${CP_MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION} -DAPP_ID=${CP_APP_ID}
      -DEXE=$<TARGET_FILE:certificate-printer> -DLOADER=${CMAKE_BINARY_DIR}/WebView2Loader.dll
      -DICON=${CP_RESOURCE_OUT}/program.ico -DOUTFILE=${CP_WINDOWS_PACKAGE} ${CP_INSTALLER_SCRIPT}
    DEPENDS certificate-printer ${CP_INSTALLER_SCRIPT} ${CMAKE_BINARY_DIR}/WebView2Loader.dll
      ${CP_RESOURCE_OUT}/program.ico
    COMMENT "Building the installer with NSIS"
    VERBATIM)
else()
  set(CP_WINDOWS_PACKAGE ${CMAKE_BINARY_DIR}/${CP_WINDOWS_PACKAGE_NAME}.zip)
  set(CP_PORTABLE_STAGE ${CMAKE_BINARY_DIR}/portable/${CP_WINDOWS_PACKAGE_NAME})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/portable)
  add_custom_command(
    OUTPUT ${CP_WINDOWS_PACKAGE}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CP_PORTABLE_STAGE} ${CP_WINDOWS_PACKAGE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CP_PORTABLE_STAGE}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:certificate-printer> ${CMAKE_BINARY_DIR}/WebView2Loader.dll
      ${CP_PORTABLE_STAGE}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/windows/README.txt ${CP_PORTABLE_STAGE}/README.txt
    COMMAND ${CMAKE_COMMAND} -E tar cf ${CP_WINDOWS_PACKAGE} --format=zip ${CP_WINDOWS_PACKAGE_NAME}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/portable
    DEPENDS certificate-printer ${CMAKE_BINARY_DIR}/WebView2Loader.dll ${CMAKE_SOURCE_DIR}/packaging/windows/README.txt
    COMMENT "Building the portable zip"
    VERBATIM)
endif()
add_custom_target(windows-package DEPENDS ${CP_WINDOWS_PACKAGE})

if(CP_BUILD_TESTS)
  enable_testing()
  if(CP_GTEST_PREFIX)
    find_library(CP_GTEST_LIBRARY NAMES libgtest.a PATHS ${CP_GTEST_PREFIX}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    find_library(CP_GTEST_MAIN_LIBRARY NAMES libgtest_main.a PATHS ${CP_GTEST_PREFIX}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    add_library(gtest STATIC IMPORTED)
    # Built with gtest_disable_pthreads (scripts/test-windows.sh): Windows threads.
    set_target_properties(gtest PROPERTIES IMPORTED_LOCATION ${CP_GTEST_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${CP_GTEST_PREFIX}/include INTERFACE_COMPILE_DEFINITIONS GTEST_HAS_PTHREAD=0
      INTERFACE_LINK_LIBRARIES Threads::Threads)
    add_library(gtest_main STATIC IMPORTED)
    set_target_properties(gtest_main PROPERTIES IMPORTED_LOCATION ${CP_GTEST_MAIN_LIBRARY} INTERFACE_LINK_LIBRARIES gtest)
  else()
    # googletest from Debian's source package (libgtest-dev ships its sources).
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  endif()

  # The fake event platform on loopback. Debian's binary package splits
  # httplib.h into a header and a Linux library; its source package has the
  # single header that builds for Windows too.
  find_path(CP_HTTPLIB_INCLUDE httplib.h PATHS ${CP_HTTPLIB_DIR} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  add_library(fake_platform STATIC tests/support/fake_platform.cpp)
  target_include_directories(fake_platform PUBLIC tests/support)
  target_include_directories(fake_platform SYSTEM PRIVATE ${CP_HTTPLIB_INCLUDE})
  target_link_libraries(fake_platform PUBLIC Threads::Threads ws2_32)

  # The platform-independent tests that hold on Windows as they are, and the
  # Windows tests of their own.
  file(GLOB CP_WINDOWS_TESTS CONFIGURE_DEPENDS
    tests/unit/json*_test.cpp tests/unit/xlsx*_test.cpp tests/unit/csv*_test.cpp tests/unit/http_client_test.cpp
    tests/unit/request_policy_test.cpp
    tests/unit/auth_login_test.cpp tests/unit/auth_settings_test.cpp tests/unit/print_service_test.cpp
    tests/unit/router_test.cpp tests/unit/page_files_test.cpp tests/unit/picture_test.cpp
    tests/unit/bridge_dispatch_test.cpp tests/unit/program_test.cpp
    tests/windows/*_test.cpp)
  if(NOT CP_QPDF_PREFIX)
    list(FILTER CP_WINDOWS_TESTS EXCLUDE REGEX "/qpdf_join_test\\.cpp$")
  endif()
  # Fakes of WebView2's objects start from a base made from the SDK's header,
  # every method of it answering E_NOTIMPL.
  set(CP_WEBVIEW2_FAKES ${CMAKE_BINARY_DIR}/test-include/webview2_fakes.h)
  add_custom_command(
    OUTPUT ${CP_WEBVIEW2_FAKES}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/test-include
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/windows/make_com_fakes.py
      ${CP_WEBVIEW2_SDK_DIR}/build/native/include/WebView2.h ${CP_WEBVIEW2_FAKES}
      ICoreWebView2_16 ICoreWebView2Controller ICoreWebView2Environment ICoreWebView2Environment6 ICoreWebView2Settings
      ICoreWebView2PrintSettings2 ICoreWebView2HttpRequestHeaders ICoreWebView2WebResourceRequest
      ICoreWebView2WebResourceResponse ICoreWebView2Deferral ICoreWebView2WebResourceRequestedEventArgs
      ICoreWebView2NavigationStartingEventArgs ICoreWebView2NavigationCompletedEventArgs
      ICoreWebView2NewWindowRequestedEventArgs
    DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/make_com_fakes.py ${CP_WEBVIEW2_SDK_DIR}/build/native/include/WebView2.h
    COMMENT "Writing the WebView2 fakes' bases"
    VERBATIM)
  add_custom_target(cp_webview2_fakes DEPENDS ${CP_WEBVIEW2_FAKES})
  foreach(src ${CP_WINDOWS_TESTS})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    add_dependencies(${name} cp_webview2_fakes)
    target_include_directories(${name} PRIVATE tests/unit ${CMAKE_BINARY_DIR}/test-include)
    target_link_libraries(${name} PRIVATE cp_shell cp_assembly cp_windows fake_platform gtest gtest_main)
    target_compile_options(${name} PRIVATE ${CP_WARNING_FLAGS})
    target_compile_definitions(${name} PRIVATE CP_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
    # One Wine process per program: starting one per test case would cost more
    # than the tests.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endforeach()
  target_link_libraries(resources_test PRIVATE cp_resources version)
  # qpdf as cross-built for Windows, linked as the program links it.
  if(CP_QPDF_PREFIX)
    find_library(CP_QPDF_TEST_LIBRARY NAMES libqpdf.a PATHS ${CP_QPDF_PREFIX}/lib NO_DEFAULT_PATH
      NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    target_include_directories(qpdf_join_test SYSTEM PRIVATE ${CP_QPDF_PREFIX}/include)
    target_compile_definitions(qpdf_join_test PRIVATE POINTERHOLDER_TRANSITION=4)
    target_link_libraries(qpdf_join_test PRIVATE ${CP_QPDF_TEST_LIBRARY} ${CP_QPDF_LINK_LIBRARIES})
  endif()
  # The installer's check, run by tests/windows/installer.sh in a fresh prefix
  # once scripts/package-windows.sh has built the installer.
  add_executable(installer_check tests/windows/installer_check.cpp)
  target_link_libraries(installer_check PRIVATE cp_core gtest gtest_main ole32 shell32)
  target_compile_options(installer_check PRIVATE ${CP_WARNING_FLAGS})
  # The program itself, started as the operator would (start-up without the runtime).
  add_dependencies(startup_test certificate-printer)
  # Tests that open windows find them by caption: scripts/test-windows.sh runs
  # them one at a time, after the others.
  set_tests_properties(message_box_test startup_test file_dialog_test main_window_test PROPERTIES LABELS display TIMEOUT 150)
  # The registry walk also reads keys written from outside, with Wine's reg.
  add_test(NAME runtime_keys_added COMMAND sh ${CMAKE_SOURCE_DIR}/tests/windows/runtime_keys.sh ${CP_WINE} add)
  add_test(NAME runtime_keys_removed COMMAND sh ${CMAKE_SOURCE_DIR}/tests/windows/runtime_keys.sh ${CP_WINE} delete)
  set_tests_properties(runtime_keys_added PROPERTIES FIXTURES_SETUP reg_add_keys)
  set_tests_properties(runtime_keys_removed PROPERTIES FIXTURES_CLEANUP reg_add_keys)
  set_tests_properties(system_check_test PROPERTIES FIXTURES_REQUIRED reg_add_keys ENVIRONMENT CP_REG_ADD_KEYS=1)
  # These write the runtime's real keys in the prefix's registry.
  set_tests_properties(system_check_test webview2_loader_test startup_test PROPERTIES RESOURCE_LOCK webview2-runtime-keys)
endif()
