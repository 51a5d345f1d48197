#include "RecordStore.h"

#include "PlantStore.h"
#include "RecordTime.h"
#include "SqliteStore.h"

#include <cstdlib>

namespace {
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// $XDG_DATA_HOME/k417/<file>, else ~/.local/share/k417/<file>.
std::string DataFile(const char* file)
{
    std::string base = Environment("XDG_DATA_HOME");
    if (base.empty()) {
        std::string home = Environment("HOME");
        base = (home.empty() ? std::string(".") : home) + "/.local/share";
    }
    return base + "/k417/" + file;
}
} // namespace

StoreStatus RecordStore::Put(const RunRecord& run)
{
    if (StoreStatus begun = Begin(run); !begun)
        return begun;
    for (const StepRecord& step : run.steps)
        if (StoreStatus added = AddStep(run.runId, step); !added)
            return added;
    return Finish(run);
}

std::vector<std::string> RecordStore::SpooledRunIds(StoreStatus* status)
{
    if (status)
        *status = {};
    return {};
}

SyncResult RecordStore::Sync()
{
    return {};
}

YieldFacts RecordStore::CollectYieldFacts(const RunFilter& filter, StoreStatus* status)
{
    YieldFacts facts;
    RunFilter all = filter;
    all.limit = 0;
    for (const RunRecord& listed : List(all, status)) {
        if (listed.outcome != Outcome::Pass && listed.outcome != Outcome::Fail && listed.outcome != Outcome::Error)
            continue;
        std::string unit = !listed.unit.decodedSerial.empty() ? listed.unit.decodedSerial
                           : !listed.labelSerial.empty()      ? listed.labelSerial
                                                              : listed.runId;
        facts.runs.push_back({listed.runId, unit, listed.station, listed.planName,
                              IsoTimeToMs(listed.started).value_or(0), listed.outcome});
        if (listed.outcome == Outcome::Pass)
            continue;
        auto run = Show(listed.runId, status);
        for (const StepRecord& step : run ? run->steps : std::vector<StepRecord>{}) {
            if (step.outcome != Outcome::Fail && step.outcome != Outcome::Error)
                continue;
            bool any = false;
            for (const Measurement& m : step.measurements)
                if (m.outcome == Outcome::Fail) {
                    facts.failures.push_back({run->runId, step.name, m.name});
                    any = true;
                }
            if (!any)
                facts.failures.push_back({run->runId, step.name, ""});
        }
    }
    return facts;
}

std::string DefaultStoreLocation()
{
    std::string named = Environment("K417_DB");
    return named.empty() ? DataFile("records.sqlite") : named;
}

std::string DefaultSpoolLocation()
{
    std::string named = Environment("K417_SPOOL");
    return named.empty() ? DataFile("spool.sqlite") : named;
}

bool IsPlantLocation(const std::string& location)
{
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::string RedactLocation(const std::string& location)
{
    if (!IsPlantLocation(location))
        return location;
    std::string text = location;
    // postgresql://user:password@host/... -> postgresql://user@host/...
    size_t scheme = text.find("://") + 3;
    size_t at = text.find('@', scheme);
    size_t slash = text.find('/', scheme);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
        size_t colon = text.find(':', scheme);
        if (colon != std::string::npos && colon < at)
            text.erase(colon, at - colon);
    }
    // ...?password=secret&... -> the parameter left out
    size_t query = text.find('?');
    if (query != std::string::npos) {
        std::string head = text.substr(0, query);
        std::string params = text.substr(query + 1);
        std::string kept;
        size_t start = 0;
        while (start <= params.size()) {
            size_t end = params.find('&', start);
            if (end == std::string::npos)
                end = params.size();
            std::string param = params.substr(start, end - start);
            if (!param.empty() && param.rfind("password=", 0) != 0)
                kept += (kept.empty() ? "" : "&") + param;
            start = end + 1;
        }
        text = kept.empty() ? head : head + "?" + kept;
    }
    return text;
}

std::unique_ptr<RecordStore> OpenRecordStore(const std::string& location, StoreStatus* status)
{
    if (IsPlantLocation(location))
        return PlantStore::Open(location, DefaultSpoolLocation(), status);
    return SqliteStore::Open(location, status);
}
