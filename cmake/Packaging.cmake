# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules and the Debian package. The programs live in a private folder, lib/velmora/,
# beside the marker that tells them they are an installed copy (jobs in the settings' folder,
# no self-update); bin/ holds the `velmora` command and velmora-cli.
include(GNUInstallDirs)

set(VELMORA_PROGRAM_DIR "lib/velmora")
set(VELMORA_GUIDE_DIR "${CMAKE_INSTALL_DATADIR}/velmora")
set(VELMORA_APP_ID "example.velmora.Velmora")
set(packaging "${PROJECT_SOURCE_DIR}/packaging")
set(generated "${PROJECT_BINARY_DIR}/packaging")

# Velmora has no public web site yet: the package and the AppStream description name a home page
# and a screenshot only when the build is told where they are (the screenshot: a published copy
# of docs/main-window.png; AppStream takes only a web address there).
set(VELMORA_HOMEPAGE "" CACHE STRING "https address of Velmora's home page (empty: none is named)")
set(VELMORA_SCREENSHOT_URL "" CACHE STRING
    "https address of the published docs/main-window.png, for the AppStream screenshot (empty: none)")
foreach(address IN ITEMS "${VELMORA_HOMEPAGE}" "${VELMORA_SCREENSHOT_URL}")
  if(address AND NOT address MATCHES "^https://[^ <>&\"]+$")
    message(FATAL_ERROR "Not an https address for the package: ${address}")
  endif()
endforeach()
set(VELMORA_METAINFO_HOMEPAGE "")
if(VELMORA_HOMEPAGE)
  set(VELMORA_METAINFO_HOMEPAGE "  <url type=\"homepage\">${VELMORA_HOMEPAGE}</url>\n")
endif()
set(VELMORA_METAINFO_SCREENSHOTS "")
if(VELMORA_SCREENSHOT_URL)
  string(CONCAT VELMORA_METAINFO_SCREENSHOTS
         "  <screenshots>\n"
         "    <screenshot type=\"default\">\n"
         "      <caption>The main window with a job analysed</caption>\n"
         "      <image>${VELMORA_SCREENSHOT_URL}</image>\n"
         "    </screenshot>\n"
         "  </screenshots>\n")
endif()

install(TARGETS velmora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Installed programs lose their .comment sections (compiler version strings) when the install
# strips, as dh_strip does for Debian's packages; CMake's strip keeps them. Runs after the
# install(TARGETS) rules of this file, on the installed copies.
function(velmora_strip_comments destination)
  foreach(target IN LISTS ARGN)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()")
  endforeach()
endfunction()
velmora_strip_comments(${CMAKE_INSTALL_BINDIR} velmora-cli)

# The manual pages, written in scdoc (docs/man/); dated by the release, not the build.
set(VELMORA_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/velmora")
find_program(SCDOC scdoc)
if(SCDOC)
  execute_process(COMMAND date -u -d "${VELMORA_RELEASE_DATE}" +%s OUTPUT_VARIABLE release_epoch
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(pages "")
  foreach(page velmora.1 velmora-cli.1)
    add_custom_command(
      OUTPUT ${generated}/${page}.gz
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${release_epoch} sh -c
              "${SCDOC} < \"$1\" > \"$2\"" scdoc ${PROJECT_SOURCE_DIR}/docs/man/${page}.scd ${generated}/${page}
      COMMAND gzip -9 -n -f ${generated}/${page}
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page}.scd
      COMMENT "Writing the manual page ${page}"
      VERBATIM)
    list(APPEND pages ${generated}/${page}.gz)
  endforeach()
  add_custom_target(velmora_manual ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "scdoc not found: the manual pages are not built (scripts/install-deps.sh installs it)")
endif()

# The licence and the changelog, as Debian keeps them; the changelog in Debian's format, made
# from CHANGELOG.md.
install(FILES ${packaging}/copyright DESTINATION ${VELMORA_DOC_DIR})
add_custom_command(
  OUTPUT ${generated}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUTPUT=${generated}/changelog
          -DPACKAGE=velmora "-DMAINTAINER=Velmora Team <dev@velmora.invalid>" -DVERSION=${PROJECT_VERSION}
          -P ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
  COMMAND gzip -9 -n -f ${generated}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
  COMMENT "Writing the package's changelog"
  VERBATIM)
add_custom_target(velmora_changelog ALL DEPENDS ${generated}/changelog.gz)
install(FILES ${generated}/changelog.gz DESTINATION ${VELMORA_DOC_DIR})

install(FILES ${packaging}/completion/velmora-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

if(VELMORA_WITH_QT)
  # Update stays out: an installed copy is updated by the system's packages.
  install(TARGETS Velmora RUNTIME DESTINATION ${VELMORA_PROGRAM_DIR})
  velmora_strip_comments(${VELMORA_PROGRAM_DIR} Velmora)
  file(WRITE ${generated}/velmora-installed-copy
       "Velmora installed by the system's packages: its jobs live in ~/.config/Velmora/ and the packages update it.\n")
  install(FILES ${generated}/velmora-installed-copy DESTINATION ${VELMORA_PROGRAM_DIR})
  # The command starts the program itself, so that it finds its own folder through /proc/self/exe.
  file(CREATE_LINK ../${VELMORA_PROGRAM_DIR}/Velmora ${generated}/velmora SYMBOLIC)
  install(FILES ${generated}/velmora DESTINATION ${CMAKE_INSTALL_BINDIR})

  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/help/ DESTINATION ${VELMORA_GUIDE_DIR})

  install(FILES ${packaging}/velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${packaging}/velmora.metainfo.xml.in ${generated}/${VELMORA_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${generated}/${VELMORA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  set(icons "${PROJECT_SOURCE_DIR}/resources/icon")
  install(FILES ${icons}/velmora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${icons}/velmora-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME velmora.png)
  endforeach()
endif()

# cpack -G DEB  ->  velmora_<version>_<arch>.deb
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora Team")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(VELMORA_TEST_SEAMS)
  # A build with the test hooks never passes for the release: its package says so in its version,
  # which also sorts below the release's.
  string(APPEND CPACK_PACKAGE_VERSION "~testseams")
endif()
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/COPYING")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep pairs of folders in step")
set(CPACK_PACKAGE_DESCRIPTION "Velmora keeps pairs of folders in step. For each job it analyses both
folder trees, shows file by file how the two sides differ and which copy it
plans, and synchronises once the plan is reviewed. A failed or interrupted
copy never leaves a half-written file. velmora-cli lists, analyses and
synchronises the same jobs from a terminal.")
# The team's identity as its commits record it; the address takes no mail (.invalid).
set(CPACK_PACKAGE_CONTACT "Velmora Team <dev@velmora.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_NAME velmora)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
if(VELMORA_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELMORA_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see: the Qt plugins loaded at run time. The xcb platform and the
# JPEG and GIF readers come with libqt6gui6 (linked, so found); the SVG icon engine and reader,
# for the desktop's icon theme, with libqt6svg6; the other image readers, which Qt loads at
# start to tell the pictures' formats, with qt6-image-formats-plugins.
# The secret store's library for the passwords of SSH sides, named although dpkg-shlibdeps finds
# it too, so that the package says so even where its shared-library check is off.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-image-formats-plugins, libqt6keychain1")
# Scheduled starts are lines of the user's crontab: without a cron daemon they never start.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cron | cron-daemon")
set(CPACK_GENERATOR DEB)
include(CPack)
