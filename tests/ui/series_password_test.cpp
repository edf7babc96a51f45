// The command line (a series job, --init-register) against a server that wants a password: no
// one is there to type it, so nothing is asked and the program says where the password goes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>

#include "fakes.h"
#include "init_register_command.h"
#include "password_server.h"
#include "series_command.h"
#include "temp_folder.h"

namespace vorn::ui {
namespace {

// Collects standard output and error text and counts calls to Ask, answering false to any
// question, so that the test can show no question was put while still reading what was said.
class RecordingConsole : public SeriesConsole {
  public:
    std::string out, err;
    int asked = 0;
    void Out(const std::string& line) override { out += line + "\n"; }
    void Err(const std::string& text) override { err += text; }
    std::optional<bool> Ask(const std::string&) override {
        ++asked;
        return false;
    }
    void StopOnInterrupt(SeriesControl&) override {}
};

TEST(CommandLine, ServerWantingAPasswordIsNotAskedAndThePasswordFileIsNamed) {
    vorn::testing::PasswordServer server;
    vorn::testing::TempFolder folder;
    // PGPASSFILE names a file in the fresh temporary folder that nothing here creates, so no
    // password stored on the machine can answer the server.
    setenv("PGPASSFILE", (folder.path() / "no-pgpass").c_str(), 1);
    // Clears VORN_REGISTER so that neither command depends on a register named in the surrounding
    // environment.
    unsetenv("VORN_REGISTER");
    vorn::testing::RecordingReader reader;
    const struct {
        const char* name;
        std::function<int(Edition, RecordingConsole&)> run;
    } commands[] = {
        {"--series",
         [&](Edition edition, RecordingConsole& console) {
             return RunSeriesCommand({"--series", "1", "--count", "2"}, edition, reader,
                                     RegisterChoice{server.Uri(), "Desk 7"}, "", console);
         }},
        {"--init-register",
         [&](Edition edition, RecordingConsole& console) {
             return RunInitRegisterCommand({"--init-register", server.Uri()}, edition, console);
         }},
    };
    // Two commands times two editions gives four runs, each with a fresh console so that a message
    // from one run cannot satisfy another.
    for (const auto& command : commands) {
        for (const Edition edition : {Edition::English, Edition::Chinese}) {
            SCOPED_TRACE(command.name);
            const bool en = edition == Edition::English;
            RecordingConsole console;
            EXPECT_EQ(command.run(edition, console), 1);
            EXPECT_EQ(console.asked, 0);
            EXPECT_NE(console.err.find(en ? "the server asks for a password" : "服务器要求密码"),
                      std::string::npos)
                << console.err;
            EXPECT_NE(console.err.find(en ? "On the command line VORN asks for no password"
                                          : "在命令行中 VORN 不会询问密码"),
                      std::string::npos)
                << console.err;
            // The password-file path is the same text in both editions.
            EXPECT_NE(console.err.find("~/.pgpass"), std::string::npos) << console.err;
        }
    }
    // The reader and the server are checked only after all four runs: no run reached the reader,
    // and no password reached the server.
    EXPECT_TRUE(reader.calls.empty());
    EXPECT_TRUE(server.Passwords().empty());
    unsetenv("PGPASSFILE");
}

}  // namespace
}  // namespace vorn::ui
