# cmake -DTOOLBOX=<source toolbox folder> -P check_host_help.cmake
# The M-files of toolbox/octave/ and toolbox/matlab/ come in pairs, one per host at the same place,
# and each pair has the same help (the leading block of comment lines): users of either host read
# the same text, although only one of the two files lands in a build.
foreach(host octave matlab)
  file(GLOB_RECURSE files RELATIVE ${TOOLBOX}/${host} ${TOOLBOX}/${host}/*.m)
  list(SORT files)
  set(${host}_files "${files}")
endforeach()
if(NOT octave_files STREQUAL matlab_files)
  message(FATAL_ERROR "the host folders hold different M-files\n"
                      "  octave: ${octave_files}\n  matlab: ${matlab_files}")
endif()
foreach(file IN LISTS octave_files)
  foreach(host octave matlab)
    file(READ ${TOOLBOX}/${host}/${file} text)
    string(REGEX MATCH "^(%[^\n]*\n)+" help "${text}")
    if(help STREQUAL "")
      message(FATAL_ERROR "${host}/${file} has no help")
    endif()
    set(${host}_help "${help}")
  endforeach()
  if(NOT octave_help STREQUAL matlab_help)
    message(FATAL_ERROR "octave/${file} and matlab/${file} have different help")
  endif()
endforeach()
list(LENGTH octave_files count)
message(STATUS "${count} M-files per host folder, each pair with the same help")
