# Makes the JUCE 8 modules available as juce::<module> targets.
#
# A system JUCE 8 package is used when there is one. Otherwise the module sources that
# scripts/setup.sh unpacked into build-deps/juce are added directly. Debian's JUCEConfig.cmake
# is not used for those because it imports a juceaide binary that needs a newer glibc; nothing
# in this project needs juceaide (no binary data, no generated JuceHeader).

set(ORV_JUCE_ROOT "${PROJECT_SOURCE_DIR}/build-deps/juce" CACHE PATH "Folder that scripts/setup.sh unpacks JUCE into")

set(orv_juce_modules
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_processors juce_audio_plugin_client)

find_package(JUCE 8 CONFIG QUIET)

if(NOT JUCE_FOUND)
    file(GLOB orv_juce_cmake_dir LIST_DIRECTORIES true "${ORV_JUCE_ROOT}/usr/lib/*/cmake/JUCE-8*")
    set(orv_juce_modules_dir "${ORV_JUCE_ROOT}/usr/share/juce/modules")
    if(NOT orv_juce_cmake_dir OR NOT EXISTS "${orv_juce_modules_dir}/juce_core")
        message(FATAL_ERROR "JUCE 8 not found: run scripts/setup.sh first")
    endif()

    set(JUCE_MODULES_DIR "${orv_juce_modules_dir}" CACHE INTERNAL "The path to JUCE modules")
    include("${orv_juce_cmake_dir}/JUCEModuleSupport.cmake")
    include("${orv_juce_cmake_dir}/JUCEUtils.cmake")

    foreach(module IN LISTS orv_juce_modules)
        juce_add_module("${orv_juce_modules_dir}/${module}" ALIAS_NAMESPACE juce)
    endforeach()
endif()

get_target_property(ORV_JUCE_MODULES_DIR juce::juce_core INTERFACE_JUCE_MODULE_PATH)
message(STATUS "JUCE modules: ${ORV_JUCE_MODULES_DIR}")
