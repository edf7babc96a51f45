// The server register's connection on Windows: ODBC and the PostgreSQL ODBC driver.
#include "sql_session.h"

namespace vorn::postgres {

std::unique_ptr<SqlSession> Connect(const ConnectionString&, const ConnectOptions&) {
    throw SqlError(Failure::Other, "the PostgreSQL ODBC connection is not built yet");
}

}  // namespace vorn::postgres
