# cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DGENERATOR=... -DCXX=... -P toolbox_only_test.cmake
# Configures the sources into a fresh BINARY_DIR as on a machine without the test tools (GoogleTest,
# Google Benchmark and nifti_tool hidden) and checks that the configure succeeds, names each missing
# tool with what it leaves out, and registers the suites that need none of them.
file(REMOVE_RECURSE ${BINARY_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                        -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DQUOR_NIFTI_TOOL=OFF
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the configure without test tools failed:\n${output}${errors}")
endif()
foreach(line
    "-- GoogleTest not found: the unit tests (tests/unit) are not built (install libgtest-dev on Debian; -DQUOR_BUILD_TESTS=ON requires it)"
    "-- nifti_tool not found: the interop checks (tests/interop) are not registered (install nifti-bin on Debian; -DQUOR_BUILD_TESTS=ON requires it)"
    "-- Google Benchmark not found: the benchmarks (bench/) are not built (install libbenchmark-dev on Debian; -DQUOR_BUILD_BENCH=ON requires it)")
  string(FIND "${output}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the configure output lacks the line\n  ${line}\n${output}")
  endif()
endforeach()
if(EXISTS ${BINARY_DIR}/bench)
  message(FATAL_ERROR "the benchmarks are configured without Google Benchmark")
endif()

execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N --test-dir ${BINARY_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE tests)
foreach(present "octave.test_mixture_estep" "toolbox.examples" "fuzz.nifti.corpus")
  string(FIND "${tests}" ": ${present}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "without the test tools, ${present} is not registered:\n${tests}")
  endif()
endforeach()
foreach(absent "unit." "interop.")
  string(FIND "${tests}" ": ${absent}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "without their tools, the ${absent}* tests are registered:\n${tests}")
  endif()
endforeach()
message(STATUS "configured without the test tools: the toolbox, the Octave suites and the corpus replays")
