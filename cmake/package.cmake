# What the program ships as, by layout (CP_INSTALLED_LAYOUT):
#   installed: a Debian package (/usr/bin, a desktop entry, the hicolor icon,
#              AppStream metainfo, the operator's guide and a manual page);
#   portable:  a .tar.gz of one folder with the executable and a README, the
#              data folder to be made beside the executable.
# Both are made by CPack (cpack --config <build>/CPackConfig.cmake), which
# scripts/package.sh runs on a build of each layout.

set(CP_PACKAGE_NAME certificate-printer)
set(CP_PACKAGE_MAINTAINER "Varnelo <packaging@varnelo.com>" CACHE STRING "Maintainer of the Debian package")
set(CP_PROJECT_URL "https://varnelo.com/certificate-printer" CACHE STRING "The program's web page")
# The release's own copy of docs/screenshot.png: one address per version, so
# the metainfo of a release keeps showing that release.
set(CP_SCREENSHOT_URL "${CP_PROJECT_URL}/screenshots/${PROJECT_VERSION}/main-window.png")
# The day this version was released (metainfo, Debian changelog).
set(CP_RELEASE_DATE 2026-12-16)

set(CPACK_PACKAGE_NAME ${CP_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR Varnelo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CP_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

if(NOT CP_INSTALLED_LAYOUT)
  install(TARGETS certificate-printer RUNTIME DESTINATION .)
  install(FILES ${CP_PACKAGING_DIR}/portable/README.txt DESTINATION .)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME ${CP_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(GZIP gzip REQUIRED)
find_program(DATE date REQUIRED)
execute_process(COMMAND ${DATE} -u -R -d ${CP_RELEASE_DATE}
  OUTPUT_VARIABLE CP_RELEASE_DATE_RFC5322 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(linux ${CP_PACKAGING_DIR}/linux)
set(out ${CMAKE_BINARY_DIR}/package-files)
set(doc ${CMAKE_INSTALL_DATADIR}/doc/${CP_PACKAGE_NAME})
configure_file(${linux}/app.desktop.in ${out}/${CP_APP_ID}.desktop @ONLY)
configure_file(${linux}/app.metainfo.xml.in ${out}/${CP_APP_ID}.metainfo.xml @ONLY)
configure_file(${linux}/copyright.in ${out}/copyright @ONLY)
configure_file(${linux}/operator-guide.zh_CN.txt ${out}/operator-guide.zh_CN.txt @ONLY)
configure_file(${linux}/changelog.in ${out}/changelog @ONLY)
configure_file(${linux}/certificate-printer.1 ${out}/certificate-printer.1 @ONLY)

# The icon is drawn by the code that draws the Windows one.
set(make_icon ${CMAKE_SOURCE_DIR}/src/platform/windows/resources/make_icon.py)
set(favicon ${CMAKE_SOURCE_DIR}/frontend/public/favicon.png)
add_custom_command(OUTPUT ${out}/icons.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${out}/icons
  COMMAND Python3::Interpreter ${linux}/make_icons.py ${make_icon} ${favicon} ${out}/icons ${CP_APP_ID}
  COMMAND ${CMAKE_COMMAND} -E touch ${out}/icons.stamp
  DEPENDS ${linux}/make_icons.py ${make_icon} ${favicon}
  COMMENT "Drawing the application icon"
  VERBATIM)
# Debian wants these compressed, without a time stamp in the gzip header.
foreach(file changelog certificate-printer.1)
  add_custom_command(OUTPUT ${out}/${file}.gz
    COMMAND ${GZIP} -9nkf ${out}/${file}
    DEPENDS ${out}/${file}
    VERBATIM)
endforeach()
add_custom_target(package_files ALL DEPENDS ${out}/icons.stamp ${out}/changelog.gz ${out}/certificate-printer.1.gz)

install(TARGETS certificate-printer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${out}/${CP_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${out}/${CP_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${out}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${out}/copyright ${out}/changelog.gz ${out}/operator-guide.zh_CN.txt DESTINATION ${doc})
install(FILES ${out}/certificate-printer.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CP_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CP_PROJECT_URL})
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Dependencies from the libraries the executable links (dpkg-shlibdeps):
# WebKitGTK 4.1 among them, so the program cannot lack its web view.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The page is Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "design and print certificates for sports events")
set(CPACK_PACKAGE_DESCRIPTION "\
A desktop tool for printing award and participation certificates of sports
events. The operator designs certificate templates (paper size, background
colour, text fields placed in millimetres with font, size, colour and
alignment), imports an Excel workbook of participants, matches the template's
fields to the workbook's columns, previews each certificate and prints a range
of them, one certificate per sheet.
.
The program's screens are in Chinese. Templates and the server address are
kept in the operator's own data folder.")
include(CPack)
