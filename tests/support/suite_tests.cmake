# Writes one ctest test per gtest test suite of a test program, each running
# the suite's cases in one process: for programs whose start (the browser
# runtime and its web process, a skin, an X server of the program's own) costs
# more than most of their cases, so that start is shared by a suite's cases.
# Run after the program is built:
#
#   cmake -D PROGRAM=<program> -D OUTPUT=<file> -D TIMEOUT=<s per case>
#         -D WORKING_DIRECTORY=<folder> -P suite_tests.cmake
#
# A suite's time-out is TIMEOUT per case: only a net under a stuck case.
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKING_DIRECTORY}"
                OUTPUT_VARIABLE listing
                RESULT_VARIABLE status
                TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}")
endif()

# Parameter values printed after a case's name may hold list separators and
# brackets; only the names are needed.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "[" "(" listing "${listing}")
string(REPLACE "]" ")" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} 0)
  elseif(suite AND line MATCHES "^  [^ ]")
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  if(cases_${suite} EQUAL 0)
    continue()
  endif()
  math(EXPR timeout "${TIMEOUT} * ${cases_${suite}}")
  string(APPEND script
         "add_test([=[${suite}]=] [==[${PROGRAM}]==] [=[--gtest_filter=${suite}.*]=])\n"
         "set_tests_properties([=[${suite}]=] PROPERTIES TIMEOUT ${timeout} "
         "WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
endforeach()
file(WRITE "${OUTPUT}" "${script}")
