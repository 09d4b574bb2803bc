# Builds the Debian package with CPack into a scratch folder and checks what it would install:
# the two bundles, file for file, in the folders where Linux hosts look, the licences and the
# changelog that Debian asks for, and nothing else.
# Expects -Dconfig=<CPackConfig.cmake> -Dwork=<scratch folder>, and what the build targets:
# -Darchitecture=<Debian architecture> -Dvst3_binary_folder=<folder of the VST3 binary, e.g. x86_64-linux>.

file(REMOVE_RECURSE "${work}")
execute_process(COMMAND "${CMAKE_CPACK_COMMAND}" -G DEB --config "${config}" -B "${work}"
                RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
    message(FATAL_ERROR "cpack failed:\n${output}")
endif()

file(GLOB package "${work}/*.deb")
list(LENGTH package count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one package, found: ${package}")
endif()

execute_process(COMMAND dpkg-deb --field "${package}" Package Architecture Section
                OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
string(STRIP "${fields}" fields)
set(expected_fields "Package: orv-delay\nArchitecture: ${architecture}\nSection: sound")
if(NOT fields STREQUAL expected_fields)
    message(FATAL_ERROR "package fields:\n${fields}\nexpected:\n${expected_fields}")
endif()

# Regular files only: "-rw-r--r-- root/root  1234 2026-01-01 00:00 ./usr/lib/...". Names have spaces.
execute_process(COMMAND dpkg-deb --contents "${package}" OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${listing}")
set(files "")
foreach(line IN LISTS lines)
    if(line MATCHES "^-[rwx-]+ [^ ]+ +[0-9]+ [0-9-]+ [0-9:]+ \\./(.*)$")
        list(APPEND files "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(SORT files)

set(expected
    "usr/lib/lv2/ORV DELAY.lv2/ORV DELAY.so"
    "usr/lib/lv2/ORV DELAY.lv2/dsp.ttl"
    "usr/lib/lv2/ORV DELAY.lv2/manifest.ttl"
    "usr/lib/lv2/ORV DELAY.lv2/presets.ttl"
    "usr/lib/lv2/ORV DELAY.lv2/ui.ttl"
    "usr/lib/vst3/ORV DELAY.vst3/Contents/Resources/moduleinfo.json"
    "usr/lib/vst3/ORV DELAY.vst3/Contents/${vst3_binary_folder}/ORV DELAY.so"
    "usr/share/doc/orv-delay/changelog.gz"
    "usr/share/doc/orv-delay/copyright")
if(NOT files STREQUAL expected)
    string(REPLACE ";" "\n  " files "${files}")
    string(REPLACE ";" "\n  " expected "${expected}")
    message(FATAL_ERROR "the package installs:\n  ${files}\nexpected:\n  ${expected}")
endif()

file(REMOVE_RECURSE "${work}")
message(STATUS "package contents as expected: ${package}")
