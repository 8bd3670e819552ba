# Fails when the English translation misses a text of the program or of the catalogue of reasons, leaves
# one unfinished, or keeps one that is no longer used: lupdate, run over the sources into a copy of the
# file, must find nothing to change. -DLUPDATE=... -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch folder>
set(ts "${SOURCE_DIR}/src/app/translations/OvranoDemo_en.ts")
file(GLOB sources "${SOURCE_DIR}/src/app/*.cpp" "${SOURCE_DIR}/src/app/*.h")
list(APPEND sources "${SOURCE_DIR}/src/platform/ReasonTexts.h")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(copy "${WORK_DIR}/OvranoDemo_en.ts")
configure_file("${ts}" "${copy}" COPYONLY)
execute_process(
    COMMAND "${LUPDATE}" -I "${SOURCE_DIR}/src" -no-obsolete -locations none ${sources} -ts "${copy}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "lupdate failed:\n${output}")
endif()
file(READ "${copy}" updated)
string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*<translation type=\"unfinished\"" unfinished "${updated}")
if(unfinished)
    string(REPLACE ";" "\n" unfinished "${unfinished}")
    message(FATAL_ERROR "texts without their English translation:\n${unfinished}")
endif()
file(READ "${ts}" committed)
if(NOT committed STREQUAL updated)
    message(FATAL_ERROR "${ts} is not what lupdate makes of the sources (a text that is no longer used?):\n"
                        "${output}\nrun: cmake --build build --target update_translations")
endif()
