# System-wide installation of the two bundles where Linux hosts look for them
# (<prefix>/lib/vst3, <prefix>/lib/lv2), and a Debian package of exactly these (`cpack -G DEB`).
# The bundles form the component "plugins", so the package leaves out the developer tools.

foreach(format VST3 LV2)
    get_target_property(bundle OrvDelay_${format} JUCE_PLUGIN_ARTEFACT_FILE)
    string(TOLOWER "${format}" folder)
    install(DIRECTORY "${bundle}" DESTINATION "lib/${folder}" USE_SOURCE_PERMISSIONS COMPONENT plugins)
endforeach()

# What Debian asks of every package beside the files: the licences of all that the binaries hold
# (packaging/copyright) and the release notes as Debian's changelog, in /usr/share/doc/<package>.
# gzip -n leaves out the file name and time, so the compressed changelog is the same in every build.
set(orv_changelog "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz")
execute_process(COMMAND gzip -9n --stdout "${PROJECT_SOURCE_DIR}/packaging/changelog"
                OUTPUT_FILE "${orv_changelog}" COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/changelog)
install(FILES packaging/copyright "${orv_changelog}" DESTINATION share/doc/orv-delay COMPONENT plugins)

set(CPACK_PACKAGE_NAME "orv-delay")
set(CPACK_PACKAGE_VENDOR "ORV Audio")
# The project has no domain of its own yet: the address is in the reserved .invalid domain, so
# that it is well-formed but can never reach a stranger.
set(CPACK_PACKAGE_CONTACT "ORV Audio <orv-delay@orv-audio.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo delay effect plug-in (VST3 and LV2)")
set(CPACK_PACKAGE_DESCRIPTION [=[
ORV DELAY delays a stereo signal by 10 to 2000 ms and feeds the echoes back,
up to 98 %, through a low-pass damp filter. It can bounce the echoes between
the channels (ping-pong), widen or narrow them, and mixes them with the dry
signal. Five factory programs (Slap, Quarter, Ping-Pong, Dub Echo, Ambient)
appear in the host's preset list; the editor has input and output meters.

The package installs the plug-in as a VST3 bundle in /usr/lib/vst3 and as an
LV2 bundle (urn:orv-audio:orv-delay) in /usr/lib/lv2, where Linux hosts such
as Ardour, REAPER, Bitwig Studio, Qtractor and Carla find it.
]=])
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};plugins;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# CPack would label the package with the build machine's architecture; the package holds the
# target's binaries, so its Debian name comes from the target's GNU triplet.
execute_process(COMMAND dpkg-architecture --host-type "${CMAKE_LIBRARY_ARCHITECTURE}" --query DEB_HOST_ARCH
                OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
include(CPack)
