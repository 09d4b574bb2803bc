# System-wide installation of the two bundles where Linux hosts look for them
# (<prefix>/lib/vst3, <prefix>/lib/lv2), and a Debian package of exactly these (`cpack -G DEB`).
# The bundles form the component "plugins", so the package leaves out the developer tools.

foreach(format VST3 LV2)
    get_target_property(bundle OrvDelay_${format} JUCE_PLUGIN_ARTEFACT_FILE)
    string(TOLOWER "${format}" folder)
    install(DIRECTORY "${bundle}" DESTINATION "lib/${folder}" USE_SOURCE_PERMISSIONS COMPONENT plugins)
endforeach()

set(CPACK_PACKAGE_NAME "orv-delay")
set(CPACK_PACKAGE_VENDOR "ORV Audio")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ORV DELAY, a stereo delay effect (VST3 and LV2 plug-ins)")
set(CPACK_PACKAGE_CONTACT "ORV Audio")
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
