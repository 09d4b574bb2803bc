# Makes the JUCE 8 modules available as juce::<module> targets.
#
# The modules are the patched copy that scripts/setup.sh makes in build-deps/juce, also when the
# system has a JUCE 8 of its own, so that every build carries the project's fixes to the framework
# (third_party/juce). Debian's JUCEConfig.cmake is not used because it imports a juceaide binary
# that needs a newer glibc; nothing in this project needs juceaide (no binary data, no generated
# JuceHeader).

set(ORV_JUCE_ROOT "${PROJECT_SOURCE_DIR}/build-deps/juce" CACHE PATH "Folder that scripts/setup.sh unpacks and patches JUCE in")

set(orv_juce_modules
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_processors juce_audio_plugin_client)

file(GLOB orv_juce_cmake_dir LIST_DIRECTORIES true "${ORV_JUCE_ROOT}/usr/lib/*/cmake/JUCE-8*")
set(orv_juce_modules_dir "${ORV_JUCE_ROOT}/usr/share/juce/modules")
if(NOT orv_juce_cmake_dir OR NOT EXISTS "${ORV_JUCE_ROOT}/.complete")
    message(FATAL_ERROR "JUCE 8 not found in ${ORV_JUCE_ROOT}: run scripts/setup.sh first")
endif()

set(JUCE_MODULES_DIR "${orv_juce_modules_dir}" CACHE INTERNAL "The path to JUCE modules")
include("${orv_juce_cmake_dir}/JUCEModuleSupport.cmake")
include("${orv_juce_cmake_dir}/JUCEUtils.cmake")

foreach(module IN LISTS orv_juce_modules)
    juce_add_module("${orv_juce_modules_dir}/${module}" ALIAS_NAMESPACE juce)
endforeach()

get_target_property(ORV_JUCE_MODULES_DIR juce::juce_core INTERFACE_JUCE_MODULE_PATH)
message(STATUS "JUCE modules: ${ORV_JUCE_MODULES_DIR}")
