// What a user waits for because of the register: a write's record committed, the duplicate
// look-up and the opening in a register of a million records, and exporting it.
// The files go to VORN_BENCH_DIR (default: bench-register/ in the build folder): put it on the
// local disk you mean to measure, not on a memory file system. VORN_BENCH_RECORDS sets the size
// of the large register (a million by default; scripts/test's check uses a small one).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "csv_export.h"
#include "sqlite_register.h"

namespace vorn {
namespace {

const RegisterWriter kWriter{"VORN", "bench"};

std::int64_t LargeCount() {
    const char* named = std::getenv("VORN_BENCH_RECORDS");
    const long long count = named && *named ? std::atoll(named) : 1000000;
    return count > 0 ? count : 1000000;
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

WriteRecord Written(std::int64_t n) {
    WriteRecord record;
    record.timeUtcMs = 1765550000000 + n;
    record.id = Numbered(n);
    return record;
}

// A register of successful writes of 001/0, 001/1 and on, made once and kept.
std::filesystem::path LargeRegister() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path file =
            BenchFolder() / ("register-" + std::to_string(LargeCount()) + ".sqlite3");
        {
            SqliteRegister reg(file, kWriter);
            reg.LastSuccessfulWrite(CardId{});  // creates the tables
            std::int64_t count = reg.Count();
            if (count == LargeCount()) return file;
            if (count != 0) throw std::runtime_error(file.string() + " is not the bench register");
        }
        sqlite3* db = nullptr;
        sqlite3_open(file.string().c_str(), &db);
        // The same rows as calls of Record would make, in one transaction rather than one each.
        const std::string fill = R"sql(
            WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < )sql" +
                                 std::to_string(LargeCount() - 1) + R"sql()
            INSERT INTO writes (time_utc_ms, edition, program_version, tag_type, locked, view,
                card_id, wg34, wg26_facility, wg26_card, write_status, readback_status,
                readback_id, succeeded)
            SELECT 1765550000000 + i * 1000, 'VORN', 'bench', 'T5577', 0, 'WG34',
                4294967296 + i, printf('%010d', i), printf('%03d', (i >> 16) & 255),
                printf('%05d', i & 65535), 0, NULL, NULL, 1 FROM n;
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

void BM_RecordCommitted(benchmark::State& state) {
    const std::filesystem::path file = BenchFolder() / "register-commit.sqlite3";
    std::filesystem::remove(file);
    SqliteRegister reg(file, kWriter);
    reg.LastSuccessfulWrite(CardId{});
    std::int64_t n = 0;
    for (auto _ : state) reg.Record(Written(n++));
}
BENCHMARK(BM_RecordCommitted)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DuplicateLookUp1e6(benchmark::State& state) {
    SqliteRegister reg(LargeRegister(), kWriter);
    reg.LastSuccessfulWrite(CardId{});
    // Half of the identifiers were written, half were not.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::int64_t> pick(0, 2 * LargeCount() - 1);
    for (auto _ : state) benchmark::DoNotOptimize(reg.LastSuccessfulWrite(Numbered(pick(random))));
}
BENCHMARK(BM_DuplicateLookUp1e6)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Opening as the first write does: the file, its identity, the log, then the look-up.
void BM_Open1e6(benchmark::State& state) {
    const std::filesystem::path file = LargeRegister();
    for (auto _ : state) {
        SqliteRegister reg(file, kWriter);
        benchmark::DoNotOptimize(reg.LastSuccessfulWrite(Numbered(123456)));
    }
}
BENCHMARK(BM_Open1e6)->Unit(benchmark::kMillisecond)->UseRealTime();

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

}  // namespace
}  // namespace vorn

BENCHMARK_MAIN();
