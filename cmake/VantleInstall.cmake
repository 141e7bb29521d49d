# `cmake --install` (for example with --prefix /opt) lays both programs out
# as the main app bundle with VANTLE Falve nested in it:
#
#   <prefix>/Vantle.app/Contents/Info.plist                 (the main app's; only where none exists)
#   <prefix>/Vantle.app/Contents/MacOS/vantle-brindel
#   <prefix>/Vantle.app/Contents/MacOS/vantle-brindel-reader  (its reference reader, one process a file,
#                                                              the only program with poppler and tesseract)
#   <prefix>/Vantle.app/Contents/Resources/                  VANTLE Brindel's resources
#   <prefix>/Vantle.app/Contents/Helpers/VANTLE Falve.app/Contents/{Info.plist,MacOS/vantle-falve}
#                                                            (its images are compiled into it)
#   <prefix>/bin/vantle-falve, <prefix>/bin/vantle-brindel   links to the two programs
#   <prefix>/share/applications/vantle-falve.desktop         (handles vantle-decision: URLs)
#   <prefix>/share/applications/vantle-brindel.desktop
#   <prefix>/share/icons/hicolor/<size>/apps/vantle-{falve,brindel}.{png,svg}
#
# A desktop finds the entries and icons only when <prefix>/share is among
# XDG_DATA_DIRS; VANTLE_APPLICATIONS_DIR and VANTLE_ICON_THEME_DIR may name
# other places (absolute, or relative to the prefix).
set(VANTLE_MAIN_BUNDLE "Vantle.app" CACHE STRING "Main app bundle folder, relative to the install prefix")
set(VANTLE_APPLICATIONS_DIR "share/applications" CACHE STRING "Where the desktop entries go")
set(VANTLE_ICON_THEME_DIR "share/icons/hicolor" CACHE STRING "The icon theme the application icons go into")

set(vantle_falve_bundle "${VANTLE_MAIN_BUNDLE}/Contents/Helpers/VANTLE Falve.app")
set(vantle_falve_exe "${vantle_falve_bundle}/Contents/MacOS/vantle-falve")
set(vantle_brindel_exe "${VANTLE_MAIN_BUNDLE}/Contents/MacOS/vantle-brindel")

# VANTLE Falve, the helper bundle.
install(TARGETS vantle-falve RUNTIME DESTINATION "${vantle_falve_bundle}/Contents/MacOS")
install(FILES ${CMAKE_SOURCE_DIR}/resources/falve/Info.plist DESTINATION "${vantle_falve_bundle}/Contents")

# VANTLE Brindel, the main bundle's program, with its resources.
install(TARGETS vantle-brindel vantle-brindel-reader RUNTIME DESTINATION "${VANTLE_MAIN_BUNDLE}/Contents/MacOS")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/palette/ DESTINATION "${VANTLE_MAIN_BUNDLE}/Contents/Resources")

# Application icons: the drawn sizes and the scalable source.
foreach(size ${VANTLE_ICON_SIZES})
  install(FILES ${VANTLE_ICON_DIR}/${size}x${size}/apps/vantle-falve.png
                ${VANTLE_ICON_DIR}/${size}x${size}/apps/vantle-brindel.png
          DESTINATION "${VANTLE_ICON_THEME_DIR}/${size}x${size}/apps")
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/vantle-falve.svg ${CMAKE_SOURCE_DIR}/resources/icons/vantle-brindel.svg
        DESTINATION "${VANTLE_ICON_THEME_DIR}/scalable/apps")

install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(root \"\${prefix}/${VANTLE_MAIN_BUNDLE}\")
  # The main app's own Info.plist belongs to the main app; one is laid down
  # only where none exists yet. file(INSTALL) puts DESTDIR in front of its
  # destination itself; the check looks where the file will land.
  if(NOT EXISTS \"\$ENV{DESTDIR}\${root}/Contents/Info.plist\")
    file(INSTALL \"${CMAKE_SOURCE_DIR}/resources/falve/Vantle-Info.plist\" DESTINATION \"\${root}/Contents\"
         RENAME Info.plist)
  endif()

  # Links in bin/, relative so that a staged or moved tree stays whole, and
  # desktop entries that start the installed programs by their full paths.
  # Both depend on the prefix, known only now: they are made in a folder of
  # the build tree for this destination, then installed from there, so that
  # install_manifest.txt lists them as it lists every other file.
  set(apps \"${VANTLE_APPLICATIONS_DIR}\")
  if(NOT IS_ABSOLUTE \"\${apps}\")
    set(apps \"\${prefix}/\${apps}\")
  endif()
  string(MD5 destination \"\$ENV{DESTDIR}\${prefix}\")
  set(made \"${CMAKE_BINARY_DIR}/install-made-\${destination}\")
  file(REMOVE_RECURSE \"\${made}\")
  file(MAKE_DIRECTORY \"\${made}/bin\" \"\${made}/applications\")
  foreach(name vantle-falve vantle-brindel)
    if(name STREQUAL \"vantle-falve\")
      set(target \"${vantle_falve_exe}\")
      set(arguments \" %u\")
    else()
      set(target \"${vantle_brindel_exe}\")
      set(arguments \"\")
    endif()
    file(RELATIVE_PATH relative \"\${prefix}/bin\" \"\${prefix}/\${target}\")
    file(CREATE_LINK \"\${relative}\" \"\${made}/bin/\${name}\" SYMBOLIC)
    file(INSTALL \"\${made}/bin/\${name}\" DESTINATION \"\${prefix}/bin\")

    file(READ \"${CMAKE_SOURCE_DIR}/resources/\${name}.desktop\" entry)
    string(REGEX REPLACE \"\\nExec=[^\\n]*\" \"\\nExec=\\\"\${prefix}/\${target}\\\"\${arguments}\" entry \"\${entry}\")
    file(WRITE \"\${made}/applications/\${name}.desktop\" \"\${entry}\")
    file(INSTALL \"\${made}/applications/\${name}.desktop\" DESTINATION \"\${apps}\")
  endforeach()
  file(REMOVE_RECURSE \"\${made}\")

  # Tell the desktop about the URL handler and the icons (skipped for staged
  # installs).
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    find_program(update_db update-desktop-database)
    if(update_db)
      execute_process(COMMAND \"\${update_db}\" -q \"\${apps}\" RESULT_VARIABLE ignored)
    endif()
    set(theme \"${VANTLE_ICON_THEME_DIR}\")
    if(NOT IS_ABSOLUTE \"\${theme}\")
      set(theme \"\${prefix}/\${theme}\")
    endif()
    find_program(update_icons gtk-update-icon-cache)
    if(update_icons AND EXISTS \"\${theme}/index.theme\")
      execute_process(COMMAND \"\${update_icons}\" -q -t \"\${theme}\" RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
    endif()
  endif()
")
add_dependencies(vantle-falve vantle-icons)
