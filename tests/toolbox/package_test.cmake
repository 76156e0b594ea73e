# cmake -DTOOLBOX_DIR=... -DTARBALL=... -DPREFIX=... -DFIGURES=... -DOCTAVE=... -DCHECK=check_package.m
#       -P package_test.cmake
# Installs and checks the Octave package TARBALL (made by the build's target) in Octave
# (check_package.m) below the fresh PREFIX. The install compiles the plug-ins: a warning there, from
# the compiler or from Octave, fails the test, as in the CMake build.
file(REMOVE_RECURSE ${PREFIX})
file(MAKE_DIRECTORY ${PREFIX})

get_filename_component(check_dir ${CHECK} DIRECTORY)
execute_process(COMMAND ${OCTAVE} --no-gui --norc --quiet --no-window-system --eval
                        "addpath('${check_dir}'); check_package('${TARBALL}', '${PREFIX}', '${FIGURES}', '${TOOLBOX_DIR}')"
                WORKING_DIRECTORY ${PREFIX}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}")
if(NOT errors STREQUAL "")
  message("${errors}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the Octave package does not install or does not pass its checks")
endif()
string(FIND "${output}" "==== installed\n" end_of_install)
string(SUBSTRING "${output}" 0 ${end_of_install} install_output)
if(install_output MATCHES "warning:" OR errors MATCHES "warning:")
  message(FATAL_ERROR "pkg install printed a warning (see above)")
endif()
