// Run records: their JSON, times, and every store kind keeping them whole
// while several programs write at once.

#include "RecordSamples.h"
#include "StoreRig.h"
#include "records/RecordTime.h"
#include "records/RunRecordJson.h"
#include "records/SqliteStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {
void ExpectSameRecord(const RunRecord& expected, const std::optional<RunRecord>& actual)
{
    ASSERT_TRUE(actual.has_value());
    EXPECT_EQ(ToJson(expected), ToJson(*actual));
}

std::string RunId(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "6f1c2b3a-0000-4000-8000-%012d", n);
    return text;
}

// Writes a run as a runner does: the run row, each step, the end.
void Record(RecordStore& store, RunRecord run)
{
    RunRecord begun = run;
    begun.steps.clear();
    begun.ended.clear();
    begun.outcome = Outcome::Running;
    ASSERT_TRUE(store.Begin(begun));
    for (const StepRecord& step : run.steps)
        ASSERT_TRUE(store.AddStep(run.runId, step));
    run.steps.clear();
    ASSERT_TRUE(store.Finish(run));
}
} // namespace

TEST(RunRecordJson, RoundTripIsExact)
{
    RunRecord run = SampleRun(RunId(1), "2J4K7A", "2026-12-09T18:41:12.125+01:00", Outcome::Fail);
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
    nlohmann::json json = ToJson(SampleRun(RunId(1), "2J4K7A", "2026-12-09T18:41:12+01:00"));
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

class Stores : public testing::TestWithParam<StoreKind> {
protected:
    std::unique_ptr<RecordStore> Open()
    {
        StoreStatus status;
        auto store = OpenRecordStore(location_, &status);
        EXPECT_TRUE(store) << status.error;
        return store;
    }
    ScratchFolder folder_;
    std::string location_ = NewStoreLocation(GetParam(), folder_);
};

TEST_P(Stores, ARunReadsBackAsItWasRecorded)
{
    auto store = Open();
    ASSERT_TRUE(store);
    RunRecord run = SampleRun(RunId(1), "2J4K7A", "2026-12-09T18:41:12.125+01:00", Outcome::Fail);
    RunRecord begun = run;
    begun.steps.clear();
    begun.ended.clear();
    begun.outcome = Outcome::Running;
    ASSERT_TRUE(store->Begin(begun));
    ExpectSameRecord(begun, store->Show(run.runId));
    Record(*store, run);
    ExpectSameRecord(run, store->Show(run.runId));
    // Another program opening the store sees the same.
    ExpectSameRecord(run, Open()->Show(run.runId));
    StoreStatus status;
    EXPECT_FALSE(store->Show(RunId(99), &status));
    EXPECT_TRUE(status) << status.error;
}

TEST_P(Stores, ListFiltersAndOrdersNewestFirst)
{
    auto store = Open();
    ASSERT_TRUE(store);
    Record(*store, SampleRun(RunId(1), "AAA001", "2026-12-07T10:00:00+01:00", Outcome::Pass, "st-1", "A"));
    Record(*store, SampleRun(RunId(2), "AAA002", "2026-12-08T10:00:00+01:00", Outcome::Fail, "st-2", "A"));
    Record(*store, SampleRun(RunId(3), "AAA001", "2026-12-09T10:00:00+01:00", Outcome::Pass, "st-1", "B"));
    // Same instant as run 2, another offset: ordered by the instant.
    Record(*store, SampleRun(RunId(4), "AAA003", "2026-12-08T11:30:00+02:30", Outcome::Error, "st-2", "B"));
    auto ids = [&](const RunFilter& filter) {
        std::vector<std::string> list;
        StoreStatus status;
        for (const RunRecord& run : store->List(filter, &status))
            list.push_back(run.runId.substr(run.runId.size() - 1));
        EXPECT_TRUE(status) << status.error;
        return list;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(ids({}), (V{"3", "2", "4", "1"}));
    RunFilter f;
    f.serial = "AAA001";
    EXPECT_EQ(ids(f), (V{"3", "1"}));
    f = {};
    f.serial = "EXT-AAA002"; // the extended serial finds it too
    EXPECT_EQ(ids(f), (V{"2"}));
    f = {};
    f.outcome = Outcome::Pass;
    f.plan = "A";
    EXPECT_EQ(ids(f), (V{"1"}));
    f = {};
    f.station = "st-2";
    f.limit = 1;
    EXPECT_EQ(ids(f), (V{"2"}));
    f = {};
    f.since = "2026-12-08T09:00:00Z";
    f.until = "2026-12-09T09:00:00Z"; // run 3's start: the end is exclusive
    EXPECT_EQ(ids(f), (V{"2", "4"}));
    f.until = "2026-12-09T09:00:00.001Z";
    EXPECT_EQ(ids(f), (V{"3", "2", "4"}));
    f.until = "2026-12-08T09:00:00Z";
    EXPECT_TRUE(ids(f).empty());
    f = {};
    f.partNumber = "TV657-19-16";
    EXPECT_EQ(ids(f).size(), 4u);
    f.partNumber = "TV999";
    EXPECT_TRUE(ids(f).empty());
    // Listed runs come without their steps.
    EXPECT_TRUE(store->List({}).front().steps.empty());
    StoreStatus status;
    f = {};
    f.since = "last week";
    store->List(f, &status);
    EXPECT_FALSE(status);
}

TEST_P(Stores, SendingAWholeRunTwiceKeepsItOnce)
{
    auto store = Open();
    ASSERT_TRUE(store);
    RunRecord run = SampleRun(RunId(7), "2J4K7A", "2026-12-09T18:41:12+01:00");
    // What an interrupted earlier send left: the run row and one step.
    RunRecord partial = run;
    partial.steps.resize(1);
    partial.outcome = Outcome::Running;
    ASSERT_TRUE(store->Put(partial));
    ASSERT_TRUE(store->Put(run));
    ASSERT_TRUE(store->Put(run));
    ExpectSameRecord(run, store->Show(run.runId));
    EXPECT_EQ(store->List({}).size(), 1u);
}

TEST_P(Stores, ARunWhoseProgramDiedShowsAborted)
{
    RunRecord run = SampleRun(RunId(5), "2J4K7A", "2026-12-09T18:41:12+01:00");
    run.steps.resize(2);
    run.outcome = Outcome::Running;
    run.ended.clear();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A station that dies after two steps (kill -9, power cut).
        auto store = OpenRecordStore(location_);
        bool ok = store && store->Begin(run) && store->AddStep(run.runId, run.steps[0]) &&
                  store->AddStep(run.runId, run.steps[1]);
        _exit(ok ? 0 : 1);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);

    // A run of this (living) program stays RUNNING for the next opener.
    auto mine = Open();
    RunRecord living = SampleRun(RunId(6), "2J4K7B", "2026-12-09T18:45:00+01:00");
    living.steps.clear();
    living.outcome = Outcome::Running;
    living.ended.clear();
    ASSERT_TRUE(mine->Begin(living));

    auto store = Open();
    auto dead = store->Show(run.runId);
    ASSERT_TRUE(dead);
    EXPECT_EQ(dead->outcome, Outcome::Aborted);
    EXPECT_EQ(dead->steps.size(), 2u); // what it recorded is kept
    EXPECT_EQ(store->Show(living.runId)->outcome, Outcome::Running);
    RunFilter aborted;
    aborted.outcome = Outcome::Aborted;
    EXPECT_EQ(store->List(aborted).size(), 1u);
}

TEST_P(Stores, FourStationsWritingAtOnceLoseNothing)
{
    // Create the store first, as a station's setup would.
    ASSERT_TRUE(Open());
    constexpr int kStations = 4;
    constexpr int kRuns = 15;
    std::vector<pid_t> children;
    for (int station = 0; station < kStations; ++station) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto store = OpenRecordStore(location_);
            bool ok = store != nullptr;
            for (int i = 0; i < kRuns && ok; ++i) {
                RunRecord run = SampleRun(RunId(station * 1000 + i), "S" + std::to_string(station * 1000 + i),
                                          "2026-12-09T18:41:12+01:00", Outcome::Pass,
                                          "station-" + std::to_string(station));
                RunRecord begun = run;
                begun.steps.clear();
                begun.outcome = Outcome::Running;
                ok = store->Begin(begun).ok;
                for (const StepRecord& step : run.steps)
                    ok = ok && store->AddStep(run.runId, step).ok;
                ok = ok && store->Finish(run).ok;
            }
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int wstatus = 0;
        ASSERT_EQ(waitpid(child, &wstatus, 0), child);
        EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "a station failed to write";
    }
    auto store = Open();
    std::vector<RunRecord> runs = store->List({});
    ASSERT_EQ(runs.size(), static_cast<size_t>(kStations * kRuns));
    std::set<std::string> ids;
    for (const RunRecord& listed : runs) {
        ids.insert(listed.runId);
        int n = std::stoi(listed.runId.substr(listed.runId.size() - 6));
        RunRecord expected = SampleRun(listed.runId, "S" + std::to_string(n), "2026-12-09T18:41:12+01:00",
                                       Outcome::Pass, "station-" + std::to_string(n / 1000));
        ExpectSameRecord(expected, store->Show(listed.runId));
    }
    EXPECT_EQ(ids.size(), runs.size());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Stores, testing::ValuesIn(TestedStoreKinds()),
                         [](const testing::TestParamInfo<StoreKind>& info) { return info.param.name; });

TEST(SqliteStore, RefusesAFileOfANewerVersion)
{
    ScratchFolder folder;
    std::string path = folder.Path() + "/sub/dir/records.sqlite"; // folders made on the way
    ASSERT_TRUE(SqliteStore::Open(path));
    {
        auto store = SqliteStore::Open(path);
        RunRecord run = SampleRun(RunId(1), "X", "2026-12-09T18:41:12+01:00");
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
