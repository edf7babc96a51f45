// What a user waits for because of the register: a write's attempt and outcome committed, the
// duplicate look-up and the opening in a register of a million records, and exporting it; and
// what the other ways of keeping the file whole would cost.
// The files go to VORN_BENCH_DIR (default: bench-register/ in the build folder): put it on the
// local disk you mean to measure, not on a memory file system. VORN_BENCH_RECORDS sets the size
// of the large register (a million by default; scripts/test's check uses a small one), and
// VORN_BENCH_WRITES the writes timed (1,000 by default).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "csv_export.h"
#include "sqlite_register.h"

namespace vorn {
namespace {

const RegisterWriter kWriter{"VORN", "bench", "BENCH"};

std::int64_t LargeCount() {
    const char* named = std::getenv("VORN_BENCH_RECORDS");
    const long long count = named && *named ? std::atoll(named) : 1000000;
    return count > 0 ? count : 1000000;
}

// How many writes the commit benchmarks time (VORN_BENCH_WRITES; 1,000 by default).
std::int64_t WriteCount() {
    const char* named = std::getenv("VORN_BENCH_WRITES");
    const long long count = named && *named ? std::atoll(named) : 1000;
    return count > 0 ? count : 1000;
}

std::filesystem::path BenchFolder() {
    const char* named = std::getenv("VORN_BENCH_DIR");
    // The build folder (bin/..), never the folder it happens to be started from.
    std::filesystem::path folder =
        named && *named ? std::filesystem::path(named)
                        : std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() /
                              "bench-register";
    std::filesystem::create_directories(folder);
    return folder;
}

CardId Numbered(std::int64_t n) { return UnpackCardId((std::int64_t{1} << 32) + n); }

WriteIntent Intent(std::int64_t n) {
    WriteIntent intent;
    intent.timeUtcMs = 1765550000000 + n;
    intent.id = Numbered(n);
    return intent;
}

// A register of successful writes of 001/0, 001/1 and on, made once and kept.
std::filesystem::path LargeRegister() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path file =
            BenchFolder() / ("register-v2-" + std::to_string(LargeCount()) + ".sqlite3");
        {
            SqliteRegister old(file, kWriter);
            if (std::filesystem::exists(file)) {
                try {
                    if (old.Count() == LargeCount()) return file;
                } catch (const RegisterError&) {
                    // Made by an earlier build of this benchmark: made again below.
                }
            }
        }
        for (const char* suffix : {"", "-journal"}) std::filesystem::remove(file.string() + suffix);
        {
            SqliteRegister reg(file, kWriter);
            reg.Reserve(Intent(0), std::nullopt);  // creates it with the first record
        }
        sqlite3* db = nullptr;
        sqlite3_open(file.string().c_str(), &db);
        // The same rows as Reserve and Complete would make, in one transaction rather than two
        // each.
        const std::string count = std::to_string(LargeCount() - 1);
        const std::string fill = R"sql(
            BEGIN;
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < )sql" +
                                 count + R"sql()
            INSERT INTO attempts (time_utc_ms, site, desk, edition, program_version, tag_type,
                locked, view, card_id, number32, low24)
            SELECT 1765550000000 + i * 1000, '', 'BENCH', 'VORN', 'bench', 'T5577', 0, 'WG34',
                4294967296 + i, i, i & 16777215 FROM n;
            INSERT INTO outcomes (attempt, time_utc_ms, write_status, readback_status,
                readback_id, may_be_on_tag)
            SELECT id, time_utc_ms + 100, 0, NULL, NULL, 1 FROM attempts;
            COMMIT;
        )sql";
        char* error = nullptr;
        if (sqlite3_exec(db, fill.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string reason = error ? error : "unknown";
            sqlite3_free(error);
            sqlite3_close(db);
            throw std::runtime_error("cannot fill the bench register: " + reason);
        }
        sqlite3_close(db);
        return file;
    }();
    return path;
}

// The milliseconds of each write, as p50 and p99 beside Google Benchmark's mean.
void ReportPercentiles(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * (ms.size() - 1))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
}

// One write as the register sees it: the attempt committed, then its outcome committed.
void WriteOnce(SqliteRegister& reg, std::int64_t n, std::vector<double>& ms) {
    const auto start = std::chrono::steady_clock::now();
    const Reservation reservation = reg.Reserve(Intent(n), std::nullopt);
    if (!reservation.attempt) throw std::runtime_error("the bench number was already written");
    reg.Complete(*reservation.attempt, WriteOutcome{});
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
}

void BM_WriteCommitted(benchmark::State& state) {
    const std::filesystem::path file = BenchFolder() / "register-commit.sqlite3";
    std::filesystem::remove(file);
    SqliteRegister reg(file, kWriter);
    std::vector<double> ms;
    std::int64_t n = 0;
    for (auto _ : state) WriteOnce(reg, n++, ms);
    ReportPercentiles(state, ms);
}
BENCHMARK(BM_WriteCommitted)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(WriteCount());

// The same in a register of a million records (a copy, so that the large one stays as it is).
void BM_WriteCommitted1e6(benchmark::State& state) {
    const std::filesystem::path file = BenchFolder() / "register-commit-large.sqlite3";
    std::filesystem::copy_file(LargeRegister(), file,
                               std::filesystem::copy_options::overwrite_existing);
    SqliteRegister reg(file, kWriter);
    std::vector<double> ms;
    std::int64_t n = LargeCount();
    for (auto _ : state) WriteOnce(reg, n++, ms);
    ReportPercentiles(state, ms);
    std::filesystem::remove(file);
}
BENCHMARK(BM_WriteCommitted1e6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(WriteCount());

// The look-up that finds an earlier write: the case that asks, and the one that costs most.
void BM_DuplicateLookUp1e6(benchmark::State& state) {
    SqliteRegister reg(LargeRegister(), kWriter);
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::int64_t> pick(0, LargeCount() - 1);
    for (auto _ : state) {
        const Reservation r = reg.Reserve(Intent(pick(random)), std::nullopt);
        if (!r.earlier) state.SkipWithError("the earlier write was not found");
    }
}
BENCHMARK(BM_DuplicateLookUp1e6)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Opening as the first write does: the file, its identity, its size, then the look-up.
void BM_Open1e6(benchmark::State& state) {
    const std::filesystem::path file = LargeRegister();
    for (auto _ : state) {
        SqliteRegister reg(file, kWriter);
        benchmark::DoNotOptimize(reg.Reserve(Intent(123456 % LargeCount()), std::nullopt));
    }
}
BENCHMARK(BM_Open1e6)->Unit(benchmark::kMillisecond)->UseRealTime();

// SQLite's own check of the whole file, the first part of an export.
void BM_IntegrityCheck1e6(benchmark::State& state) {
    const std::filesystem::path file = LargeRegister();
    for (auto _ : state) {
        SqliteRegister reg(file, kWriter);
        reg.CheckIntegrity();
    }
}
BENCHMARK(BM_IntegrityCheck1e6)->Unit(benchmark::kMillisecond)->UseRealTime();

// SQLite's check of the whole file, then every row checked and written out.
void BM_Export1e6(benchmark::State& state) {
    const std::filesystem::path file = LargeRegister();
    const std::filesystem::path csv = BenchFolder() / "export.csv";
    for (auto _ : state) {
        SqliteRegister reg(file, kWriter);
        if (ExportRegister(reg, csv) != LargeCount()) state.SkipWithError("not every record");
    }
    std::filesystem::remove(csv);
}
BENCHMARK(BM_Export1e6)->Unit(benchmark::kMillisecond)->UseRealTime();

// Why a rollback journal: the two commits of a write in plain SQLite, with full synchronous
// mode, kept (a) in a rollback journal, so that the file alone is always whole; (b) in a
// write-ahead log checkpointed after each commit, the other way to keep the file whole; (c) in a
// write-ahead log left to SQLite's own checkpoints, where a copy of the file alone misses the
// latest records.
void BM_CommitPair(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const std::filesystem::path file =
        BenchFolder() / ("commit-pair-" + std::to_string(mode) + ".sqlite3");
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(file.string() + suffix);
    sqlite3* db = nullptr;
    sqlite3_open(file.string().c_str(), &db);
    sqlite3_exec(db, mode == 0 ? "PRAGMA journal_mode = DELETE" : "PRAGMA journal_mode = WAL",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "PRAGMA synchronous = FULL; CREATE TABLE a (id INTEGER PRIMARY KEY, x); "
                 "CREATE TABLE o (id INTEGER PRIMARY KEY, y)",
                 nullptr, nullptr, nullptr);
    const auto commit = [&](const char* sql) {
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (mode == 1)
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    };
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        commit("BEGIN IMMEDIATE; INSERT INTO a (x) VALUES (randomblob(40)); COMMIT");
        commit("INSERT INTO o (y) VALUES (randomblob(20))");
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    ReportPercentiles(state, ms);
    sqlite3_close(db);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(file.string() + suffix);
}
BENCHMARK(BM_CommitPair)
    ->ArgName("journal_wal-checkpointed_wal")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(WriteCount());

}  // namespace
}  // namespace vorn

BENCHMARK_MAIN();
