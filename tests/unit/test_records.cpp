// Run records: their JSON, their times, where stores live, and a SQLite
// file of a newer version.

#include "RecordSamples.h"
#include "StoreRig.h"
#include "records/RecordStore.h"
#include "records/RecordTime.h"
#include "records/RunRecordJson.h"
#include "records/SqliteStore.h"
#include "records/StationHistory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

TEST(RunRecordJson, RoundTripIsExact)
{
    RunRecord run = SampleRun(SampleRunId(1), "2J4K7A", "2026-12-09T18:41:12.125+01:00", Outcome::Fail);
    run.steps[1].measurements[0].text = "hot"; // a number and a text together survive too
    std::string text = JsonLine(ToJson(run));
    std::string error;
    auto back = RunRecordFromJson(nlohmann::json::parse(text), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(ToJson(run), ToJson(*back));
    EXPECT_EQ(back->steps[1].measurements[1].number, 1234.5678901234567);
    EXPECT_FALSE(back->steps[2].measurements[0].low);
    EXPECT_EQ(back->steps[2].attachments[1].content.size(), 13u);
}

TEST(RunRecordJson, NamesTheFieldThatIsWrong)
{
    nlohmann::json json = ToJson(SampleRun(SampleRunId(1), "2J4K7A", "2026-12-09T18:41:12+01:00"));
    json["steps"][1]["measurements"][0]["outcome"] = "MAYBE";
    std::string error;
    EXPECT_FALSE(RunRecordFromJson(json, &error));
    EXPECT_NE(error.find("record.steps[1].measurements[0].outcome"), std::string::npos) << error;
    json.erase("run_id");
    EXPECT_FALSE(RunRecordFromJson(json, &error));
    EXPECT_NE(error.find("run_id"), std::string::npos) << error;
}

TEST(RecordTime, ReadsOffsetsAndLocalTimes)
{
    EXPECT_EQ(IsoTimeToMs("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(IsoTimeToMs("1970-01-01T01:00:01.5+01:00"), 1500);
    EXPECT_EQ(IsoTimeToMs("1969-12-31T23:30:00-0030"), 0);
    EXPECT_FALSE(IsoTimeToMs("2026-13-01"));
    EXPECT_FALSE(IsoTimeToMs("yesterday"));
    EXPECT_FALSE(IsoTimeToMs("2026-12-09T18:41:12+01:00 "));
    // A local text of an instant reads back as that instant.
    std::int64_t instant = 1796000000123;
    EXPECT_EQ(IsoTimeToMs(MsToIsoTime(instant)), instant);
    ASSERT_TRUE(IsoTimeToMs("2026-12-09"));
    EXPECT_EQ(*IsoTimeToMs("2026-12-10") - *IsoTimeToMs("2026-12-09T00:00"), 24 * 3600 * 1000);
}

TEST(RecordLocation, PasswordsNeverShow)
{
    EXPECT_EQ(RedactLocation("postgresql://qa:s3cret@plant-db:5432/k417?sslmode=require"),
              "postgresql://qa@plant-db:5432/k417?sslmode=require");
    EXPECT_EQ(RedactLocation("postgres://qa@db/k417?password=s3cret&sslmode=verify-full"),
              "postgres://qa@db/k417?sslmode=verify-full");
    EXPECT_EQ(RedactLocation("/var/k417/a:b@c.sqlite"), "/var/k417/a:b@c.sqlite");
    EXPECT_TRUE(IsPlantLocation("postgresql://db/k417"));
    EXPECT_FALSE(IsPlantLocation("records.sqlite"));
}

TEST(SqliteStore, RefusesAFileOfANewerVersion)
{
    ScratchFolder folder;
    std::string path = folder.Path() + "/sub/dir/records.sqlite"; // folders made on the way
    ASSERT_TRUE(SqliteStore::Open(path));
    {
        auto store = SqliteStore::Open(path);
        RunRecord run = SampleRun(SampleRunId(1), "X", "2026-12-09T18:41:12+01:00");
        ASSERT_TRUE(store->Put(run));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    StoreStatus status;
    EXPECT_FALSE(SqliteStore::Open(path, &status));
    EXPECT_NE(status.error.find("newer version"), std::string::npos) << status.error;
}

TEST(StationHistory, TheLastRunsOfASerialAndTheDaysYield)
{
    ScratchFolder folder;
    auto store = SqliteStore::Open(folder.Path() + "/records.sqlite");
    ASSERT_TRUE(store);
    // Local times: the day runs from this station's midnight to the next.
    const std::vector<RunRecord> runs = {
        SampleRun(SampleRunId(1), "U3", "2026-12-08T23:59:30"),               // yesterday
        SampleRun(SampleRunId(2), "U1", "2026-12-09T09:00:00", Outcome::Fail), // U1 fails first
        SampleRun(SampleRunId(3), "U1", "2026-12-09T10:00:00"),               // and passes again
        SampleRun(SampleRunId(4), "U2", "2026-12-09T11:00:00"),
        SampleRun(SampleRunId(5), "U4", "2026-12-10T00:00:10", Outcome::Fail), // tomorrow
    };
    for (const RunRecord& run : runs)
        ASSERT_TRUE(store->Put(run));
    const std::int64_t now = *IsoTimeToMs("2026-12-09T15:00:00");

    HistoryView view = ReadHistory(*store, "", 0, now);
    ASSERT_TRUE(view.status) << view.status.error;
    ASSERT_EQ(view.runs.size(), 5u);
    EXPECT_EQ(view.runs.front().runId, SampleRunId(5));
    EXPECT_TRUE(view.spooled.empty());
    EXPECT_EQ(view.day, "2026-12-09");
    EXPECT_EQ(view.dayYield.runs, 3);
    EXPECT_EQ(view.dayYield.units, 2);
    EXPECT_EQ(DayYieldText(view), "Today: first pass 50.0 %, final 100.0 % of 2 units, 3 runs");

    view = ReadHistory(*store, "U1", 1, now);
    ASSERT_EQ(view.runs.size(), 1u);
    EXPECT_EQ(view.runs[0].runId, SampleRunId(3));

    view = ReadHistory(*store, "", 0, *IsoTimeToMs("2026-12-11T08:00:00"));
    EXPECT_EQ(DayYieldText(view), "Today: no runs yet");
}

TEST(StationHistory, TheCommandLineComesBeforeTheEnvironmentBeforeTheSetting)
{
    const char* saved = std::getenv("K417_DB");
    const std::string before = saved ? saved : "";
    unsetenv("K417_DB");
    EXPECT_EQ(ChooseStoreLocation("", "postgresql://qa@plant/k417"), "postgresql://qa@plant/k417");
    EXPECT_EQ(ChooseStoreLocation("", ""), DefaultStoreLocation());
    setenv("K417_DB", "/tmp/env.sqlite", 1);
    EXPECT_EQ(ChooseStoreLocation("", "postgresql://qa@plant/k417"), "/tmp/env.sqlite");
    EXPECT_EQ(ChooseStoreLocation("/tmp/line.sqlite", "postgresql://qa@plant/k417"), "/tmp/line.sqlite");
    if (saved)
        setenv("K417_DB", before.c_str(), 1);
    else
        unsetenv("K417_DB");
}

TEST(StationHistory, OnlyAPlantsSpoolHoldingRunsIsWorthSending)
{
    ScratchFolder folder;
    const std::string spool = folder.Path() + "/spool.sqlite";
    setenv("K417_SPOOL", spool.c_str(), 1);
    const std::string plant = "postgresql://qa@127.0.0.1:1/k417";
    EXPECT_FALSE(SpoolHoldsRuns(plant)); // no spool file yet
    ASSERT_TRUE(SqliteStore::Open(spool));
    EXPECT_FALSE(SpoolHoldsRuns(plant));
    ASSERT_TRUE(SqliteStore::Open(spool)->Put(SampleRun(SampleRunId(1), "U1", "2026-12-09T09:00:00")));
    EXPECT_TRUE(SpoolHoldsRuns(plant));
    EXPECT_FALSE(SpoolHoldsRuns(folder.Path() + "/records.sqlite")); // a station's file has no spool
    unsetenv("K417_SPOOL");
}
