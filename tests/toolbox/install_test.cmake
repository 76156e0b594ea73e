# cmake -DBUILD_DIR=... -DTOOLBOX_DIR=... -DPREFIX=... -DDESTINATION=... -DSUFFIX=... -DOCTAVE=...
#       -DCHECK=check_installed.m -P install_test.cmake
# Installs the build into a fresh PREFIX and checks that the installed toolbox folder holds exactly the
# plug-ins and M-files of the build's toolbox folder, and that Octave runs them from there.
file(REMOVE_RECURSE ${PREFIX})
if(IS_ABSOLUTE "${DESTINATION}")
  # An absolute destination ignores the prefix: stage it below PREFIX instead.
  set(ENV{DESTDIR} ${PREFIX})
  set(installed ${PREFIX}${DESTINATION})
else()
  set(installed ${PREFIX}/${DESTINATION})
endif()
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

get_filename_component(check_dir ${CHECK} DIRECTORY)
execute_process(COMMAND ${OCTAVE} --no-gui --norc --quiet --no-window-system --eval
                        "addpath('${check_dir}'); check_installed('${installed}')"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed toolbox does not run in Octave")
endif()
