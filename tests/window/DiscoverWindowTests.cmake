# Runs the window test program with -functions and writes a ctest file that adds one test per test
# function, each run in a process of its own. Called after every build of the program with
# PROGRAM (the program), OUTPUT (the file to write), PREFIX (the tests' name prefix) and RUNTIME
# (the XDG runtime folder).
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${RUNTIME}
            ${PROGRAM} -functions
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} -functions failed (${result}):\n${listing}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
if(NOT functions)
    message(FATAL_ERROR "${PROGRAM} -functions listed no test function:\n${listing}")
endif()
set(tests "")
foreach(function ${functions})
    string(REPLACE "()" "" name "${function}")
    string(APPEND tests
        "add_test(${PREFIX}.${name} \"${PROGRAM}\" ${name})\n"
        "set_tests_properties(${PREFIX}.${name} PROPERTIES LABELS gui TIMEOUT 180 ENVIRONMENT "
        "\"QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=120000;XDG_RUNTIME_DIR=${RUNTIME};LC_ALL=C.UTF-8\")\n")
endforeach()
file(WRITE "${OUTPUT}" "${tests}")
