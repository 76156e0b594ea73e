# cmake -DOCTAVE=... -DREFERENCE=<Octave toolbox> -DSCRIPTS=<tests/matlab> -DTABLE=<folder>
#       -DHOST=<quor_mex_host> -DTOOLBOX=<this build's toolbox> [-DEMULATOR=<wine>] -P table_test.cmake
# The table of calls in Octave first, then through the stand-in host; the host's lines are the result.
file(REMOVE_RECURSE ${TABLE})
file(MAKE_DIRECTORY ${TABLE})
execute_process(COMMAND ${OCTAVE} --no-gui --norc --quiet --no-window-system --eval
                        "addpath('${SCRIPTS}'); standin_table('${REFERENCE}', '${TABLE}')"
                RESULT_VARIABLE status OUTPUT_VARIABLE octave_output ERROR_VARIABLE octave_output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The table could not be made in Octave:\n${octave_output}")
endif()
execute_process(COMMAND ${EMULATOR} ${HOST} ${TOOLBOX} ${TABLE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The stand-in host's table failed")
endif()
