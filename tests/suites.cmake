# Lists the tests of the test binary and writes one CTest entry for each
# suite: a process starts once for a suite's tests, which under the
# sanitizers is most of a short test's cost. The suites named in
# FRESH_SUITES keep one process, and one entry, for each test.
#
# Run by CTest through the include file that tests/CMakeLists.txt writes,
# when the binary, the lists or this script are newer than the entries
# (cmake -P), with
#   TEST_EXECUTABLE  the test binary
#   WORKING_DIR      the folder its tests run in
#   CTEST_FILE       the file of CTest entries to write
#   FRESH_SUITES     suite names separated by commas
#   SLOW_SUITES      suite names separated by commas
#   TIMEOUT          seconds an entry may take
#
# An entry's cost is the count of its tests, so that on a clean build the
# large suites start first and the run does not end waiting for one of them;
# the entries of SLOW_SUITES (which wait for other programs) start before all.

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKING_DIR}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}")
endif()

string(REPLACE "," ";" fresh_suites "${FRESH_SUITES}")
string(REPLACE "," ";" slow_suites "${SLOW_SUITES}")
# A typed or value-parameterised test is followed by "  # GetParam() = ...",
# whose text may hold anything, brackets that would bind list items too.
string(REGEX REPLACE " *#[^\n]*" "" listing "${listing}")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  # "Suite." opens a suite, "  Test" names one of its tests.
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(tests_${suite} "")
  elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
    list(APPEND tests_${suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(out "")
set(processes 0)
set(count 0)
foreach(suite IN LISTS suites)
  list(LENGTH tests_${suite} n)
  math(EXPR count "${count} + ${n}")
  set(cost ${n})
  set(test_cost 1)
  if(suite IN_LIST slow_suites)
    math(EXPR cost "${n} + 1000")
    set(test_cost 1000)
  endif()
  if(suite IN_LIST fresh_suites)
    foreach(test IN LISTS tests_${suite})
      set(name "${suite}.${test}")
      string(APPEND out
        "add_test([=[${name}]=] \"${TEST_EXECUTABLE}\" [==[--gtest_filter=${name}]==])\n"
        "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY \"${WORKING_DIR}\" "
        "TIMEOUT ${TIMEOUT} COST ${test_cost} SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
      math(EXPR processes "${processes} + 1")
    endforeach()
  else()
    # A skipped test does not mark its whole suite skipped: the suite's
    # other tests ran, and a failure among them must show.
    string(APPEND out
      "add_test([=[${suite}]=] \"${TEST_EXECUTABLE}\" [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY \"${WORKING_DIR}\" "
      "TIMEOUT ${TIMEOUT} COST ${cost})\n")
    math(EXPR processes "${processes} + 1")
  endif()
endforeach()

# A name in either list that no suite has is a typing error or a suite
# that was renamed: its tests would silently share a process.
foreach(named IN LISTS fresh_suites slow_suites)
  if(NOT named IN_LIST suites)
    message(FATAL_ERROR "${named} is named among the fresh or slow suites but is not a suite of ${TEST_EXECUTABLE}")
  endif()
endforeach()

file(WRITE "${CTEST_FILE}.new" "${out}")
file(RENAME "${CTEST_FILE}.new" "${CTEST_FILE}")
# tools/test prints how many tests ran in how many processes.
file(WRITE "${CTEST_FILE}.counts" "${count} ${processes}\n")
