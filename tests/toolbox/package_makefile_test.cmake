# cmake -DSTAGE=... -DWORK=... -DOCTAVE=... -P package_makefile_test.cmake
# The libdeflate detection of the Octave package's src/Makefile, whatever this machine has: make -n
# in a copy of the package's src/ with stand-ins for pkg-config and the compiler. For each answer the
# line the Makefile prints, and which compilations get QUOR_HAVE_LIBDEFLATE and which plug-ins link
# libdeflate: the volume library and its plug-ins, and nothing else.
file(REMOVE_RECURSE ${WORK})
file(COPY ${STAGE}/src DESTINATION ${WORK})
set(src ${WORK}/src)
file(WRITE ${WORK}/pkg-config [=[#!/bin/sh
case "$1" in
  --exists) exit 0 ;;
  --cflags) echo "-I/stand-in/include" ;;
  --libs) echo "-L/stand-in/lib -ldeflate" ;;
esac
]=])
file(WRITE ${WORK}/compiler "#!/bin/sh\nexit 0\n")  # every test program compiles and links
file(CHMOD ${WORK}/pkg-config ${WORK}/compiler PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
find_program(FALSE_PROGRAM false REQUIRED)

# make_dry(<output var> <status var> <arguments>...): make -n of every rule with those arguments.
function(make_dry output_var status_var)
  execute_process(COMMAND make -n -B OCTAVE=${OCTAVE} ${ARGN} WORKING_DIRECTORY ${src}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(${output_var} "${output}${errors}" PARENT_SCOPE)
  set(${status_var} ${status} PARENT_SCOPE)
endfunction()

# expect_line(<output> <what> <text>): <output> holds the line <text>.
function(expect_line output what text)
  string(FIND "${output}" "${text}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: no line \"${text}\" in\n${output}")
  endif()
endfunction()

# line_of(<output> <pattern> <result>): the line of <output> that matches <pattern>; fails without one.
function(line_of output pattern result)
  string(REGEX MATCH "[^\n]*${pattern}[^\n]*" line "${output}")
  if(line STREQUAL "")
    message(FATAL_ERROR "no line matches \"${pattern}\" in\n${output}")
  endif()
  set(${result} "${line}" PARENT_SCOPE)
endfunction()

# expect_flags(<output> <what> <flags> <libs>): the compilations of the volume library and of a
# volume gateway get <flags> (no libdeflate flag when empty), a plug-in of the volume library links
# zlib and <libs>; a compilation outside it (the host layer, another core and gateway) gets no
# libdeflate flag and its plug-in links neither library.
function(expect_flags output what flags libs)
  foreach(object obj/quor/io/filename\\.o obj/loadNeuroVolume/mex/loadNeuroVolume\\.o)
    line_of("${output}" " -o ${object}" line)
    if(flags STREQUAL "" AND line MATCHES "deflate|DEFLATE")
      message(FATAL_ERROR "${what}: a compilation with libdeflate's flags:\n${line}")
    endif()
    string(FIND "${line}" " ${flags} " at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: not compiled with \"${flags}\":\n${line}")
    endif()
  endforeach()
  foreach(object obj/mexhost/mex/mexhost\\.o obj/mixture_estep/mex/mixture_estep\\.o obj/cpd_estep/cpd/cpd_comp\\.o)
    line_of("${output}" " -o ${object}" line)
    if(line MATCHES "deflate|DEFLATE")
      message(FATAL_ERROR "${what}: a compilation outside the volume library with libdeflate's flags:\n${line}")
    endif()
  endforeach()
  line_of("${output}" "--mex -o [^ ]*/loadNeuroVolume\\.mex " line)
  string(STRIP "${line}" line)
  string(STRIP "-lz ${libs}" wanted)
  string(LENGTH "${wanted}" length)
  string(LENGTH "${line}" line_length)
  math(EXPR start "${line_length} - ${length}")
  string(SUBSTRING "${line}" ${start} -1 tail)
  if(NOT tail STREQUAL wanted)
    message(FATAL_ERROR "${what}: loadNeuroVolume.mex does not end its link with \"${wanted}\":\n${line}")
  endif()
  line_of("${output}" "--mex -o [^ ]*/mixture_estep\\.mex " line)
  if(line MATCHES "deflate|-lz")
    message(FATAL_ERROR "${what}: mixture_estep.mex links zlib or libdeflate:\n${line}")
  endif()
endfunction()

make_dry(output status PKG_CONFIG=${WORK}/pkg-config)
expect_line("${output}" "pkg-config knows libdeflate" "libdeflate: found by pkg-config; the volume plug-ins use it")
expect_flags("${output}" "pkg-config knows libdeflate" "-I/stand-in/include -DQUOR_HAVE_LIBDEFLATE=1"
             "-L/stand-in/lib -ldeflate")

make_dry(output status PKG_CONFIG=${FALSE_PROGRAM} CXX=${WORK}/compiler)
expect_line("${output}" "the compiler finds libdeflate" "libdeflate: found by the compiler; the volume plug-ins use it")
expect_flags("${output}" "the compiler finds libdeflate" "-DQUOR_HAVE_LIBDEFLATE=1" "-ldeflate")

make_dry(output status PKG_CONFIG=${FALSE_PROGRAM} CXX=${FALSE_PROGRAM})
expect_line("${output}" "no libdeflate" "libdeflate: not found; the volume plug-ins use zlib alone")
expect_flags("${output}" "no libdeflate" "" "")

make_dry(output status PKG_CONFIG=${WORK}/pkg-config QUOR_WITH_LIBDEFLATE=OFF)
expect_line("${output}" "QUOR_WITH_LIBDEFLATE=OFF"
            "libdeflate: left out (QUOR_WITH_LIBDEFLATE=OFF); the volume plug-ins use zlib alone")
expect_flags("${output}" "QUOR_WITH_LIBDEFLATE=OFF" "" "")

make_dry(output status PKG_CONFIG=${FALSE_PROGRAM} CXX=${FALSE_PROGRAM} QUOR_WITH_LIBDEFLATE=ON)
if(status EQUAL 0)
  message(FATAL_ERROR "QUOR_WITH_LIBDEFLATE=ON without libdeflate: make succeeded")
endif()
string(REGEX REPLACE "^Makefile:[0-9]+: " "" output "${output}")
expect_line("${output}" "QUOR_WITH_LIBDEFLATE=ON without libdeflate"
            "*** libdeflate not found, which QUOR_WITH_LIBDEFLATE=ON requires (Debian: libdeflate-dev).  Stop.")
message(STATUS "the package's Makefile finds libdeflate by pkg-config or the compiler, and leaves it out when told or missing")
