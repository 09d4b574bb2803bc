# Runs lv2_validate (Debian's lv2-dev) on the LV2 bundle's description and fails on any error.
#   -Dbundle=<the .lv2 folder> -Dwork=<a scratch folder> -Dsord_validate_dir=<folder of sord_validate>
# lv2_validate splits its arguments at spaces, so the Turtle files are copied to a folder whose
# path has none ("ORV DELAY.lv2" has one) and named relative to it.
if(work MATCHES " ")
    message(FATAL_ERROR "the scratch folder's path must hold no space: ${work}")
endif()
file(REMOVE_RECURSE "${work}")
file(GLOB ttl_files "${bundle}/*.ttl")
if(NOT ttl_files)
    message(FATAL_ERROR "no Turtle files in ${bundle}")
endif()
file(COPY ${ttl_files} DESTINATION "${work}")
file(GLOB names RELATIVE "${work}" "${work}/*.ttl")
list(TRANSFORM names PREPEND "./")

set(ENV{PATH} "${sord_validate_dir}:$ENV{PATH}")
execute_process(COMMAND lv2_validate ${names} WORKING_DIRECTORY "${work}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT status EQUAL 0 OR NOT output MATCHES "Found 0 errors")
    message(FATAL_ERROR "lv2_validate found errors in ${bundle} (exit status ${status})")
endif()
