# Writes one ctest test per gtest test suite of a test program, each running
# the suite's cases in one process: for programs whose start (the browser
# runtime and its web process, a skin, an X server of the program's own) costs
# more than most of their cases, so that start is shared by a suite's cases.
# Run after the program is built:
#
#   cmake -D PROGRAM=<program> -D OUTPUT=<file> -D TIMEOUT=<s per case>
#         -D WORKING_DIRECTORY=<folder> [-D CASES_PER_PROCESS=<n>]
#         [-D COST=<per case>] [-D PROCESS_PER_CASE=<suite>[,<suite>...]]
#         -P suite_tests.cmake
#
# CASES_PER_PROCESS (default: all) splits a larger suite into gtest shards
# of about that many cases, each a ctest test of its own ("Suite/1of3"), so
# that a suite of long cases does not keep one core busy while the others
# have run out of work. A test's time-out is TIMEOUT per case: only a net
# under a stuck case. COST, when given, is each test's ctest cost per case
# it runs: the order of a run without the times of an earlier one.
# The suites PROCESS_PER_CASE names run each case in a process of its own,
# a ctest test named "Suite.Case": cases that must not share a process.
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)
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

string(REPLACE "," ";" process_per_case "${PROCESS_PER_CASE}")

set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} 0)
    set(names_${suite} "")
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
    list(APPEND names_${suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  if(cases_${suite} EQUAL 0)
    continue()
  endif()
  if(suite IN_LIST process_per_case)
    foreach(case IN LISTS names_${suite})
      set(cost "")
      if(COST GREATER 0)
        set(cost "COST ${COST} ")
      endif()
      string(APPEND script
             "add_test([=[${suite}.${case}]=] [==[${PROGRAM}]==] [=[--gtest_filter=${suite}.${case}]=])\n"
             "set_tests_properties([=[${suite}.${case}]=] PROPERTIES TIMEOUT ${TIMEOUT} ${cost}"
             "WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
    endforeach()
    continue()
  endif()
  set(shards 1)
  if(CASES_PER_PROCESS GREATER 0)
    math(EXPR shards "(${cases_${suite}} + ${CASES_PER_PROCESS} - 1) / ${CASES_PER_PROCESS}")
  endif()
  math(EXPR per_shard "(${cases_${suite}} + ${shards} - 1) / ${shards}")
  math(EXPR timeout "${TIMEOUT} * ${per_shard}")
  set(cost "")
  if(COST GREATER 0)
    math(EXPR cost "${COST} * ${per_shard}")
    set(cost "COST ${cost} ")
  endif()
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    set(name "${suite}")
    set(environment "")
    if(shards GREATER 1)
      math(EXPR number "${shard} + 1")
      set(name "${suite}/${number}of${shards}")
      set(environment "ENVIRONMENT [=[GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}]=] ")
    endif()
    string(APPEND script
           "add_test([=[${name}]=] [==[${PROGRAM}]==] [=[--gtest_filter=${suite}.*]=])\n"
           "set_tests_properties([=[${name}]=] PROPERTIES TIMEOUT ${timeout} ${cost}${environment}"
           "WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
  endforeach()
endforeach()
file(WRITE "${OUTPUT}" "${script}")
