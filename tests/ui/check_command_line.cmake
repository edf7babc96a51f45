# Runs a program with each command line of the table and checks its exit code and output: the
# Linux programs (vorn, vorn-v2) and the Windows ones under Wine (VORN.exe, VORN V2.exe) answer
# alike. The Linux programs without a display: the command line must not need one.
#   -DPROGRAM=<path> -DNAME=<file name> -DVERSION_LINE=<what --version prints>
#   [-DEMULATOR=wine]
# Under Wine the display stays: a run that starts the prefix's wineserver starts its desktop
# too, with this run's display, and every Windows program of the prefix shares that desktop
# while the wineserver lasts; one started without a display fails the window tests beside this.
if(NOT EMULATOR)
    set(ENV{DISPLAY} "")
    set(ENV{WAYLAND_DISPLAY} "")
    set(ENV{QT_QPA_PLATFORM} "")
endif()
# A register that is not there: --export says so and fails.
set(ENV{VORN_REGISTER} "/nonexistent-vorn-test-folder/register.sqlite3")

# arguments | exit code: 0 or "fail" | stdout (regex) | stderr (regex)
set(cases
    "--version|0|^${VERSION_LINE}\n$|^$"
    "-v|0|^${VERSION_LINE}\n$|^$"
    "--help|0|${NAME} .*-h, --help.*-v, --version.*--export <FILE>.*--series FIRST --count N.*--facility F.*--version B.*--em4305.*--lock.*--no-verify.*--site NAME|^$"
    "-h|0|${NAME} .*--help.*--version|^$"
    "--colour=red|fail|^$|colour.*${NAME} .*--help"
    "-x|fail|^$|x.*${NAME} .*--help"
    "tag.txt|fail|^$|tag.txt.*${NAME} .*--help"
    "--version,--bogus|fail|^$|bogus"
    "--export|fail|^$|export"
    "--export,tags.csv|1|^$|nonexistent-vorn-test-folder.register[.]sqlite3"
    # The series job's arguments, refused before any register or reader is touched.
    "--series,1,--count,3,--bogus|2|^$|--bogus.*--series FIRST --count N"
    "--series,1|2|^$|--count N"
    "--series,1,--count,0|2|^$|0.*1.*4294967295"
    "--series,4294967294,--count,3|2|^$|4294967296.*4294967295"
    "--series,65535,--count,2,--facility,7|2|^$|65536.*65535"
    "--series,1,--count,3,--facility,256|2|^$|256.*255"
    "--series,1.5,--count,3|2|^$|1[.]5"
    "--series,1,--count,3,--count,4|2|^$|--count"
    "--series,1,--count|2|^$|--count"
    "--series,1,--count,3,--lock=yes|2|^$|--lock")

# A folder of each program's own: the tests of two programs run at once from one folder.
set(work "${CMAKE_CURRENT_BINARY_DIR}/command-line-${NAME}")
file(MAKE_DIRECTORY "${work}")
set(failures 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 arguments)
    list(GET fields 1 expected_code)
    list(GET fields 2 expected_out)
    list(GET fields 3 expected_err)
    string(REPLACE "," ";" arguments "${arguments}")
    # Into files, not pipes: a wineserver that the program starts, and Wine's services with it,
    # keep its standard error and would hold a pipe open for as long as they run, past the
    # program's end while other Windows programs keep them running.
    execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${arguments} RESULT_VARIABLE code
        OUTPUT_FILE "${work}/out.txt" ERROR_FILE "${work}/err.txt" TIMEOUT 30)
    file(READ "${work}/out.txt" out)
    file(READ "${work}/err.txt" err)
    set(problem "")
    if(expected_code STREQUAL "fail")
        if(code STREQUAL "0" OR NOT code MATCHES "^[0-9]+$")
            set(problem "exit code ${code}, expected a failure")
        endif()
    elseif(NOT code STREQUAL expected_code)
        set(problem "exit code ${code}, expected ${expected_code}")
    endif()
    string(REPLACE "\r\n" "\n" out "${out}")  # Windows programs end their lines in CR LF
    string(REPLACE "\r\n" "\n" err "${err}")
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
