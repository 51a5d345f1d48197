// Run records: their JSON, their times, where stores live, and a SQLite
// file of a newer version.

#include "RecordSamples.h"
#include "StoreRig.h"
#include "records/RecordStore.h"
#include "records/RecordTime.h"
#include "records/RunRecordJson.h"
#include "records/SqliteStore.h"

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
