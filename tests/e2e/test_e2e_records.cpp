// k417ctl records against stores the test fills: what list, show and sync
// print, their JSON and their exit status.

#include "CliRun.h"
#include "RecordSamples.h"
#include "StoreRig.h"
#include "cli/Cli.h"
#include "records/RunRecordJson.h"
#include "records/SqliteStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class RecordsCli : public testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override
    {
        auto store = OpenRecordStore(location_);
        ASSERT_TRUE(store);
        runs_ = {SampleRun("00000000-0000-4000-8000-000000000001", "2J4K7A", "2026-12-07T10:00:00+01:00"),
                 SampleRun("00000000-0000-4000-8000-000000000002", "2J4K7B", "2026-12-08T10:00:00+01:00",
                           Outcome::Fail, "station-2"),
                 SampleRun("00000000-0000-4000-8000-000000000003", "2J4K7A", "2026-12-09T10:00:00+01:00")};
        for (const RunRecord& run : runs_)
            ASSERT_TRUE(store->Put(run));
    }
    ScratchFolder folder_;
    std::string location_ = NewStoreLocation(GetParam(), folder_);
    std::vector<RunRecord> runs_;
};

TEST_P(RecordsCli, ListFiltersInTextAndJson)
{
    CliRun all = RunCtl({"records", "list", "--db", location_});
    ASSERT_EQ(all.status, kExitOk) << all.err;
    auto lines = Lines(all.out);
    ASSERT_EQ(lines.size(), 3u) << all.out;
    EXPECT_EQ(lines[0].rfind(runs_[2].runId, 0), 0u) << "newest first";
    EXPECT_NE(lines[1].find("FAIL"), std::string::npos);
    EXPECT_NE(lines[1].find("2J4K7B"), std::string::npos);

    CliRun serial = RunCtl({"--json", "records", "list", "--db=" + location_, "--serial", "2J4K7A", "--since",
                            "2026-12-08", "--outcome", "pass"});
    ASSERT_EQ(serial.status, kExitOk) << serial.err;
    lines = Lines(serial.out);
    ASSERT_EQ(lines.size(), 1u) << serial.out;
    nlohmann::json json = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(json["spooled"], false);
    json.erase("spooled");
    nlohmann::json expected = ToJson(runs_[2]);
    expected.erase("steps");
    EXPECT_EQ(json, expected);

    CliRun station = RunCtl({"records", "list", "--db", location_, "--station", "station-2", "--limit", "5"});
    EXPECT_EQ(Lines(station.out).size(), 1u);
}

TEST_P(RecordsCli, ShowPrintsTheWholeRecord)
{
    CliRun json = RunCtl({"records", "show", runs_[1].runId, "--json", "--db", location_});
    ASSERT_EQ(json.status, kExitOk) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out), ToJson(runs_[1]));

    CliRun text = RunCtl({"records", "show", runs_[1].runId, "--db", location_});
    ASSERT_EQ(text.status, kExitOk) << text.err;
    for (const char* expected : {"FAIL", "Status at rest (status): temperature 71.25 °C above 60", "71.25 °C", "[10, 60] °C",
                                 "TV657*", "errmap.svg", "station-2"})
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << " in\n" << text.out;

    CliRun unknown = RunCtl({"records", "show", "no-such-run", "--db", location_});
    EXPECT_EQ(unknown.status, kExitFailed);
    EXPECT_NE(unknown.err.find("no run no-such-run"), std::string::npos);
}

TEST_P(RecordsCli, YieldCountsFirstRunsAndRanksFailures)
{
    // 2J4K7A: PASS, PASS; 2J4K7B: FAIL (temperature). Add a retest of B that
    // passes, and an aborted run that counts for nothing.
    auto store = OpenRecordStore(location_);
    ASSERT_TRUE(store->Put(SampleRun("00000000-0000-4000-8000-000000000004", "2J4K7B",
                                     "2026-12-09T11:00:00+01:00", Outcome::Pass, "station-2")));
    ASSERT_TRUE(store->Put(SampleRun("00000000-0000-4000-8000-000000000005", "2J4K7C",
                                     "2026-12-09T12:00:00+01:00", Outcome::Aborted)));
    store.reset();
    std::string chart = folder_.Path() + "/pareto.svg";
    CliRun run = RunCtl({"records", "yield", "--db", location_, "--json", "--by", "station", "--chart", chart});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["units"], 2);
    EXPECT_EQ(json["runs"], 4);
    EXPECT_EQ(json["first_pass_yield"], 50.0);
    EXPECT_EQ(json["final_yield"], 100.0);
    ASSERT_EQ(json["pareto"].size(), 1u);
    EXPECT_EQ(json["pareto"][0]["step"], "Status at rest");
    EXPECT_EQ(json["pareto"][0]["measurement"], "temperature");
    ASSERT_EQ(json["groups"].size(), 2u);
    EXPECT_EQ(json["groups"][1]["group"], "station-2");
    std::ifstream svg(chart);
    std::string head(64, '\0');
    svg.read(head.data(), 64);
    EXPECT_NE(head.find("<?xml"), std::string::npos) << "the chart was written";

    CliRun text = RunCtl({"records", "yield", "--db", location_, "--since", "2026-12-08", "--plan",
                          "TV657 end of line"});
    ASSERT_EQ(text.status, kExitOk) << text.err;
    EXPECT_NE(text.out.find("first-pass yield 50.0 % (1 of 2 units"), std::string::npos) << text.out;
    EXPECT_EQ(RunCtl({"records", "yield", "--db", location_, "--by", "week"}).status, kExitUsage);
}

TEST_P(RecordsCli, ExportWritesOneRowPerMeasurement)
{
    std::string csv = folder_.Path() + "/runs.csv";
    CliRun run = RunCtl({"records", "export", csv, "--db", location_, "--serial", "2J4K7A"});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    std::ifstream file(csv);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u + 2 * 5) << "a header and the five measurements of both runs of 2J4K7A";
    EXPECT_EQ(lines[0].rfind("run_id;started;", 0), 0u);
    EXPECT_EQ(lines[1].rfind(runs_[0].runId + ";2026-12-07T10:00:00+01:00;", 0), 0u) << "oldest first";
    EXPECT_NE(lines[3].find(";Status at rest;status;PASS;temperature;0.3;10;60;;°C;PASS"), std::string::npos)
        << lines[3];
    EXPECT_NE(lines[1].find(";Mojca Žagar;"), std::string::npos) << lines[1];
}

TEST_P(RecordsCli, ReportOfASerialTakesItsLatestRunOrAll)
{
    std::string pdf = folder_.Path() + "/unit.pdf", html = folder_.Path() + "/unit.html";
    CliRun latest = RunCtl({"records", "report", "2J4K7A", "--pdf", pdf, "--db", location_});
    ASSERT_EQ(latest.status, kExitOk) << latest.err;
    EXPECT_NE(latest.out.find("report of 1 run"), std::string::npos);
    CliRun all = RunCtl({"records", "report", "2J4K7A", "--all", "--html", html, "--db", location_});
    ASSERT_EQ(all.status, kExitOk) << all.err;
    EXPECT_NE(all.out.find("report of 2 runs"), std::string::npos);
    std::ifstream file(html);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(runs_[0].runId), std::string::npos);
    EXPECT_NE(text.find(runs_[2].runId), std::string::npos);
    CliRun one = RunCtl({"records", "report", runs_[1].runId, "--html", html, "--db", location_});
    EXPECT_EQ(one.status, kExitOk) << one.err;
    EXPECT_EQ(RunCtl({"records", "report", "NOSUCH", "--html", html, "--db", location_}).status, kExitFailed);
    EXPECT_EQ(RunCtl({"records", "report", "2J4K7A", "--db", location_}).status, kExitUsage);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordsCli, testing::ValuesIn(TestedStoreKinds()),
                         [](const testing::TestParamInfo<StoreKind>& info) { return info.param.name; });

TEST(RecordsCliPlant, ListMarksSpooledRunsAndSyncSendsThem)
{
    ScratchFolder folder;
    std::string uri = NewTestDatabase();
    std::string spool = folder.Path() + "/spool.sqlite";
    setenv("K417_SPOOL", spool.c_str(), 1);
    RunRecord run = SampleRun("00000000-0000-4000-8000-0000000000c1", "SPOOL1", "2026-12-09T10:00:00+01:00");
    ASSERT_TRUE(SqliteStore::Open(spool)->Put(run)); // kept while the server was away

    CliRun listed = RunCtl({"records", "list", "--db", uri});
    ASSERT_EQ(listed.status, kExitOk) << listed.err;
    EXPECT_NE(listed.out.find(std::string("SPOOL1")), std::string::npos);
    EXPECT_NE(listed.out.find(kSpooledMessage), std::string::npos) << listed.out;

    CliRun sync = RunCtl({"records", "sync", "--db", uri});
    ASSERT_EQ(sync.status, kExitOk) << sync.err;
    EXPECT_EQ(sync.out, "1 runs sent, 0 kept on this station\n");
    CliRun again = RunCtl({"--json", "records", "sync", "--db", uri});
    EXPECT_EQ(nlohmann::json::parse(again.out)["sent"], 0);

    CliRun shown = RunCtl({"records", "show", run.runId, "--json", "--db", uri});
    ASSERT_EQ(shown.status, kExitOk) << shown.err;
    EXPECT_EQ(nlohmann::json::parse(shown.out), ToJson(run));
    EXPECT_EQ(RunCtl({"records", "list", "--db", uri}).out.find(kSpooledMessage), std::string::npos);
    unsetenv("K417_SPOOL");
}

TEST(RecordsCliPlant, AServerOutOfReachIsSaidWithoutThePassword)
{
    ScratchFolder folder;
    setenv("K417_SPOOL", (folder.Path() + "/spool.sqlite").c_str(), 1);
    // Nobody listens on port 1.
    CliRun run = RunCtl({"records", "list", "--db", "postgresql://qa:hunter2-secret@127.0.0.1:1/k417"});
    unsetenv("K417_SPOOL");
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_NE(run.err.find("postgresql://qa@127.0.0.1:1/k417"), std::string::npos) << run.err;
    EXPECT_EQ((run.out + run.err).find("hunter2"), std::string::npos);
}

TEST(RecordsCliUsage, WrongFiltersAreUsageErrors)
{
    ScratchFolder folder;
    std::string db = folder.Path() + "/r.sqlite";
    EXPECT_EQ(RunCtl({"records", "list", "--db", db, "--outcome", "GREEN"}).status, kExitUsage);
    EXPECT_EQ(RunCtl({"records", "list", "--db", db, "--since", "monday"}).status, kExitUsage);
    EXPECT_EQ(RunCtl({"records", "list", "--db", db, "--colour", "red"}).status, kExitUsage);
    EXPECT_EQ(RunCtl({"records", "show", "--db", db}).status, kExitUsage);
    EXPECT_EQ(RunCtl({"records", "drop"}).status, kExitUsage);
}

TEST(RecordsCliUsage, TheStoreComesFromK417DbWithoutDb)
{
    ScratchFolder folder;
    std::string db = folder.Path() + "/env/records.sqlite";
    ASSERT_TRUE(OpenRecordStore(db)->Put(SampleRun("00000000-0000-4000-8000-00000000000a", "ENV001",
                                                    "2026-12-09T10:00:00+01:00")));
    setenv("K417_DB", db.c_str(), 1);
    CliRun run = RunCtl({"records", "list"});
    unsetenv("K417_DB");
    EXPECT_EQ(run.status, kExitOk) << run.err;
    EXPECT_NE(run.out.find("ENV001"), std::string::npos) << run.out;
}

TEST(RecordsCliUsage, DbGoesBeforeTheSubcommandOrAfterIt)
{
    ScratchFolder folder;
    std::string global = folder.Path() + "/global.sqlite", own = folder.Path() + "/own.sqlite";
    ASSERT_TRUE(OpenRecordStore(global)->Put(SampleRun("00000000-0000-4000-8000-00000000000b", "GLOBAL",
                                                        "2026-12-09T10:00:00+01:00")));
    ASSERT_TRUE(OpenRecordStore(own)->Put(SampleRun("00000000-0000-4000-8000-00000000000c", "OWNDB1",
                                                     "2026-12-09T10:00:00+01:00")));
    CliRun before = RunCtl({"--db", global, "records", "list"});
    EXPECT_EQ(before.status, kExitOk) << before.err;
    EXPECT_NE(before.out.find("GLOBAL"), std::string::npos) << before.out;
    // The subcommand's own --db is the nearer word.
    CliRun both = RunCtl({"--db=" + global, "records", "list", "--db", own});
    EXPECT_NE(both.out.find("OWNDB1"), std::string::npos) << both.out;
    EXPECT_EQ(both.out.find("GLOBAL"), std::string::npos) << both.out;
    EXPECT_EQ(RunCtl({"--db"}).status, kExitUsage);
}

} // namespace
