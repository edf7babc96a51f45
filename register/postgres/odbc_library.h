// Windows' ODBC, loaded when the server register is first used. Most desks keep their register in
// a file: a program that imported odbc32.dll would load it at every start, and under Wine the
// host's unixODBC with it.
#pragma once

#include <windows.h>
// clang-format off: sql.h needs windows.h first
#include <sql.h>
#include <sqlext.h>
// clang-format on

// Every ODBC function that the server register calls.
// clang-format off
#define VORN_ODBC_FUNCTIONS(X)                                                                \
    X(SQLAllocHandle)      X(SQLBindParameter)    X(SQLDisconnect)       X(SQLDriverConnectW) \
    X(SQLDriversW)         X(SQLEndTran)          X(SQLExecDirectW)      X(SQLFetch)          \
    X(SQLFreeHandle)       X(SQLGetConnectAttrW)  X(SQLGetData)          X(SQLGetDiagRecW)    \
    X(SQLNumResultCols)    X(SQLSetConnectAttrW)  X(SQLSetEnvAttr)
// clang-format on

namespace vorn::postgres {

struct OdbcFunctions {
#define VORN_ODBC_POINTER(name) decltype(&::name) name = nullptr;
    VORN_ODBC_FUNCTIONS(VORN_ODBC_POINTER)
#undef VORN_ODBC_POINTER
};

// Loads `library` from the system folder alone, never from the program's, the current or a DLL
// folder where another file of that name could be planted, and finds every function in it.
// Throws SqlError (Failure::Other) naming the library, and the function when one is missing. The
// library is never unloaded: a call that outlived its deadline may still be running in it.
OdbcFunctions LoadOdbc(const wchar_t* library);

// odbc32.dll's functions, loaded at the first call. Throws as LoadOdbc does, and tries again at
// the next call.
const OdbcFunctions& Odbc();

}  // namespace vorn::postgres
