// The sync engine against the service stand-in on 127.0.0.1 with 1,000
// recording documents of 20-60 KB: the first push of all, a fresh computer
// pulling all, an idle pass and a pass after one edit. Each has its floor:
// the same requests with the same bodies sent by bare libcurl to the same
// stand-in. The push and the pull also time their floor right after each
// pass and report the same-run ratio as "x_floor". Then one local edit
// recorded and saved with 1,000 and 10,000 tracked items, against writing
// the same state bytes.

#include "HeavyLibrary.h"

#include "base/AtomicFile.h"
#include "library/sync/SyncCoding.h"
#include "support/SyncEngineRig.h"
#include "sync/engine/RecordingSyncCodec.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <fstream>
#include <iterator>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using Clock_ = std::chrono::steady_clock;
using test::SyncComputer;
using test::SyncServerStandIn;

// The names BM_FirstPushOf1000 and BM_FreshPullOf1000 carry this number as text, so a change here
// has to be made there too. The checks after each pass compare with the fixture's size and follow
// by themselves.
constexpr int kDocuments = 1000;

// One set of documents shared by the benchmarks, as pairs of id and sync object. The mean is of
// the encoded size before sealing, in units of 1,000 bytes.
struct Fixture {
    std::vector<std::pair<Uuid, JSONValue::Object>> documents;
    double meanKilobytes = 0;
};

// A heavy recording cut to a transcript of 20-60 KB as the sync document has it.
const Fixture& fixture() {
    // Built on the first call and kept for the whole process. The benchmarks reach it before they
    // start a timed pass, so building it is not in their figures.
    static const Fixture made = [] {
        Fixture f;
        // A constant seed, so the lengths drawn are the same from run to run and results can be
        // compared.
        std::mt19937_64 random(33);
        double bytes = 0;
        for (int i = 0; i < kDocuments; ++i) {
            auto r = bench::heavyRecording(random, "/bench/Recordings", i);
            const std::size_t words = 75 + random() % 500;
            r.wordTimestamps->resize(words);
            // With 75 to 574 words, one segment is kept for each full hundred: 574 words keep 5.
            // For 75 words the division gives 0, and the maximum keeps one.
            r.speakerSegments->resize(std::max<std::size_t>(1, words / 100));
            // Joined again from the words that were kept, so the text and the word times agree.
            // This has to come after the resize.
            std::string transcript;
            for (const auto& w : *r.wordTimestamps) transcript += (transcript.empty() ? "" : " ") + w.word;
            r.transcriptText = std::move(transcript);
            auto object = RecordingSyncCodec::object(r);
            // The object is copied into the encoder to be measured, because the next line moves it
            // away.
            bytes += static_cast<double>(SyncCoding::encode(JSONValue(object)).size());
            f.documents.emplace_back(r.id, std::move(object));
        }
        f.meanKilobytes = bytes / kDocuments / 1e3;
        return f;
    }();
    return made;
}

// One request as the engine sent it, ready to send again.
struct Prepared {
    std::string method;
    // The path with its query, to be put straight after the base address.
    std::string target;
    std::vector<std::string> headers;
    // Sent for a PUT alone; for other methods it stays empty.
    std::string body;
};

// Bare libcurl on one handle (its connection kept alive), as a floor.
class BareCurl {
public:
    BareCurl(std::string base, const std::string& token) : base_(std::move(base)), auth_("Authorization: Bearer " + token) {
        curl_ = curl_easy_init();
    }
    ~BareCurl() { curl_easy_cleanup(curl_); }
    // The handle is cleaned up in the destructor, so a copy would clean up the same handle twice.
    BareCurl(const BareCurl&) = delete;
    BareCurl& operator=(const BareCurl&) = delete;

    // Sends one request and waits for its whole reply. A failure ends the process, so no floor is
    // reported from requests that did not succeed.
    void send(const Prepared& r) {
        curl_slist* headers = curl_slist_append(nullptr, auth_.c_str());
        for (const auto& h : r.headers) headers = curl_slist_append(headers, h.c_str());
        const std::string url = base_ + r.target;
        reply_.clear();
        // The reset drops the options of the last request, such as a PUT's body, but keeps the
        // open connection. That is why all options are set again below.
        curl_easy_reset(curl_);
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        // libcurl keeps the pointer and does not copy the list, so the list is freed after the
        // transfer.
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
        // This replaces just the method's name. For a PUT, the POSTFIELDS option below is what
        // makes libcurl send a body.
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        if (r.method == "PUT") {
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, r.body.data());
            // The size is given because the sealed body is binary: without it libcurl would stop
            // at the first zero byte. The body itself is not copied and must outlive the transfer.
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        }
        // The plus turns the lambda into a plain function pointer, which the variadic
        // curl_easy_setopt needs. Returning any other count than the one received would make
        // libcurl fail the transfer.
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) {
            static_cast<std::string*>(out)->append(data, size * n);
            return size * n;
        });
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply_);
        long status = 0;
        // Integer division accepts the codes 200 to 299: 204 / 100 is 2, while 412 / 100 is 4 and
        // aborts. If the transfer itself fails, the status printed is still 0.
        if (curl_easy_perform(curl_) != CURLE_OK ||
            curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status / 100 != 2) {
            std::fprintf(stderr, "floor request %s %s failed: %ld %s\n", r.method.c_str(), r.target.c_str(), status,
                         reply_.c_str());
            std::abort();
        }
        curl_slist_free_all(headers);
    }

private:
    std::string base_;
    std::string auth_;
    std::string reply_;
    CURL* curl_ = nullptr;
};

// The logged requests again, each PUT with the sealed body the service
// holds in `source` and the revision `target` holds now.
std::vector<Prepared> prepare(SyncServerStandIn& server, const std::vector<SyncServerStandIn::Request>& logged,
                              const std::string& source, const std::string& target) {
    std::vector<Prepared> out;
    for (const auto& r : logged) {
        Prepared p{r.method, r.path, {}, {}};
        // A logged `since` below zero means no query. With since 0 and limit 500 the target ends
        // in "?since=0&limit=500".
        if (r.since >= 0) p.target += "?since=" + std::to_string(r.since) + "&limit=" + std::to_string(r.limit);
        if (r.method == "PUT") {
            // The item's id is what follows the last slash of the path.
            const std::string id = r.path.substr(r.path.rfind('/') + 1);
            const auto item = server.item(source, id);
            const auto now = server.item(target, id);
            // An item `target` does not hold yet goes out with revision 0, as in a push to an
            // empty account. The revision is read here and not on sending, so a list with PUTs
            // should be prepared shortly before it is sent.
            p.headers = {"X-Sync-Kind: " + item->kind, "If-Match: " + std::to_string(now ? now->revision : 0),
                         "Content-Type: application/octet-stream"};
            p.body = item->sealed;
        }
        out.push_back(std::move(p));
    }
    return out;
}

// The handle and the token are made before the clock starts. The connection is opened by the first
// request, so its cost is in the time.
double timeFloor(test::SyncEngineRig& rig, const std::string& email, const std::vector<Prepared>& requests) {
    BareCurl curl(rig.service.baseUrl(), rig.service.issueToken(email));
    const auto start = Clock_::now();
    for (const auto& r : requests) curl.send(r);
    return std::chrono::duration<double>(Clock_::now() - start).count();
}

// Times one whole pass of the engine. A pass that returns false or leaves a problem ends the
// process, so a failed pass never counts as a fast one.
double timePass(test::SyncEngineRig& rig, SyncComputer& c) {
    const auto start = Clock_::now();
    if (!rig.pass(c) || c.engine->problem()) {
        std::fprintf(stderr, "the pass failed: %s\n", c.engine->problem() ? c.engine->problem()->text.c_str() : "");
        std::abort();
    }
    return std::chrono::duration<double>(Clock_::now() - start).count();
}

std::unique_ptr<SyncComputer> withDocuments(test::SyncEngineRig& rig, const std::string& name) {
    auto c = rig.computer(name);
    for (const auto& [id, object] : fixture().documents)
        c->library->putQuietly(SyncKind::recording, id, object, Date{790000000});
    // The scan comes after the puts, so the engine finds the documents already in the library.
    c->engine->scanLibrary();
    return c;
}

// A new, empty account on the rig's stand-in: its e-mail and id.
std::pair<std::string, std::string> emptyAccount(test::SyncEngineRig& rig) {
    // Counts across all rigs in the process, so no address is given out twice: the first is
    // empty1, the next empty2.
    static int accounts = 0;
    auto a = test::SyncEngineRig::account();
    a.email = "empty" + std::to_string(++accounts) + "@example.com";
    const auto id = rig.service.addAccount(a);
    return {a.email, id};
}

// One account the engine filled, and a second computer that pulled it all.
struct Synced {
    // Declared first because the members are initialised in this order and the writer is made from
    // the rig. It is also destroyed last, after both computers.
    test::SyncEngineRig rig;
    std::unique_ptr<SyncComputer> writer = withDocuments(rig, "writer");
    std::unique_ptr<SyncComputer> reader;
    std::vector<SyncServerStandIn::Request> pushRequests, pullRequests;

    Synced() {
        // Cleared right before the pass, so that the log copied after it holds the push alone. The
        // same is done for the pull below.
        rig.server().clearRequests();
        timePass(rig, *writer);
        pushRequests = rig.server().requests();
        reader = rig.computer("reader");
        reader->engine->scanLibrary();
        rig.server().clearRequests();
        timePass(rig, *reader);
        pullRequests = rig.server().requests();
        // A reader that pulled fewer documents would make the pull and its floor too cheap, so the
        // run stops here.
        if (reader->library->documents().size() != fixture().documents.size()) std::abort();
    }
    // A new, empty account on the same stand-in, and its e-mail.
    std::string freshAccount() {
        auto [email, id] = emptyAccount(rig);
        lastAccountId = id;
        return email;
    }
    // Set by freshAccount() and read as the target for prepare(), so freshAccount() has to be
    // called first.
    std::string lastAccountId;
};

// Made on first use and shared by the later benchmarks, so edits made in one are still there in
// the next. Callers fetch it before their loop, which keeps its push and pull out of their times.
Synced& synced() {
    static Synced s;
    return s;
}

void BM_FirstPushOf1000(benchmark::State& state) {
    double engine = 0, floor = 0;
    for (auto _ : state) {
        // A new rig for each iteration, since a second push to the same account would find the
        // documents already there.
        test::SyncEngineRig rig;
        auto c = withDocuments(rig, "first");
        rig.server().clearRequests();
        const double seconds = timePass(rig, *c);
        state.SetIterationTime(seconds);
        if (rig.server().items(rig.accountId).size() != fixture().documents.size()) std::abort();
        rig.finish();
        // The reported time is the one set by hand above. The pause keeps the floor's work out of
        // the CPU time the library measures itself.
        state.PauseTiming();
        const auto logged = rig.server().requests();
        const auto [email, id] = emptyAccount(rig);
        engine += seconds;
        // The bodies come from the account just filled and the revisions from the empty one, so
        // the floor also creates each item.
        floor += timeFloor(rig, email, prepare(rig.server(), logged, rig.accountId, id));
        state.ResumeTiming();
    }
    state.counters["doc_KB"] = fixture().meanKilobytes;
    // A ratio of sums, not a mean of ratios: engine passes of 2 and 4 s over floors of 1 and 1 s
    // give 3.
    state.counters["x_floor"] = engine / floor;
}
BENCHMARK(BM_FirstPushOf1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FirstPushOf1000_CurlFloor(benchmark::State& state) {
    auto& s = synced();
    for (auto _ : state) {
        // A new account for each iteration, so that the PUTs create items again. This call also
        // sets lastAccountId, which the next line reads.
        const auto email = s.freshAccount();
        const auto requests = prepare(s.rig.server(), s.pushRequests, s.rig.accountId, s.lastAccountId);
        state.SetIterationTime(timeFloor(s.rig, email, requests));
    }
    state.counters["requests"] = static_cast<double>(s.pushRequests.size());
}
BENCHMARK(BM_FirstPushOf1000_CurlFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FreshPullOf1000(benchmark::State& state) {
    auto& s = synced();
    // Each repetition's computers are new ones, with state files of their own.
    static int n = 0;
    double engine = 0, floor = 0;
    for (auto _ : state) {
        auto c = s.rig.computer("pull" + std::to_string(++n));
        c->engine->scanLibrary();
        // Leaves just this pass in the log, which is replayed below as its floor.
        s.rig.server().clearRequests();
        const double seconds = timePass(s.rig, *c);
        state.SetIterationTime(seconds);
        if (c->library->documents().size() != fixture().documents.size()) std::abort();
        c->engine->stop();
        state.PauseTiming();
        const auto requests = prepare(s.rig.server(), s.rig.server().requests(), s.rig.accountId, s.rig.accountId);
        engine += seconds;
        floor += timeFloor(s.rig, "sync@example.com", requests);
        state.ResumeTiming();
    }
    state.counters["x_floor"] = engine / floor;
}
BENCHMARK(BM_FreshPullOf1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FreshPullOf1000_CurlFloor(benchmark::State& state) {
    auto& s = synced();
    const auto requests = prepare(s.rig.server(), s.pullRequests, s.rig.accountId, s.rig.accountId);
    for (auto _ : state) state.SetIterationTime(timeFloor(s.rig, "sync@example.com", requests));
    state.counters["requests"] = static_cast<double>(requests.size());
}
BENCHMARK(BM_FreshPullOf1000_CurlFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IdlePass(benchmark::State& state) {
    auto& s = synced();
    for (auto _ : state) state.SetIterationTime(timePass(s.rig, *s.reader));
    // The loop runs many passes, so one more is made with a cleared log to count the requests of a
    // single pass.
    s.rig.server().clearRequests();
    timePass(s.rig, *s.reader);
    state.counters["requests"] = static_cast<double>(s.rig.server().requests().size());
}
BENCHMARK(BM_IdlePass)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_IdlePass_CurlFloor(benchmark::State& state) {
    auto& s = synced();
    s.rig.server().clearRequests();
    timePass(s.rig, *s.reader);
    const auto requests = prepare(s.rig.server(), s.rig.server().requests(), s.rig.accountId, s.rig.accountId);
    // One handle for all iterations, so the connection can be reused, whereas timeFloor() starts
    // with a new one on each call.
    BareCurl curl(s.rig.service.baseUrl(), s.rig.service.issueToken("sync@example.com"));
    for (auto _ : state) {
        const auto start = Clock_::now();
        for (const auto& r : requests) curl.send(r);
        state.SetIterationTime(std::chrono::duration<double>(Clock_::now() - start).count());
    }
}
BENCHMARK(BM_IdlePass_CurlFloor)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PassAfterOneEdit(benchmark::State& state) {
    auto& s = synced();
    const Uuid id = fixture().documents[17].first;
    int n = 0;
    for (auto _ : state) {
        // The clock moves on so that each edit has a later time than the one before it.
        s.reader->clock.advance(std::chrono::seconds(1));
        // The edit is made before timePass() starts its clock, so recording it is not in the
        // figure; BM_OneEditRecordedAndSaved times that.
        s.reader->library->setField(SyncKind::recording, id, "title", "Edited " + std::to_string(++n));
        state.SetIterationTime(timePass(s.rig, *s.reader));
    }
}
BENCHMARK(BM_PassAfterOneEdit)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PassAfterOneEdit_CurlFloor(benchmark::State& state) {
    auto& s = synced();
    const Uuid id = fixture().documents[17].first;
    s.reader->clock.advance(std::chrono::seconds(1));
    s.reader->library->setField(SyncKind::recording, id, "title", "Edited for the floor");
    // Cleared after the edit and before the pass, so the log holds what one edit makes the engine
    // send. The loop replays that log.
    s.rig.server().clearRequests();
    timePass(s.rig, *s.reader);
    const auto logged = s.rig.server().requests();
    BareCurl curl(s.rig.service.baseUrl(), s.rig.service.issueToken("sync@example.com"));
    for (auto _ : state) {
        // The same bytes again, at the revision the service holds now.
        const auto requests = prepare(s.rig.server(), logged, s.rig.accountId, s.rig.accountId);
        // Started after prepare(), so looking up items and copying bodies is not counted.
        const auto start = Clock_::now();
        for (const auto& r : requests) curl.send(r);
        state.SetIterationTime(std::chrono::duration<double>(Clock_::now() - start).count());
    }
    state.counters["requests"] = static_cast<double>(logged.size());
}
BENCHMARK(BM_PassAfterOneEdit_CurlFloor)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A computer tracking `count` synced recordings, each stamped field by field.
struct Tracked {
    test::SyncEngineRig rig;
    std::unique_ptr<SyncComputer> c;
    std::vector<Uuid> ids;

    explicit Tracked(int count) : c(rig.computer("tracked")) {
        c->engine->scanLibrary();
        // Just the field names of this document are used: each tracked item gets a stamp for every
        // one of them, which gives the state file its size.
        const auto& fields = fixture().documents.front().second;
        std::mt19937_64 random(34);
        for (int i = 0; i < count; ++i) {
            const Uuid id = bench::seededUuid(random);
            SyncItemState s(SyncKind::recording);
            // Revisions start at 1, and the dates rise with them: i = 2 gives revision 3 and the
            // date 790000002.
            s.revision = i + 1;
            s.localUpdatedAt = Date{790000000.0 + i};
            for (const auto& [field, value] : fields) s.stamps[field] = Date{790000000.0 + i};
            // The items go straight into the engine's state under their lower-case id, with no
            // pass and no documents put in the library.
            c->engine->state().items.emplace(id.toLowerString(), std::move(s));
            ids.push_back(id);
        }
        // Writes the file the write floor reads back, so that benchmark needs no edit first.
        c->engine->saveState();
    }
};

void BM_OneEditRecordedAndSaved(benchmark::State& state) {
    Tracked t(static_cast<int>(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        // Goes round the items in turn: with 1,000 ids, edit 1,001 is on the first one again. The
        // counter is raised below, so the first edit is on item 0 and titled "Edit 1".
        const Uuid& id = t.ids[std::size_t(n) % t.ids.size()];
        t.c->clock.advance(std::chrono::milliseconds(10));
        t.c->library->setField(SyncKind::recording, id, "title", "Edit " + std::to_string(++n));
    }
    state.counters["state_KB"] = static_cast<double>(fs::file_size(t.c->stateFile())) / 1e3;
    t.rig.finish();
}
BENCHMARK(BM_OneEditRecordedAndSaved)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_OneEditRecordedAndSaved_WriteFloor(benchmark::State& state) {
    Tracked t(static_cast<int>(state.range(0)));
    std::ifstream in(t.c->stateFile(), std::ios::binary);
    // Read whole before the loop, so the loop times writing alone.
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // A file of its own in the same folder, so the write goes to the same place on disk and leaves
    // the engine's state file as it was.
    const fs::path copy = t.c->folder / "floor.json";
    for (auto _ : state) writeFileAtomically(copy, bytes);
    t.rig.finish();
}
BENCHMARK(BM_OneEditRecordedAndSaved_WriteFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace nembit

BENCHMARK_MAIN();
