# What `cmake --install` puts under the prefix (FHS and freedesktop layouts), and the Debian
# package that cpack makes of the same tree (scripts/package.sh).
#
# The programs in the build tree stay as they are: the show reads its start-up picture and icon
# from the current folder only, and the report copies the source tree's info.xsl. The installed
# programs are the same sources linked once more, told where their data folder is relative to
# their own folder, so an installed tree works under /usr, /usr/local or a staging folder.
include(GNUInstallDirs)

# The version as the program prints it ("1.0 beta 4.05"), and as Debian orders versions
# ("1.0~beta4.05": a tilde sorts before the release it leads up to).
file(GLOB zv_state_source ${CMAKE_SOURCE_DIR}/src/state/settings.cpp)
file(STRINGS ${zv_state_source} zv_version_line REGEX "version = \"")
string(REGEX REPLACE ".*version = \"([^\"]*)\".*" "\\1" ZV_VERSION "${zv_version_line}")
string(REGEX REPLACE " (alpha|beta|rc) ?" "~\\1" ZV_DEB_VERSION "${ZV_VERSION}")
string(REPLACE " " "." ZV_DEB_VERSION "${ZV_DEB_VERSION}")

file(RELATIVE_PATH zv_bin_to_data ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_FULL_DATADIR}/zelvaronix)
set(zv_open_dir ${CMAKE_INSTALL_LIBEXECDIR}/zelvaronix)
file(RELATIVE_PATH ZV_OPEN_TO_BIN ${CMAKE_INSTALL_PREFIX}/${zv_open_dir}
  ${CMAKE_INSTALL_FULL_BINDIR})
set(ZV_OPEN_PROGRAM ${CMAKE_INSTALL_PREFIX}/${zv_open_dir}/zelvaronix-open)

# zv_installed_program(TARGET): a copy of TARGET in build/installed/ under the same name, with
# ZV_DATA_FOLDER naming the installed data folder.
function(zv_installed_program target)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  set(absolute "")
  foreach(s ${sources})
    if(NOT IS_ABSOLUTE ${s})
      set(s ${dir}/${s})
    endif()
    list(APPEND absolute ${s})
  endforeach()
  add_executable(${target}_installed ${absolute})
  target_link_libraries(${target}_installed PRIVATE ${libraries})
  target_compile_definitions(${target}_installed PRIVATE ZV_DATA_FOLDER="${zv_bin_to_data}")
  set_target_properties(${target}_installed PROPERTIES OUTPUT_NAME ${target}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/installed)
  install(TARGETS ${target}_installed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

zv_installed_program(zelvaronix)
zv_installed_program(zelvaronix-report)
target_compile_definitions(zelvaronix-report PRIVATE ZV_DATA_FOLDER="${CMAKE_SOURCE_DIR}/demo")
# The remote control's client reads no data files, so the build tree's program is the one
# installed.
install(TARGETS zelvaronix-msg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the Debian changelog are installed compressed, without a time stamp, as
# Debian does it.
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog
  @ONLY)
set(zv_gzipped "")
foreach(file docs/man/zelvaronix.1 docs/man/zelvaronix-report.1 docs/man/zelvaronix-msg.1
    ${CMAKE_BINARY_DIR}/packaging/changelog)
  get_filename_component(name ${file} NAME)
  if(NOT IS_ABSOLUTE ${file})
    set(file ${CMAKE_SOURCE_DIR}/${file})
  endif()
  set(out ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${file} ${out}
    DEPENDS ${file} VERBATIM)
  list(APPEND zv_gzipped ${out})
endforeach()
add_custom_target(zv_install_files ALL DEPENDS ${zv_gzipped})
configure_file(${CMAKE_SOURCE_DIR}/packaging/zelvaronix.desktop.in
  ${CMAKE_BINARY_DIR}/packaging/zelvaronix.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/zelvaronix-open.in
  ${CMAKE_BINARY_DIR}/packaging/zelvaronix-open @ONLY)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${CMAKE_SOURCE_DIR}/assets/00_dscf2602.jpg ${CMAKE_SOURCE_DIR}/assets/icon_zelvaro.bmp
  ${CMAKE_SOURCE_DIR}/demo/info.xsl DESTINATION ${CMAKE_INSTALL_DATADIR}/zelvaronix)
install(FILES ${CMAKE_BINARY_DIR}/packaging/zelvaronix.1.gz
  ${CMAKE_BINARY_DIR}/packaging/zelvaronix-report.1.gz
  ${CMAKE_BINARY_DIR}/packaging/zelvaronix-msg.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/zelvaronix.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/assets/zelvaronix.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/zelvaronix-open DESTINATION ${zv_open_dir})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zelvaronix.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zelvaronix)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zelvaronix-report.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zelvaronix-report)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zelvaronix-msg.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zelvaronix-msg)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvaronix)
set(CPACK_PACKAGE_VERSION ${ZV_DEB_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Where libheif finds its HEVC decoder as a plugin package (Debian 13), the shared-library
# dependencies do not name it, and some releases of libheif only recommend it: without it no
# HEIC file would show.
if(EXISTS "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libheif/plugins/libheif-libde265.so")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libheif-plugin-libde265")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_CONTACT "Zelvaronix developers <zelvaronix@example.org>")
# cpack indents the lines after the first itself; an empty line becomes the " ." paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "picture slide show with exact show times
Zelvaronix shows the pictures below a folder one after another, each for a
planned time, in a window or full screen, stretched or in a grid of up to 9
by 9 cells. The keyboard steers speed, pause, tap tempo, folders, order,
grid and audio CD playback while the show runs.

Every display is recorded in an XML show log with the time the picture really
stayed on the screen next to the planned time; zelvaronix-report turns a log
into an HTML report or a video script. zelvaronix-msg sends commands to a
running show over its remote control socket and follows its displays.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
include(CPack)
