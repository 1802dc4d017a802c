# `cmake --install build --prefix P`: the app as the desktop knows it, under P. Its fonts are
# built into the binary; the entry, metainfo and icons go where the desktop looks for them.
include(GNUInstallDirs)

set(NEMBIT_DESKTOP_ID com.nembit.app)
set(nembit_desktop_dir "${CMAKE_SOURCE_DIR}/src/ui/app/desktop")

install(TARGETS nembit RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${nembit_desktop_dir}/${NEMBIT_DESKTOP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${nembit_desktop_dir}/icons/${NEMBIT_DESKTOP_ID}.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${nembit_desktop_dir}/icons/${NEMBIT_DESKTOP_ID}-tray.svg"
              "${nembit_desktop_dir}/icons/${NEMBIT_DESKTOP_ID}-tray-recording.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/status")
# The serif's licence travels with the binary that embeds it.
install(FILES "${CMAKE_SOURCE_DIR}/src/ui/kit/fonts/OFL.txt" DESTINATION "${CMAKE_INSTALL_DOCDIR}"
        RENAME Newsreader-OFL.txt)

# The entry starts the binary by its full path, known only once the prefix is: written at install time.
configure_file("${CMAKE_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake.in"
               "${CMAKE_BINARY_DIR}/InstallDesktopEntry.cmake" @ONLY)
install(SCRIPT "${CMAKE_BINARY_DIR}/InstallDesktopEntry.cmake")
