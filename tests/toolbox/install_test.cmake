# cmake -DBUILD_DIR=... -DTOOLBOX_DIR=... -DPREFIX=... -DDESTINATION=... -DSUFFIX=... -DOCTAVE=...
#       -DEXAMPLES=... -DEXAMPLES_DESTINATION=... -DCHECK=check_installed.m -P install_test.cmake
# Installs the build into a fresh PREFIX and checks that the installed toolbox folder holds exactly the
# plug-ins and M-files of the build's toolbox folder, that Octave runs them from there, and that the
# examples folder beside it holds the M-files of EXAMPLES as they are.
file(REMOVE_RECURSE ${PREFIX})
# An absolute destination ignores the prefix: stage it below PREFIX instead.
if(IS_ABSOLUTE "${DESTINATION}" OR IS_ABSOLUTE "${EXAMPLES_DESTINATION}")
  set(ENV{DESTDIR} ${PREFIX})
endif()
function(installed_folder destination result)
  if(IS_ABSOLUTE "${destination}")
    set(${result} ${PREFIX}${destination} PARENT_SCOPE)
  else()
    set(${result} ${PREFIX}/${destination} PARENT_SCOPE)
  endif()
endfunction()
installed_folder("${DESTINATION}" installed)
installed_folder("${EXAMPLES_DESTINATION}" installed_examples)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

foreach(tree built installed)
  if(tree STREQUAL "built")
    set(dir ${TOOLBOX_DIR})
  else()
    set(dir ${installed})
  endif()
  file(GLOB_RECURSE files RELATIVE ${dir} ${dir}/*.m ${dir}/*${SUFFIX})
  list(FILTER files EXCLUDE REGEX "^CMakeFiles/")
  list(SORT files)
  set(${tree}_files "${files}")
endforeach()
if(NOT built_files STREQUAL installed_files)
  message(FATAL_ERROR "installed files differ from the build's toolbox folder\n"
                      "  built:     ${built_files}\n  installed: ${installed_files}")
endif()
list(FILTER built_files INCLUDE REGEX "${SUFFIX}$")
list(LENGTH built_files plugins)
if(plugins EQUAL 0)
  message(FATAL_ERROR "no plug-in in ${TOOLBOX_DIR}")
endif()
message(STATUS "installed ${plugins} plug-ins into ${installed}")

file(GLOB examples RELATIVE ${EXAMPLES} ${EXAMPLES}/*.m)
file(GLOB examples_installed RELATIVE ${installed_examples} ${installed_examples}/*)
list(SORT examples)
list(SORT examples_installed)
if(NOT examples STREQUAL examples_installed OR examples STREQUAL "")
  message(FATAL_ERROR "the installed examples differ from the sources\n"
                      "  sources:   ${examples}\n  installed: ${examples_installed}")
endif()
foreach(file IN LISTS examples)
  file(SHA256 ${EXAMPLES}/${file} source_hash)
  file(SHA256 ${installed_examples}/${file} installed_hash)
  if(NOT source_hash STREQUAL installed_hash)
    message(FATAL_ERROR "the installed ${file} differs from examples/${file}")
  endif()
endforeach()
list(LENGTH examples count)
message(STATUS "installed ${count} example files into ${installed_examples}")

get_filename_component(check_dir ${CHECK} DIRECTORY)
execute_process(COMMAND ${OCTAVE} --no-gui --norc --quiet --no-window-system --eval
                        "addpath('${check_dir}'); check_installed('${installed}')"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed toolbox does not run in Octave")
endif()
