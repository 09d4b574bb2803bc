# The LV2 bundle "ORV DELAY.lv2": the plug-in's binary (OrvDelay_LV2, the DSP and the X11 UI in
# one library) and its Turtle description, beside the VST3 bundle in the artefacts folder.

# The URI names the plug-in in hosts' saved projects, so it never changes once released.
set(ORV_LV2_URI "urn:orv-audio:orv-delay")
set(orv_lv2_bundle "${CMAKE_BINARY_DIR}/OrvDelay_artefacts/$<CONFIG>/LV2/ORV DELAY.lv2")

# The LV2 headers the plug-in is compiled with are the copy in JUCE's sources, so that what the
# binaries carry comes from the one source tree the package's copyright file describes.
set(ORV_LV2_HEADERS "${ORV_JUCE_MODULES_DIR}/juce_audio_processors/format_types/LV2_SDK/lv2")

add_library(OrvDelay_LV2 MODULE source/lv2/Lv2Plugin.cpp source/lv2/Lv2Ui.cpp)
target_include_directories(OrvDelay_LV2 PRIVATE "${ORV_LV2_HEADERS}")
# The framework's X11 declarations: its plug-in message thread opens the windowing system.
target_compile_definitions(OrvDelay_LV2 PRIVATE "ORV_LV2_URI=\"${ORV_LV2_URI}\"" JUCE_GUI_BASICS_INCLUDE_XHEADERS=1)
target_link_libraries(OrvDelay_LV2 PRIVATE OrvDelay juce::juce_recommended_warning_flags)
# Only lv2_descriptor and lv2ui_descriptor are exported; everything else, the framework and the
# C++ library's templates included, stays inside, so that two plug-ins in one host never share
# symbols.
target_link_options(OrvDelay_LV2 PRIVATE "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/lv2-exports.map")
set_target_properties(OrvDelay_LV2 PROPERTIES
    PREFIX ""
    OUTPUT_NAME "ORV DELAY"
    LIBRARY_OUTPUT_DIRECTORY "${orv_lv2_bundle}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/lv2-exports.map"
    JUCE_PLUGIN_ARTEFACT_FILE "${orv_lv2_bundle}")
# Sanitizer runtimes live in the program that loads the plug-in, as for the VST3 bundle.
if(ORV_SANITIZERS)
    target_link_options(OrvDelay_LV2 PRIVATE "-Wl,-z,undefs")
else()
    target_link_options(OrvDelay_LV2 PRIVATE "-Wl,--no-undefined")
endif()

# Runs on the build machine, under the emulator when cross-compiling.
add_executable(orv-lv2-description source/lv2/WriteDescription.cpp)
target_compile_definitions(orv-lv2-description PRIVATE "ORV_LV2_URI=\"${ORV_LV2_URI}\"")
target_link_libraries(orv-lv2-description PRIVATE OrvDelay juce::juce_recommended_warning_flags)
set_target_properties(orv-lv2-description PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tools")

# The description is written after every link of the binary, and a new writer relinks the binary.
set_property(TARGET OrvDelay_LV2 APPEND PROPERTY LINK_DEPENDS "${CMAKE_BINARY_DIR}/tools/orv-lv2-description")
add_custom_command(TARGET OrvDelay_LV2 POST_BUILD
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} "$<TARGET_FILE:orv-lv2-description>" "${orv_lv2_bundle}" "$<TARGET_FILE_NAME:OrvDelay_LV2>"
    VERBATIM)
add_dependencies(OrvDelay_LV2 orv-lv2-description)
