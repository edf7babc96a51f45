# Which libraries the Windows programs load under Wine (WINEDEBUG=+loaddll), by what they are
# asked to do: odbc32.dll only for a register on a server, never at start, for the command line
# or for a register in a file.
#   -DPROGRAMS=<path>;<path>   needs a display, for the window
cmake_policy(VERSION 3.25)  # lists keep their empty fields
set(work ${CMAKE_CURRENT_BINARY_DIR}/loaded-libraries-check)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(ENV{WINEDEBUG} "-all,+loaddll")
set(ENV{VORN_QUIT_WHEN_IDLE} "1")  # the window ends once it is shown and idle
set(file_register ${work}/register.sqlite3)
# Port 1 on the loopback: nothing answers there, so the export fails at once, after ODBC is up.
set(server_register "host=127.0.0.1 port=1 dbname=vorn user=vorn connect_timeout=5")
set(refused "port 1 failed: Connection refused")

# what | VORN_REGISTER | arguments | exit code | stderr (regex) | odbc32.dll loaded
# (An export from a register with no tags fails, having read it; one from the server, having
# reached the server's port through ODBC.)
set(cases
    "the version|${file_register}|--version|0||no"
    "the window|${file_register}||0||no"
    "an export from a file|${file_register}|--export,${work}/tags.csv|1|register[.]sqlite3|no"
    "an export from a server|${server_register}|--export,${work}/tags.csv|1|${refused}|yes")

set(failures 0)
foreach(program IN LISTS PROGRAMS)
    get_filename_component(name "${program}" NAME)
    foreach(case IN LISTS cases)
        string(REPLACE "|" ";" fields "${case}")
        list(GET fields 0 what)
        list(GET fields 1 register)
        list(GET fields 2 arguments)
        list(GET fields 3 expected_code)
        list(GET fields 4 expected_err)
        list(GET fields 5 expected_odbc)
        string(REPLACE "," ";" arguments "${arguments}")
        set(ENV{VORN_REGISTER} "${register}")
        # Into files, not pipes: a wineserver that this run starts keeps its standard error, and
        # a pipe would stay open for as long as the wineserver runs.
        execute_process(COMMAND wine ${program} ${arguments} RESULT_VARIABLE code
            OUTPUT_FILE ${work}/out.txt ERROR_FILE ${work}/err.txt TIMEOUT 120)
        file(STRINGS ${work}/err.txt loaded REGEX "Loaded L\"")
        file(READ ${work}/err.txt err)
        string(REGEX REPLACE "[^\n]*trace:loaddll[^\n]*\n" "" err "${err}")
        set(problem "")
        if(NOT code STREQUAL expected_code)
            set(problem "exit code ${code}, expected ${expected_code}")
        endif()
        if(NOT expected_err STREQUAL "" AND NOT err MATCHES "${expected_err}")
            string(APPEND problem " stderr does not match '${expected_err}'")
        endif()
        if(NOT loaded MATCHES "kernel32\\.dll")
            string(APPEND problem " no libraries traced: is WINEDEBUG=+loaddll honoured?")
        elseif(loaded MATCHES "[Oo][Dd][Bb][Cc]32\\.[Dd][Ll][Ll]")
            if(expected_odbc STREQUAL "no")
                string(APPEND problem " odbc32.dll was loaded")
            endif()
        elseif(expected_odbc STREQUAL "yes")
            string(APPEND problem " odbc32.dll was not loaded")
        endif()
        if(problem)
            list(JOIN loaded "\n" loaded)
            message(SEND_ERROR "${name}, ${what}: ${problem}\n--- loaded:\n${loaded}\n"
                "--- the rest of stderr:\n${err}")
            math(EXPR failures "${failures} + 1")
        endif()
    endforeach()
endforeach()
if(failures)
    message(FATAL_ERROR "${failures} runs loaded the wrong libraries")
endif()
