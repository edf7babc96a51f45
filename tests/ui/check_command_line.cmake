# Runs a program with each command line of the table and checks its exit code and output.
# Without a display: the command line must not need one.
#   -DPROGRAM=<path> -DNAME=<file name> -DVERSION_LINE=<what --version prints>
set(ENV{DISPLAY} "")
set(ENV{WAYLAND_DISPLAY} "")
set(ENV{QT_QPA_PLATFORM} "")
# A register that is not there: --export says so and fails.
set(ENV{VORN_REGISTER} "/nonexistent-vorn-test-folder/register.sqlite3")

# arguments | exit code: 0 or "fail" | stdout (regex) | stderr (regex)
set(cases
    "--version|0|^${VERSION_LINE}\n$|^$"
    "-v|0|^${VERSION_LINE}\n$|^$"
    "--help|0|${NAME} .*-h, --help.*-v, --version.*--export <FILE>|^$"
    "-h|0|${NAME} .*--help.*--version|^$"
    "--colour=red|fail|^$|colour.*${NAME} .*--help"
    "-x|fail|^$|x.*${NAME} .*--help"
    "tag.txt|fail|^$|tag.txt.*${NAME} .*--help"
    "--version,--bogus|fail|^$|bogus"
    "--export|fail|^$|export"
    "--export,tags.csv|1|^$|/nonexistent-vorn-test-folder/register.sqlite3")

set(failures 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 arguments)
    list(GET fields 1 expected_code)
    list(GET fields 2 expected_out)
    list(GET fields 3 expected_err)
    string(REPLACE "," ";" arguments "${arguments}")
    execute_process(COMMAND ${PROGRAM} ${arguments}
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
    set(problem "")
    if(expected_code STREQUAL "fail")
        if(code STREQUAL "0" OR NOT code MATCHES "^[0-9]+$")
            set(problem "exit code ${code}, expected a failure")
        endif()
    elseif(NOT code STREQUAL expected_code)
        set(problem "exit code ${code}, expected ${expected_code}")
    endif()
    if(NOT out MATCHES "${expected_out}")
        string(APPEND problem " stdout does not match '${expected_out}'")
    endif()
    if(NOT err MATCHES "${expected_err}")
        string(APPEND problem " stderr does not match '${expected_err}'")
    endif()
    if(problem)
        message(SEND_ERROR "${NAME} ${arguments}: ${problem}\n--- stdout:\n${out}--- stderr:\n${err}")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "${failures} command lines went wrong")
endif()
