// What the register costs when it is a PostgreSQL server that several desks share:
// 1. Desks writing at once: VORN_BENCH_SERVER_DESKS processes (8), each working
//    VORN_BENCH_SERVER_WRITES numbers (1,000) through the window's write (WriteCardNumber, with
//    the read-back) and the stand-in reader library bound by Mf1Binding, each as a login of its
//    own in the role vorn_desk. Neighbouring desks share a tenth of their numbers and reach them
//    at the same moment, so those are contested: one desk writes each, the other is asked and
//    answers No, as a person would, and goes on to its next number. The register's share of a
//    write is timed around Reserve and Complete. Then every record is read back: each number
//    must be on exactly one tag.
// 2. The look-up that every write makes (Find), as a desk, among VORN_BENCH_SERVER_RECORDS
//    records (10^7; at most 16 million, so that numbers with B2..B0 of their own stay absent),
//    filled on the server itself, for numbers in the register and numbers not in it
//    (VORN_BENCH_SERVER_LOOKUPS of each, 2,000).
// The server is the one that VORN_TEST_POSTGRES names (ctest's), else a throwaway cluster that
// this program starts with tests/support/pg_cluster, in bench-server/ of its build folder, and
// stops at its end. Linux only: the desks are processes started from this one.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_environment.h"
#include "card_operations.h"
#include "mf1_binding.h"
#include "postgres/postgres_register.h"
#include "postgres/sql_session.h"

namespace vorn {
namespace {

using Clock = std::chrono::steady_clock;
using bench::CpuSeconds;
using bench::EnvNumber;
using bench::LoadAverage;

// The desks' password. Their connection strings reach them in VORN_BENCH_DESK_REGISTER, not on
// their command lines.
constexpr const char* kDeskPassword = "bench-desk";
constexpr std::int64_t kFirstNumber = 1000000;
constexpr std::int64_t kMaxRecords = 16000000;
// Look-ups before the timed ones: the connection made, the catalogues cached.
constexpr int kWarmUp = 100;

// The cluster this program started: pg_cluster's state folder, for the stop at the end, at a
// failure and at a signal. A plain array, as the signal handler reads it.
char ownClusterState[4096] = {};
volatile std::sig_atomic_t ownClusterStopped = 0;

int RunPgCluster(const char* action) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        execl("/bin/bash", "bash", VORN_PG_CLUSTER, action, ownClusterState, nullptr);
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Stops the cluster this program started, once; false if anything of it was left running.
bool StopOwnCluster() {
    if (!ownClusterState[0] || ownClusterStopped) return true;
    ownClusterStopped = 1;
    std::fflush(stdout);
    return RunPgCluster("stop") == 0;
}

// Interrupted: the cluster must not outlive the run. fork, exec and waitpid are safe here.
extern "C" void StopOnSignal(int signal) {
    if (ownClusterState[0] && !ownClusterStopped) {
        ownClusterStopped = 1;
        const pid_t child = fork();
        if (child == 0) {
            execl("/bin/bash", "bash", VORN_PG_CLUSTER, "stop", ownClusterState, nullptr);
            _exit(127);
        }
        if (child > 0) waitpid(child, nullptr, 0);
    }
    _exit(128 + signal);
}

[[noreturn]] void Fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "server_register_benchmark: %s\n", message.c_str());
    StopOwnCluster();
    std::exit(1);
}

double Ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The machine's CPU time from /proc/stat, in ticks: busy, and in all.
struct CpuTicks {
    long long busy = 0;
    long long total = 0;
};
CpuTicks MachineCpu() {
    std::ifstream stat("/proc/stat");
    std::string cpu;
    stat >> cpu;
    CpuTicks ticks;
    long long value = 0;
    for (int field = 0; field < 8 && stat >> value; ++field) {
        ticks.total += value;
        if (field != 3 && field != 4) ticks.busy += value;  // idle, iowait
    }
    return ticks;
}

// "p50 1.2 ms, p99 3.4 ms", the nearest-rank percentiles, as the file's benchmark reports them.
std::string Percentiles(std::vector<double> ms, double* p99 = nullptr) {
    if (ms.empty()) return "none";
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * (ms.size() - 1))]; };
    if (p99) *p99 = at(0.99);
    char text[96];
    std::snprintf(text, sizeof text, "p50 %.2f ms, p99 %.2f ms", at(0.50), at(0.99));
    return text;
}

std::string Thousands(long long n) {
    const std::string digits = std::to_string(n);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// The numbers of one desk, in the order it works them. Desk d's range starts (writes - shared)
// after desk d-1's, so neighbours share `shared` numbers. Even desks work their range upwards;
// odd desks start with the numbers they share with the next desk and end with those they share
// with the one before, so that two neighbours reach each shared number at the same step.
std::vector<std::int64_t> DeskNumbers(int desk, int writes, int shared) {
    const std::int64_t first = kFirstNumber + std::int64_t{desk} * (writes - shared);
    std::vector<std::int64_t> offsets;
    if (desk % 2 == 0) {
        for (int i = 0; i < writes; ++i) offsets.push_back(i);
    } else {
        for (int i = writes - shared; i < writes; ++i) offsets.push_back(i);
        for (int i = shared; i < writes - shared; ++i) offsets.push_back(i);
        for (int i = 0; i < shared; ++i) offsets.push_back(i);
    }
    std::vector<std::int64_t> numbers;
    for (const std::int64_t offset : offsets) numbers.push_back(first + offset);
    return numbers;
}

// ---- The server

class Server {
  public:
    // ctest's server, or one of this program's own.
    static Server Find() {
        const char* named = std::getenv("VORN_TEST_POSTGRES");
        std::filesystem::path env;
        Server server;
        if (named && *named) {
            env = named;
        } else {
            const std::filesystem::path state =
                std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() /
                "bench-server";
            std::filesystem::create_directories(state);
            std::snprintf(ownClusterState, sizeof ownClusterState, "%s", state.c_str());
            for (const int number : {SIGINT, SIGTERM, SIGHUP}) std::signal(number, StopOnSignal);
            std::fflush(stdout);
            if (RunPgCluster("start") != 0) Fail("pg_cluster could not start a server");
            env = state / "cluster.env";
            server.own_ = true;
        }
        std::ifstream file(env);
        if (!file) Fail("cannot read " + env.string());
        std::string line;
        while (std::getline(file, line)) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) server.env_[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return server;
    }

    const std::string& Value(const std::string& key) const {
        const auto found = env_.find(key);
        if (found == env_.end()) Fail("cluster.env has no " + key);
        return found->second;
    }
    bool own() const { return own_; }

    // Over TCP and TLS with the server's certificate checked, as a desk connects.
    std::string Connection(const std::string& user, const std::string& password,
                           const std::string& database) const {
        return "host=" + Value("PG_HOST") + " port=" + Value("PG_PORT") + " user=" + user +
               " password=" + password + " dbname=" + database +
               " sslmode=verify-full sslrootcert=" + Value("PG_CA_FILE");
    }
    std::string Owner(const std::string& database) const {
        return Connection(Value("PG_OWNER"), Value("PG_OWNER_PASSWORD"), database);
    }
    // The owner's own session, for what no desk may do; no time limit, for the fill.
    std::unique_ptr<postgres::SqlSession> OwnerSession(const std::string& database) const {
        try {
            return postgres::Connect(postgres::ConnectionString::Parse(Owner(database)),
                                     postgres::ConnectOptions{std::nullopt, 24 * 3600});
        } catch (const std::exception& error) {
            Fail("cannot connect as the owner: " + std::string(error.what()));
        }
    }
    void Run(const std::string& database, const std::string& sql) const {
        try {
            OwnerSession(database)->Run(sql);
        } catch (const std::exception& error) {
            Fail(sql + ": " + error.what());
        }
    }

  private:
    std::map<std::string, std::string> env_;
    bool own_ = false;
};

// A database with an empty register, and what a run made in the cluster, dropped at its end
// (a cluster of ctest's outlives the run).
class Scratch {
  public:
    explicit Scratch(const Server& server) : server_(server) {}
    ~Scratch() {
        for (const std::string& database : databases_) {
            server_.Run(server_.Value("PG_DATABASE"),
                        "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
        }
        for (const std::string& login : logins_) {
            server_.Run(server_.Value("PG_DATABASE"), "DROP ROLE IF EXISTS " + login);
        }
    }

    std::string NewRegister(const std::string& name) {
        const std::string database = "vorn_bench_" + name + "_" + std::to_string(getpid());
        server_.Run(server_.Value("PG_DATABASE"), "CREATE DATABASE " + database);
        databases_.push_back(database);
        try {
            postgres::PostgresRegister::Initialise(server_.Owner(database));
        } catch (const RegisterError& error) {
            Fail("cannot make the register: " + std::string(error.what()));
        }
        return database;
    }
    // A desk's login, a member of vorn_desk: its connection string.
    std::string NewDesk(const std::string& name, const std::string& database) {
        const std::string login = "vorn_bench_" + name + "_" + std::to_string(getpid());
        server_.Run(server_.Value("PG_DATABASE"), "CREATE ROLE " + login + " LOGIN PASSWORD '" +
                                                      kDeskPassword + "' IN ROLE vorn_desk");
        logins_.push_back(login);
        return server_.Connection(login, kDeskPassword, database);
    }

  private:
    const Server& server_;
    std::vector<std::string> databases_;
    std::vector<std::string> logins_;
};

// ---- A desk

// Forwards to the register and times its share of each write: the Reserve and the Complete of a
// write that went to the tag, the Reserve alone of one that was asked about.
class TimedRegister : public WriteRegister {
  public:
    explicit TimedRegister(WriteRegister& inner) : inner_(inner) {}

    Reservation Reserve(const WriteIntent& intent, std::optional<std::int64_t> accepted) override {
        const auto start = Clock::now();
        Reservation reservation = inner_.Reserve(intent, accepted);
        reserveMs_ = Ms(Clock::now() - start);
        return reservation;
    }
    void Complete(std::int64_t attempt, const WriteOutcome& outcome) override {
        const auto start = Clock::now();
        inner_.Complete(attempt, outcome);
        completeMs_ = Ms(Clock::now() - start);
    }
    std::optional<EarlierWrite> Find(const WriteIntent& intent) override {
        return inner_.Find(intent);
    }

    double reserveMs() const { return reserveMs_; }
    double completeMs() const { return completeMs_; }

  private:
    WriteRegister& inner_;
    double reserveMs_ = 0;
    double completeMs_ = 0;
};

// The window at a desk: the number typed in the WG34 view, B4 1, ADD 1 off (each number is
// typed), and No to every question about a number that may already be on a tag.
class DeskWindow : public CardWindow {
  public:
    std::string number;
    bool asked = false;
    std::string Text(TextBox box) const override {
        return box == TextBox::txtIDB3B0 ? number : box == TextBox::txtIDB4 ? "001" : "0";
    }
    void SetText(TextBox, std::string_view) override {}
    bool Value(Toggle toggle) const override { return toggle == Toggle::optIDWG34; }
    bool ConfirmRewrite(const WriteIntent&, const EarlierWrite&) override {
        asked = true;
        return false;
    }
};

// One desk process: gets ready (the reader library bound, the connection made), says so on
// `readyFd`, waits for the end of `goFd`, then works its numbers. Writes a line per number to
// `out`: "W number reserve_ms complete_ms" or "Q number reserve_ms".
int DeskMain(int desk, int writes, int shared, int goFd, int readyFd, const char* out) {
    const char* connection = std::getenv("VORN_BENCH_DESK_REGISTER");
    try {
        Mf1Binding standin(VORN_STANDIN_LIBRARY);
        std::uint8_t snr[kSnrBufferSize] = {};
        std::uint8_t data[kDataBufferSize] = {};
        if (standin.MF_Getsnr(0, 0, snr, data) != 0)
            throw std::runtime_error("no tag on the reader");
        postgres::PostgresRegister reg(
            connection, RegisterWriter{"VORN", "bench", "DESK-" + std::to_string(desk + 1)});
        reg.Count();  // connects
        TimedRegister timed(reg);
        const WriteOptions options{&timed, true, "", nullptr};
        DeskWindow window;
        CardNumberState state;
        const std::vector<std::int64_t> numbers = DeskNumbers(desk, writes, shared);
        std::string lines;
        char ready = 'r';
        if (write(readyFd, &ready, 1) != 1) throw std::runtime_error("cannot say it is ready");
        close(readyFd);
        char go = 0;
        while (read(goFd, &go, 1) > 0) {
        }
        for (const std::int64_t number : numbers) {
            window.number = std::to_string(number);
            window.asked = false;
            WriteCardNumber(window, standin, state, options);
            char line[96];
            if (window.asked) {
                std::snprintf(line, sizeof line, "Q %lld %.4f\n", static_cast<long long>(number),
                              timed.reserveMs());
            } else {
                std::snprintf(line, sizeof line, "W %lld %.4f %.4f\n",
                              static_cast<long long>(number), timed.reserveMs(),
                              timed.completeMs());
            }
            lines += line;
        }
        std::ofstream file(out);
        file << lines;
        if (!file.flush()) throw std::runtime_error(std::string("cannot write ") + out);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "desk %d: %s\n", desk + 1, error.what());
        return 1;
    }
    return 0;
}

// ---- 1. Desks writing at once

void DesksWritingAtOnce(const Server& server, Scratch& scratch, int desks, int writes) {
    const int shared = std::max(1, writes / 10);
    const std::string database = scratch.NewRegister("writes");
    std::vector<std::string> connections;
    for (int d = 0; d < desks; ++d) {
        connections.push_back(scratch.NewDesk("desk" + std::to_string(d + 1), database));
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vorn-bench-desks-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);

    int go[2], ready[2];
    if (pipe(go) != 0 || pipe(ready) != 0) Fail("cannot make pipes");
    std::vector<pid_t> children;
    std::fflush(stdout);
    for (int d = 0; d < desks; ++d) {
        const pid_t child = fork();
        if (child < 0) Fail("cannot fork");
        if (child == 0) {
            close(go[1]);
            close(ready[0]);
            setenv("VORN_BENCH_DESK_REGISTER", connections[d].c_str(), 1);
            const std::string out = (folder / ("desk-" + std::to_string(d))).string();
            const std::string args[] = {std::to_string(d), std::to_string(writes),
                                        std::to_string(shared), std::to_string(go[0]),
                                        std::to_string(ready[1])};
            execl("/proc/self/exe", "server_register_benchmark", "--desk", args[0].c_str(),
                  args[1].c_str(), args[2].c_str(), args[3].c_str(), args[4].c_str(), out.c_str(),
                  nullptr);
            _exit(127);
        }
        children.push_back(child);
    }
    close(go[0]);
    close(ready[1]);
    int readyCount = 0;
    char byte = 0;
    while (readyCount < desks && read(ready[0], &byte, 1) == 1) ++readyCount;
    close(ready[0]);
    if (readyCount < desks) {
        for (const pid_t child : children) kill(child, SIGTERM);
        for (const pid_t child : children) waitpid(child, nullptr, 0);
        std::filesystem::remove_all(folder);
        Fail("only " + std::to_string(readyCount) + " of " + std::to_string(desks) +
             " desks got ready");
    }
    const double childrenBefore = CpuSeconds(RUSAGE_CHILDREN);
    const CpuTicks machineBefore = MachineCpu();
    const auto start = Clock::now();
    close(go[1]);  // every desk starts now
    bool failed = false;
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    const double seconds = Ms(Clock::now() - start) / 1000;
    const CpuTicks machineAfter = MachineCpu();
    const double desksCpu = CpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
    const double machineBusy = static_cast<double>(machineAfter.busy - machineBefore.busy) /
                               std::max<long long>(1, machineAfter.total - machineBefore.total);
    if (failed) {
        std::filesystem::remove_all(folder);
        Fail("a desk failed");
    }

    // What the desks say they did.
    std::vector<double> writeMs, reserveMs, completeMs, askedMs;
    std::multiset<std::int64_t> sent;
    std::set<std::int64_t> worked;
    for (int d = 0; d < desks; ++d) {
        for (const std::int64_t number : DeskNumbers(d, writes, shared)) worked.insert(number);
        std::ifstream file(folder / ("desk-" + std::to_string(d)));
        std::string line;
        while (std::getline(file, line)) {
            std::istringstream in(line);
            char kind = 0;
            long long number = 0;
            double reserve = 0, complete = 0;
            in >> kind >> number >> reserve;
            if (kind == 'W') {
                in >> complete;
                sent.insert(number);
                reserveMs.push_back(reserve);
                completeMs.push_back(complete);
                writeMs.push_back(reserve + complete);
            } else {
                askedMs.push_back(reserve);
            }
        }
    }
    std::filesystem::remove_all(folder);
    const long long numbers = static_cast<long long>(desks) * writes;
    if (static_cast<long long>(writeMs.size() + askedMs.size()) != numbers) {
        Fail("the desks reported " + std::to_string(writeMs.size() + askedMs.size()) +
             " numbers of " + std::to_string(numbers));
    }

    // What the register says: every number worked is on exactly one tag, written by one write.
    std::map<std::int64_t, int> onTag;
    std::int64_t records = 0, notSucceeded = 0;
    try {
        postgres::PostgresRegister reg(server.Owner(database),
                                       RegisterWriter{"VORN", "bench", "CHECK"});
        reg.ForEach([&](const StoredRecord& record) {
            ++records;
            const bool mayBeOnTag = !record.outcome || record.outcome->MayBeOnTag(record.intent.id);
            if (!record.outcome || !record.outcome->Succeeded(record.intent.id)) ++notSucceeded;
            if (mayBeOnTag) ++onTag[PackCardId(record.intent.id) & 0xFFFFFFFF];
        });
    } catch (const RegisterError& error) {
        Fail("cannot read the register back: " + std::string(error.what()));
    }
    std::vector<std::int64_t> twice;
    for (const auto& [number, count] : onTag) {
        if (count > 1) twice.push_back(number);
    }
    std::set<std::int64_t> written;
    for (const auto& [number, count] : onTag) written.insert(number);
    std::set<std::int64_t> sentOnce(sent.begin(), sent.end());

    double p99 = 0;
    const std::string perWrite = Percentiles(writeMs, &p99);
    std::printf(
        "| the register's share of a write (Reserve + Complete), %s x %s numbers at once "
        "| p99 under 20 ms | %s: **%s** |\n",
        desks == 1 ? "1 desk" : (std::to_string(desks) + " desks").c_str(),
        Thousands(writes).c_str(), Thousands(static_cast<long long>(writeMs.size())).c_str(),
        perWrite.c_str());
    std::printf("| of which Reserve: the look-up and the attempt, committed | | %s |\n",
                Percentiles(reserveMs).c_str());
    std::printf("| of which Complete: the outcome, committed | | %s |\n",
                Percentiles(completeMs).c_str());
    std::printf("| a contested number's Reserve, answered No | | %s: %s |\n",
                Thousands(static_cast<long long>(askedMs.size())).c_str(),
                Percentiles(askedMs).c_str());
    std::printf("| all the desks' work, start to end | | %.1f s, %.0f writes/s |\n", seconds,
                writeMs.size() / seconds);
    std::printf(
        "| the CPU meanwhile: the desk processes' own, and the machine's cores busy (the server's "
        "and anything else's too) | | %.1f s of %d cores x %.1f s; %.0f%% busy |\n",
        desksCpu, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)), seconds, machineBusy * 100);
    std::fflush(stdout);

    std::string problem;
    if (!twice.empty()) {
        problem = std::to_string(twice.size()) +
                  " numbers may be on more than one tag, the first " +
                  std::to_string(twice.front());
    } else if (written != worked) {
        problem = "the numbers on tags (" + std::to_string(written.size()) +
                  ") are not the numbers worked (" + std::to_string(worked.size()) + ")";
    } else if (sentOnce.size() != sent.size() || sentOnce != written) {
        problem = "the desks' own account of their writes differs from the register's";
    } else if (records != static_cast<std::int64_t>(sent.size()) || notSucceeded != 0) {
        problem = std::to_string(records) + " records for " + std::to_string(sent.size()) +
                  " writes, " + std::to_string(notSucceeded) + " not succeeded";
    }
    if (!problem.empty()) Fail("duplicates check: " + problem);
    std::printf(
        "\nDuplicates: none. %s numbers worked (%s), %s records, each a verified write of its "
        "own number, %s numbers asked about and not written. p99 %s the goal of 20 ms.\n\n",
        Thousands(static_cast<long long>(worked.size())).c_str(),
        desks == 1 ? "one desk alone"
                   : ("neighbouring desks sharing " + std::to_string(shared)).c_str(),
        Thousands(records).c_str(), Thousands(static_cast<long long>(askedMs.size())).c_str(),
        p99 < 20 ? "within" : "over");
    std::fflush(stdout);
}

// ---- 2. The look-up among many records

// Scans and index scans of the register's tables so far, by name.
std::map<std::string, long long> ScanCounts(postgres::SqlSession& session) {
    std::map<std::string, long long> counts;
    const auto rows = session.Run(
        "SELECT 'seq ' || relname, seq_scan FROM pg_stat_user_tables WHERE schemaname = 'vorn'"
        " UNION ALL SELECT indexrelname, idx_scan FROM pg_stat_user_indexes"
        " WHERE schemaname = 'vorn'");
    for (const auto& row : rows)
        counts[row[0].value_or("")] = std::atoll(row[1].value_or("0").c_str());
    return counts;
}

WriteIntent NumberIntent(std::int64_t number) {
    WriteIntent intent;
    intent.id = UnpackCardId((std::int64_t{1} << 32) + number);
    return intent;
}

void LookUps(const Server& server, Scratch& scratch, std::int64_t count, int lookUps) {
    const std::string database = scratch.NewRegister("lookup");
    const auto owner = server.OwnerSession(database);
    // As Reserve and Complete would make them: numbers 1..count, every 20th from the WG26 view;
    // an outcome for all but every 50th (not known), every 25th refused, the rest written, half
    // of them read back.
    const std::string n = std::to_string(count);
    const auto fillStart = Clock::now();
    try {
        owner->Run(
            "INSERT INTO vorn.attempts (time_utc_ms, site, desk, edition, program_version,"
            " tag_type, locked, view, card_id, number32, low24)"
            " SELECT 1765550000000 + i * 1000, '', 'DESK-' || (i % 8 + 1), 'VORN', 'bench',"
            " 'T5577', 0, CASE WHEN i % 20 = 7 THEN 'WG26' ELSE 'WG34' END, 4294967296 + i,"
            " (4294967296 + i) & 4294967295, (4294967296 + i) & 16777215"
            " FROM generate_series(1::bigint, " +
            n + ") i");
        owner->Run(
            "INSERT INTO vorn.outcomes (attempt, time_utc_ms, write_status, readback_status,"
            " readback_id, may_be_on_tag)"
            " SELECT id, time_utc_ms + 150, CASE WHEN number32 % 25 = 3 THEN 3 ELSE 0 END,"
            " CASE WHEN number32 % 25 <> 3 AND number32 % 2 = 0 THEN 0 END,"
            " CASE WHEN number32 % 25 <> 3 AND number32 % 2 = 0 THEN card_id END,"
            " CASE WHEN number32 % 25 = 3 THEN 0 ELSE 1 END"
            " FROM vorn.attempts WHERE number32 % 50 <> 0");
    } catch (const std::exception& error) {
        Fail("cannot fill the register: " + std::string(error.what()));
    }
    const double fillSeconds = Ms(Clock::now() - fillStart) / 1000;
    const auto vacuumStart = Clock::now();
    std::string size;
    try {
        // What autovacuum would do to a register that has lived, so that it does not do it
        // during the look-ups.
        owner->Run("VACUUM (ANALYZE) vorn.attempts, vorn.outcomes");
        const auto rows = owner->Run(
            "SELECT pg_size_pretty(pg_total_relation_size('vorn.attempts')"
            " + pg_total_relation_size('vorn.outcomes'))");
        size = rows.at(0).at(0).value_or("?");
    } catch (const std::exception& error) {
        Fail("cannot vacuum the register: " + std::string(error.what()));
    }
    const double vacuumSeconds = Ms(Clock::now() - vacuumStart) / 1000;

    // Find must find every write of the fill but the refused ones.
    const auto found = [](std::int64_t number) { return number % 25 != 3; };
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::int64_t> present(1, count);
    std::uniform_int_distribution<std::int64_t> absent(count + 1, (std::int64_t{1} << 24) - 1);
    std::vector<double> presentMs, absentMs;
    std::map<std::string, long long> before;
    try {
        before = ScanCounts(*owner);
    } catch (const std::exception& error) {
        Fail("cannot read the server's statistics: " + std::string(error.what()));
    }
    const std::string desk = scratch.NewDesk("lookup", database);
    {
        postgres::PostgresRegister reg(desk, RegisterWriter{"VORN", "bench", "DESK-1"});
        try {
            for (int i = 0; i < kWarmUp; ++i) reg.Find(NumberIntent(present(random)));
            for (int i = 0; i < 2 * lookUps; ++i) {
                const bool inRegister = i % 2 == 0;
                const std::int64_t number = inRegister ? present(random) : absent(random);
                const auto start = Clock::now();
                const auto earlier = reg.Find(NumberIntent(number));
                (inRegister ? presentMs : absentMs).push_back(Ms(Clock::now() - start));
                const bool expected = inRegister && found(number);
                if (earlier.has_value() != expected ||
                    (earlier && PackCardId(earlier->id) != (std::int64_t{1} << 32) + number)) {
                    Fail("the look-up of " + std::to_string(number) +
                         (earlier ? " found " : " missed ") + "a write");
                }
            }
        } catch (const RegisterError& error) {
            Fail("a look-up failed: " + std::string(error.what()));
        }
    }
    // The desk's session flushes its statistics as it ends.
    std::map<std::string, long long> after;
    try {
        for (int i = 0; i < 100; ++i) {
            const auto rows = owner->Run(
                "SELECT count(*) FROM pg_stat_activity WHERE usename LIKE "
                "'vorn\\_bench\\_lookup\\_%'");
            if (rows.at(0).at(0) == "0") break;
            usleep(50000);
        }
        after = ScanCounts(*owner);
    } catch (const std::exception& error) {
        Fail("cannot read the server's statistics: " + std::string(error.what()));
    }
    // Per look-up, the warm-up's included.
    const double finds = 2.0 * lookUps + kWarmUp;
    const auto scans = [&](const std::string& name) {
        return (after[name] - before[name]) / finds;
    };

    std::printf(
        "| looking a number up among %s records (Find), in the register | under 2 ms | "
        "%s: **%s** |\n",
        Thousands(count).c_str(), Thousands(lookUps).c_str(), Percentiles(presentMs).c_str());
    std::printf("| the same, not in the register | under 2 ms | %s: **%s** |\n",
                Thousands(lookUps).c_str(), Percentiles(absentMs).c_str());
    std::printf(
        "\nThe register of %s records (%s with its indexes) filled on the server in %.1f s, "
        "vacuumed and analysed in %.1f s. Per look-up, from the server's statistics: %.1f index "
        "scans of attempts_by_number, %.1f of attempts_by_low24, %.1f of outcomes_pkey and %.1f "
        "of attempts_pkey (these two mostly the planner's probes of their ends while a statement's "
        "first runs are planned); %.1f sequential scans of attempts, %.1f of outcomes.\n",
        Thousands(count).c_str(), size.c_str(), fillSeconds, vacuumSeconds,
        scans("attempts_by_number"), scans("attempts_by_low24"), scans("outcomes_pkey"),
        scans("attempts_pkey"), scans("seq attempts"), scans("seq outcomes"));
    std::fflush(stdout);
}

int Main(int argc, char** argv) {
    // A desk never runs the benchmark itself: that would start servers and desks of its own.
    if (std::getenv("VORN_BENCH_DESK_REGISTER")) {
        if (argc != 8 || std::strcmp(argv[1], "--desk") != 0) {
            std::fprintf(stderr, "server_register_benchmark: a desk started without its numbers\n");
            return 2;
        }
        return DeskMain(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                        std::atoi(argv[5]), std::atoi(argv[6]), argv[7]);
    }
    const int desks = static_cast<int>(EnvNumber("VORN_BENCH_SERVER_DESKS", 8));
    const int writes = static_cast<int>(EnvNumber("VORN_BENCH_SERVER_WRITES", 1000));
    const std::int64_t records = EnvNumber("VORN_BENCH_SERVER_RECORDS", 10000000);
    const int lookUps = static_cast<int>(EnvNumber("VORN_BENCH_SERVER_LOOKUPS", 2000));
    if (records > kMaxRecords) Fail("VORN_BENCH_SERVER_RECORDS is at most 16,000,000");
    if (writes < 2) Fail("VORN_BENCH_SERVER_WRITES is at least 2");

    // The stand-in reader holds a writable T5577 in memory and answers at once.
    for (const char* name : {"MF1_STANDIN_STATE", "MF1_STANDIN_JOURNAL", "MF1_STANDIN_WRITE_FAULT",
                             "MF1_STANDIN_STATUS_MF_Getsnr", "MF1_STANDIN_STATUS_MF_Write",
                             "MF1_STANDIN_STATUS_ControlBuzzer"}) {
        unsetenv(name);
    }
    for (const char* name :
         {"MF1_STANDIN_DELAY_MS", "MF1_STANDIN_DELAY_MS_MF_Getsnr", "MF1_STANDIN_DELAY_MS_MF_Write",
          "MF1_STANDIN_DELAY_MS_ControlBuzzer"}) {
        setenv(name, "0", 1);
    }

    std::printf("Load average at the start: %s\n", LoadAverage().c_str());
    std::fflush(stdout);
    const Server server = Server::Find();
    {
        Scratch scratch(server);
        std::string version = "?";
        try {
            const auto rows =
                server.OwnerSession(server.Value("PG_DATABASE"))
                    ->Run(
                        "SELECT current_setting('server_version'),"
                        " current_setting('fsync'), current_setting('shared_buffers')");
            version = "PostgreSQL " + rows.at(0).at(0).value_or("?") + " (fsync " +
                      rows.at(0).at(1).value_or("?") + ", shared_buffers " +
                      rows.at(0).at(2).value_or("?") + ")";
        } catch (const std::exception& error) {
            Fail("cannot ask the server its version: " + std::string(error.what()));
        }
        std::printf(
            "\nThe register on a server: %s on %s:%s, %s; each desk a process of its own, "
            "over TLS as a login in vorn_desk, with the stand-in reader library and no delay.\n\n",
            version.c_str(), server.Value("PG_HOST").c_str(), server.Value("PG_PORT").c_str(),
            server.own() ? "started by this benchmark" : "ctest's");
        std::printf("| What | Goal | Measured |\n|---|---|---|\n");
        std::fflush(stdout);
        DesksWritingAtOnce(server, scratch, desks, writes);
        std::printf("| What | Goal | Measured |\n|---|---|---|\n");
        LookUps(server, scratch, records, lookUps);
    }
    if (!StopOwnCluster()) Fail("the server's processes were left running");
    std::printf("\nLoad average at the end: %s\n", LoadAverage().c_str());
    return 0;
}

}  // namespace
}  // namespace vorn

int main(int argc, char** argv) { return vorn::Main(argc, argv); }
