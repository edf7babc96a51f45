// Windows' ODBC as the server register loads it: from the system folder alone, and whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <system_error>

#include "postgres/odbc_library.h"
#include "postgres/sql_session.h"

namespace vorn::postgres {
namespace {

constexpr const wchar_t* kPlanted = L"vorn-planted-odbc.dll";

// A library of a name that no system folder has, in a folder that LoadLibraryW searches (the
// DLL folder): where a planted odbc32.dll would be found by a search that is not restricted.
class PlantedLibrary {
  public:
    PlantedLibrary() {
        folder_ = std::filesystem::temp_directory_path() /
                  ("vorn-odbc-test-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(folder_);
        // Any library will do: the stand-in reader library, a real one of this program's kind.
        std::filesystem::copy_file(VORN_STANDIN, folder_ / kPlanted,
                                   std::filesystem::copy_options::overwrite_existing);
        SetDllDirectoryW(folder_.wstring().c_str());
    }
    ~PlantedLibrary() {
        SetDllDirectoryW(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    PlantedLibrary(const PlantedLibrary&) = delete;
    PlantedLibrary& operator=(const PlantedLibrary&) = delete;

  private:
    std::filesystem::path folder_;
};

std::string Narrow(const std::wstring& text) { return std::filesystem::path(text).string(); }

TEST(OdbcLibrary, LoadsOnlyAWholeOdbcFromTheSystemFolder) {
    const PlantedLibrary planted;
    // The plant is within reach of an unrestricted search, or its case below could not fail.
    HMODULE reached = LoadLibraryW(kPlanted);
    ASSERT_NE(reached, nullptr) << "the planted library is not found at all";
    FreeLibrary(reached);

    struct Case {
        const wchar_t* library;
        const char* error;  // what the SqlError says (a regex); none when it loads
    };
    const Case cases[] = {
        {L"odbc32.dll", nullptr},
        {L"version.dll",
         "^Windows' ODBC \\(version\\.dll\\) could not be loaded: it has no SQL\\w+$"},
        {L"vorn-no-such-odbc.dll",
         "^Windows' ODBC \\(vorn-no-such-odbc\\.dll\\) could not be loaded from the system folder "
         "\\(Windows error 126\\)$"},
        {kPlanted,
         "^Windows' ODBC \\(vorn-planted-odbc\\.dll\\) could not be loaded from the system "
         "folder \\(Windows error 126\\)$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.library));
        try {
            const OdbcFunctions odbc = LoadOdbc(c.library);
            EXPECT_EQ(c.error, nullptr) << "it loaded";
            // The functions are the ones named, called as ODBC declares them.
            SQLHENV environment = SQL_NULL_HENV;
            ASSERT_EQ(odbc.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment),
                      SQL_SUCCESS);
            EXPECT_EQ(odbc.SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION,
                                         reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                      SQL_SUCCESS);
            EXPECT_EQ(odbc.SQLFreeHandle(SQL_HANDLE_ENV, environment), SQL_SUCCESS);
        } catch (const SqlError& error) {
            ASSERT_NE(c.error, nullptr) << error.what();
            EXPECT_EQ(error.failure(), Failure::Other);
            EXPECT_TRUE(std::regex_search(error.what(), std::regex(c.error))) << error.what();
        }
    }
}

}  // namespace
}  // namespace vorn::postgres
