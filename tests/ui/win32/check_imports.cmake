cmake_policy(SET CMP0057 NEW)
set(system advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll user32.dll shell32.dll
    ole32.dll version.dll)
# System libraries that the programs load when first needed, since most starts never need them:
# the common dialogs (the export's file dialog) and Windows' ODBC (a register on a server, which
# under Wine brings the host's unixODBC). Imported, they would be loaded at every start.
set(when_needed comdlg32.dll odbc32.dll)
foreach(program IN LISTS PROGRAMS)
    execute_process(COMMAND ${OBJDUMP} -p ${program} OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "DLL Name: [^\n]+" rows "${dump}")
    set(names "")
    foreach(row IN LISTS rows)
        string(REPLACE "DLL Name: " "" name "${row}")
        string(TOLOWER "${name}" name)
        list(APPEND names ${name})
        if(name IN_LIST when_needed)
            message(FATAL_ERROR "${program} imports ${name}, which it loads only when needed")
        elseif(NOT name IN_LIST system AND NOT name MATCHES "^api-ms-win-")
            message(FATAL_ERROR "${program} imports ${name}")
        endif()
    endforeach()
    message(STATUS "${program}: ${names}")
endforeach()
