// Lab start-up: sessions from "velk.brax", storage choice, environment listing, and the
// restore and name-cache fill of a start.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "fake_request.h"
#include "lab_text.h"
#include "shell_project.h"
#include "velklab/src/file_storage.h"
#include "velklab/src/shell.h"
#include "velklab/storage/lab_snapshot.h"

namespace velklab {
namespace {

using namespace velklab::testing;
namespace fs = std::filesystem;

using StartUp = ShellProject;

// Pins which error wins when several apply: the target is read before the lab configuration, and
// the configuration before its storage backend. The rows also separate a file that cannot be read,
// which is reported on standard error, from a file that merely lacks a section, which is not.
TEST_F(StartUp, SessionErrorsInCheckOrder) {
    struct Case {
        std::optional<std::string> brax;
        std::string config;
        bool no_persist;
        std::string error;
        bool read_failure_reported;
    };
    // With no file, asking for "missing" still gives the target error, so the target is checked
    // first. "Default" fails although "default" exists, and fails even with persistence off: names
    // match by exact case and the configuration is needed either way. "capital" is found, so it
    // gets as far as its backend name.
    const Case cases[] = {
        {std::nullopt, "default", false, "error: failed to read target OS from velk.brax", true},
        {kBraxHead + kBraxLab, "default", false, "error: failed to read target OS from velk.brax",
         false},
        {kBraxHead + kBraxTarget, "default", false,
         "error: failed to read lab config default from velk.brax", false},
        {std::nullopt, "missing", false, "error: failed to read target OS from velk.brax", true},
        {kBraxHead + kBraxTarget + kBraxLab, "missing", false,
         "error: failed to read lab config missing from velk.brax", false},
        {kBraxHead + kBraxTarget + kBraxLab, "Default", true,
         "error: failed to read lab config Default from velk.brax", false},
        {kBraxHead + kBraxTarget + kBraxLab, "capital", false,
         "unknown storage backend 'File'. Supported backends: file", false},
    };
    for (const Case& c : cases) {
        // The relative path works because the fixture made the project folder the working folder.
        // Removing an already missing file is not an error, so the rows without a file need no
        // special handling.
        fs::remove("velk.brax");
        if (c.brax) {
            write_brax(*c.brax);
        }
        ::testing::internal::CaptureStderr();
        auto made = create_exec_env(c.config, std::nullopt, std::nullopt,
                                    PersistenceOptions{std::nullopt, c.no_persist, false});
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(made) << c.error;
        EXPECT_EQ(made.error(), c.error);
        // The two sides are compared as booleans, so an unexpected report fails the row just as a
        // missing one does.
        EXPECT_EQ(err.rfind("Failed to read velkbrax: ", 0) == 0, c.read_failure_reported) << err;
    }
}

// Checks what a new session takes from the options and what from the configuration. An explicit
// environment or folder replaces the configured one, and switching persistence off beats both.
TEST_F(StartUp, OptionsWinOverConfiguration) {
    struct Case {
        std::string config;
        std::optional<std::string> env;
        PersistenceOptions options;
        std::string name;
        std::optional<fs::path> base; // none: the no-op store
    };
    // The third row overrides both environment and folder of "files". The "capital" row succeeds
    // although its backend name is invalid, because with persistence off the name is never turned
    // into a backend. The last row sets all three options and still gets the no-op store.
    const Case cases[] = {
        {"default", std::nullopt, {}, "main", home / ".velk" / "lab" / "environment"},
        {"files", std::nullopt, {}, "dev", fs::path("snaps")},
        {"files", "qa", {std::string("mine"), false, false}, "qa", fs::path("mine")},
        {"capital", std::nullopt, {std::nullopt, true, false}, "main", std::nullopt},
        {"files", std::nullopt, {std::string("mine"), true, true}, "dev", std::nullopt},
    };
    for (const Case& c : cases) {
        auto made = create_exec_env(c.config, c.env, std::string("linux"), c.options);
        ASSERT_TRUE(made) << made.error();
        EXPECT_EQ(made->name(), c.name);
        EXPECT_FALSE(made->suppress);
        EXPECT_FALSE(made->skip_persist);
        // Making a session does not fill the name cache; that is a separate step of the start.
        EXPECT_TRUE(made->cache().empty());
        // The pointer form of the cast gives null for another store type, so one cast tells the
        // file store from the no-op one without throwing.
        auto* files = dynamic_cast<FileStorage*>(&made->storage());
        if (c.base) {
            ASSERT_NE(files, nullptr) << c.config;
            EXPECT_EQ(files->base_dir(), *c.base);
        } else {
            EXPECT_NE(dynamic_cast<NoOpStorage*>(&made->storage()), nullptr) << c.config;
        }
    }
}

TEST_F(StartUp, ReadersAndBackendText) {
    // Script names match by exact case. An unknown name in a readable file is a silent empty
    // result, unlike the missing file below.
    EXPECT_EQ(read_brax_lab_script("setup"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(read_brax_module_name(), "tally");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read_brax_lab_script("Setup"), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    fs::remove("velk.brax");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read_brax_lab_script("setup"), std::nullopt);
    EXPECT_EQ(read_brax_module_name(), std::nullopt);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // One line for each of the two readers: neither remembers that the file was already reported
    // missing.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;

    EXPECT_EQ(storage_backend_from_text("file"), StorageBackend::File);
    EXPECT_EQ(display(StorageBackend::File), "file");
    // The backend name is matched whole, so a capital letter, an empty text or a trailing space is
    // refused, and the error quotes the text as given.
    for (std::string text : {"File", "db", "", "file "}) {
        EXPECT_EQ(storage_backend_from_text(text).error(),
                  "unknown storage backend '" + text + "'. Supported backends: file");
    }
}

TEST_F(StartUp, ListingWithoutSessionPrintsAFreshEnginesOnce) {
    std::ostringstream out;
    // With a null session the function makes an engine of its own from the configuration and
    // prints its listing to the given stream.
    auto names = get_env_list("default", std::nullopt, std::nullopt, nullptr, out);
    ASSERT_TRUE(names) << names.error();
    EXPECT_EQ(*names, std::vector<std::string>{"main"});
    // The listing's display, printed once with a line end.
    ASSERT_FALSE(out.str().empty());
    EXPECT_NE(out.str().find("main"), std::string::npos);
    EXPECT_EQ(out.str().back(), '\n');
    std::ostringstream again;
    ASSERT_TRUE(get_env_list("default", std::nullopt, std::nullopt, nullptr, again));
    // A second call starts from another fresh engine, so equal texts show that the first call left
    // nothing behind.
    EXPECT_EQ(again.str(), out.str());
    // Never touches stored snapshots.
    EXPECT_FALSE(fs::exists(snapshots()));

    auto missing = get_env_list("missing", std::nullopt, std::nullopt, nullptr, out);
    EXPECT_EQ(missing.error(), "error: failed to read lab config missing from velk.brax");
}

// Here the listing comes from a given session, so the answers can be scripted. A failure is
// returned as the text of an optional message: None without one, otherwise Some with the message
// quoted and escaped. The JSON message a "b" plus a line end is first decoded and then escaped
// again, which gives back the backslashes seen in the expected text.
TEST(ShellListing, AnswersOfTheSessionsEngine) {
    struct Case {
        std::string answer;
        tl::expected<std::vector<std::string>, std::string> want;
    };
    const Case cases[] = {
        {R"({"status":"success","data":{"environments":["dev","main"]}})",
         std::vector<std::string>{"dev", "main"}},
        {R"({"status":"failure"})", tl::unexpected(std::string("None"))},
        {R"({"status":"failure","message":"a \"b\"\n"})",
         tl::unexpected(std::string(R"(Some("a \"b\"\n"))"))},
    };
    for (const Case& c : cases) {
        auto journal = std::make_shared<Journal>();
        journal->answers = {c.answer};
        ExecutionEnvironment env("main", std::make_unique<FakeRequest>(journal), nullptr,
                                 std::make_unique<NoOpStorage>());
        std::ostringstream out;
        EXPECT_EQ(get_env_list("default", std::nullopt, std::nullopt, &env, out), c.want);
        EXPECT_EQ(out.str(), ""); // a given session's listing is not printed
        ASSERT_EQ(journal->sent.size(), 1u);
        EXPECT_EQ(journal->sent[0].path, "/environments");
        // The request names no environment, since it asks for all of them.
        EXPECT_TRUE(journal->sent[0].headers.empty());
    }
}

// The phrases are found anywhere in the text, even inside longer words as in "xalready usedx".
// Case and spacing must match exactly, so a capital letter or a doubled space makes the error an
// ordinary one.
TEST(ShellClassifier, AlreadyExistsPhrases) {
    const std::pair<std::string, bool> cases[] = {
        {LabError(LabErrorKind::UserAlreadyExists, "bob").display(), true},
        {"name is already taken", true},
        {"xalready usedx", true},
        {"Already exists", false},
        {"already  exists", false},
        {"", false},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(is_already_exists_error(text), want) << text;
    }
}

// ---- Restore and fill ------------------------------------------------------------------

// Scripted loads and listings, recording which were asked for.
class ScriptedStorage final : public LabStorage {
public:
    // The default is a successful load that found nothing, which differs from the failed loads
    // some cases script.
    tl::expected<std::optional<Payload>, StorageError> loaded = std::optional<Payload>{};
    tl::expected<std::vector<SnapshotInfo>, StorageError> listed = std::vector<SnapshotInfo>{};
    // Held by shared pointer so that a copy made by box_clone writes to the same record.
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();

    tl::expected<void, StorageError> save(std::string_view e, const Payload&) override {
        calls->push_back("save " + std::string(e));
        return {};
    }
    tl::expected<std::optional<Payload>, StorageError> load(std::string_view e) override {
        calls->push_back("load " + std::string(e));
        return loaded;
    }
    tl::expected<std::vector<SnapshotInfo>, StorageError>
    list_snapshots(std::string_view e) override {
        calls->push_back("list " + std::string(e));
        return listed;
    }
    // Answers that no such snapshot exists and leaves no trace in the calls. A start that falls
    // back to older snapshots therefore finds none and ends as a new session, and the expected
    // call lists show loads and listings but not these attempts.
    tl::expected<std::optional<Payload>, StorageError> load_snapshot(std::string_view,
                                                                     std::string_view) override {
        return std::nullopt;
    }
    tl::expected<void, StorageError> clear(std::string_view) override { return {}; }
    std::unique_ptr<LabStorage> box_clone() const override {
        return std::make_unique<ScriptedStorage>(*this);
    }
};

// The recording request with memory variables of its own.
class WithMemory final : public ulvo::protocol::LabRequest {
public:
    // Members are initialised in the order they are declared, so inner_ copies the pointer before
    // journal_ takes it by move. Declaring journal_ before inner_ would hand the inner request an
    // empty pointer.
    WithMemory(std::shared_ptr<Journal> j, ulvo::protocol::Memory m)
        : inner_(j), journal_(std::move(j)), memory_(std::move(m)) {}
    tl::expected<std::string, ulvo::protocol::RequestError>
    make_request(std::string_view p, ulvo::protocol::HttpMethod m, std::string_view b,
                 const ulvo::protocol::Headers& h) override {
        return inner_.make_request(p, m, b, h);
    }
    std::optional<std::vector<std::uint8_t>> snapshot_state(std::string_view e) override {
        return inner_.snapshot_state(e);
    }
    tl::expected<bool, std::string> restore_state(std::string_view e,
                                                  std::span<const std::uint8_t> s) override {
        return inner_.restore_state(e, s);
    }
    void set_memory(std::string_view e, std::string_view k, std::string_view v) override {
        inner_.set_memory(e, k, v);
    }
    void remove_memory(std::string_view e, std::string_view k) override {
        inner_.remove_memory(e, k);
    }
    // The one call that is not passed on: the same variables are returned whatever environment is
    // asked for.
    ulvo::protocol::Memory memory_values(std::string_view) override { return memory_; }
    std::unique_ptr<LabRequest> box_clone() const override {
        // The clone shares the journal, so its requests appear in the same record and use up the
        // same scripted answers.
        return std::make_unique<WithMemory>(journal_, memory_);
    }

private:
    FakeRequest inner_;
    std::shared_ptr<Journal> journal_;
    ulvo::protocol::Memory memory_;
};

using Answer = tl::expected<std::string, ulvo::protocol::RequestError>;

// An empty data object is a valid answer without entries, unlike an answer without any data, which
// ends the start.
const std::string kNoLogics = R"({"status":"success","data":{}})";
const std::string kNoUsers = R"({"status":"success","data":{}})";
// A failure status is how the engine says that no default sender is set; the fill accepts it and
// goes on.
const std::string kNoSender = R"({"status":"failure","message":"no default sender"})";

// Builds a listing in the order given, with the same identifier and inline manifest for each name.
// The names go into the JSON unescaped, so they must not contain quotes or backslashes.
std::string logics(const std::vector<std::string>& names) {
    std::string out = R"({"status":"success","data":{)";
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The parentheses make the right side a std::string, without which two plain literals
        // would be added. The first name gets no comma: {"a","b"} becomes "a":{...},"b":{...}.
        out += (i ? "," : "") + ("\"" + names[i] + "\":{\"logicID\":\"") + hexrep("0a", 35) +
               R"(","manifest":"0x01"})";
    }
    return out + "}}";
}
std::string manifest(const std::string& content) {
    return R"({"status":"success","data":{"encoding":"ZORN","content":")" + content + R"("}})";
}
std::string users(const std::vector<std::string>& names) {
    std::string out = R"({"status":"success","data":{)";
    for (std::size_t i = 0; i < names.size(); ++i) {
        out += (i ? "," : "") + ("\"" + names[i] + "\":\"") + hexrep("0b", 32) + "\"";
    }
    return out + "}}";
}
// Uses the same address text as users(), so a sender built here agrees with the entry of the same
// name in such a listing.
std::string sender(const std::string& name) {
    return R"({"status":"success","data":{"username":")" + name + R"(","address":")" +
           hexrep("0b", 32) + R"("}})";
}

// A session over scripted storage and a scripted engine. Set the storage results and the engine's
// answers before calling the code under test, because it consumes them as it runs.
struct Restoring {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    // Borrowed: the session owns the store, so this is valid only as long as env holds it.
    ScriptedStorage* storage = nullptr;
    std::optional<ExecutionEnvironment> env;

    explicit Restoring(ulvo::protocol::Memory memory = {}) {
        auto s = std::make_unique<ScriptedStorage>();
        // Taken before the move below, after which s is empty.
        storage = s.get();
        env.emplace("main", std::make_unique<WithMemory>(journal, std::move(memory)), nullptr,
                    std::move(s));
    }
};

// Runs each way a start can end through the same engine answers, and checks the reported status,
// the exact storage calls in order, and how many times the engine was asked to restore.
TEST(ShellRestore, StatusesAndLabels) {
    // The payload wraps the state bytes 7, 7. The engine must receive those two bytes, not the
    // encoded payload, which is what the check on restored verifies.
    const Payload snapshot = zorn::zornize(LabSnapshot{{7, 7}});
    const StorageError broken{StorageError::Kind::Serialization, "invalid snapshot: bad magic"};
    // The label comes from this name: 20240131T235959 is shown as 2024-01-31 23:59:59.
    const SnapshotInfo newest{"20240131T235959", "main", 12, 0};
    using PS = PersistenceStatus;
    struct Case {
        const char* name;
        PersistenceOptions options;
        tl::expected<std::optional<Payload>, StorageError> loaded;
        tl::expected<std::vector<SnapshotInfo>, StorageError> listed;
        tl::expected<bool, std::string> restore;
        PS want;
        std::vector<std::string> calls;
        std::size_t restored;
    };
    // "off" sets both flags and still reports disabled, without touching the store. A listing that
    // fails or is empty costs only the label, "unknown", not the restored state. In "restore
    // fails" the count is 1 because the refused attempt is recorded too, while in the last row the
    // payload cannot be decoded, so the engine is not asked at all. A failed load or restore falls
    // back to a new session and does not end the start.
    const std::vector<Case> cases = {
        {"off", {std::nullopt, true, true}, snapshot, {}, true, {PS::Disabled{}}, {}, 0},
        {"new", {std::nullopt, false, true}, snapshot, {}, true, {PS::NewSession{}}, {}, 0},
        {"none stored",
         {},
         std::optional<Payload>{},
         {},
         true,
         {PS::NewSession{}},
         {"load main"},
         0},
        {"restored",
         {},
         snapshot,
         std::vector<SnapshotInfo>{newest},
         true,
         {PS::Restored{"2024-01-31 23:59:59"}},
         {"load main", "list main"},
         1},
        {"listing fails",
         {},
         snapshot,
         tl::unexpected(broken),
         true,
         {PS::Restored{"unknown"}},
         {"load main", "list main"},
         1},
        {"listing empty",
         {},
         snapshot,
         std::vector<SnapshotInfo>{},
         true,
         {PS::Restored{"unknown"}},
         {"load main", "list main"},
         1},
        {"load fails",
         {},
         tl::unexpected(broken),
         {},
         true,
         {PS::NewSession{}},
         {"load main", "list main"},
         0},
        {"restore fails",
         {},
         snapshot,
         std::vector<SnapshotInfo>{newest},
         tl::unexpected(std::string("bad state")),
         {PS::NewSession{}},
         {"load main", "list main"},
         1},
        {"not a lab snapshot",
         {},
         std::optional<Payload>(Payload{1}),
         std::vector<SnapshotInfo>{newest},
         true,
         {PS::NewSession{}},
         {"load main", "list main"},
         0},
    };
    for (const Case& c : cases) {
        Restoring r;
        r.storage->loaded = c.loaded;
        r.storage->listed = c.listed;
        r.journal->restore_result = c.restore;
        // One answer each for the logics, the users and the default sender, in the order of the
        // requests. With no logics listed there are no manifest requests in between.
        r.journal->answers = {kNoLogics, kNoUsers, kNoSender};
        auto status = restore_and_populate_cache(*r.env, c.options);
        ASSERT_TRUE(status) << c.name << ": " << status.error();
        EXPECT_EQ(*status, c.want) << c.name;
        EXPECT_EQ(*r.storage->calls, c.calls) << c.name;
        // Stops the case on a wrong count, so the access to the first entry below stays in range.
        ASSERT_EQ(r.journal->restored.size(), c.restored) << c.name;
        if (c.restored) {
            EXPECT_EQ(r.journal->restored[0], (std::vector<std::uint8_t>{7, 7})) << c.name;
        }
        // The cache is filled in every case, whatever became of the snapshot.
        EXPECT_EQ(r.journal->sent.size(), 3u) << c.name;
    }
}

TEST(ShellRestore, FillsTheCacheFromTheEngine) {
    Restoring r({{"x", "5"}, {"bob", "shadow"}});
    // The order matters, since answers are used up as requests arrive: the listing, one manifest
    // for each of the three logics, the users, then the sender. The manifest of "gone" fails in
    // transport and that of "odd" is not JSON.
    r.journal->answers = {logics({"coin", "gone", "odd"}),
                          manifest("0xab"),
                          tl::unexpected(ulvo::protocol::RequestError{"down"}),
                          std::string("not json"),
                          users({"al", "bob"}),
                          sender("al")};
    auto status = restore_and_populate_cache(*r.env, {std::nullopt, false, true});
    ASSERT_TRUE(status) << status.error();
    const auto& sent = r.journal->sent;
    // One listing, three manifests, one request for users and one for the sender: 1 + 3 + 1 + 1.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0].path, "/logics");
    EXPECT_EQ(sent[1].path, "/logics/coin/manifest/ZORN");
    // Manifests belong to an environment, so the request carries the session's name in the header.
    EXPECT_EQ(sent[1].headers.at(std::string(ulvo::protocol::kEnvironmentHeader)), "main");
    EXPECT_EQ(sent[4].path, "/users");
    EXPECT_EQ(sent[5].path, "/defaults/sender");
    const auto& env = *r.env;
    // The two logics without a usable manifest are left out, and the start still succeeds.
    EXPECT_EQ(env.cache_get_logics_list(), std::vector<std::string>{"coin"});
    // The hex text is decoded for the cache: "0xab" becomes the single byte 0xab.
    EXPECT_EQ(env.cache_get_enc_manifest("coin").value().bytes, std::vector<std::uint8_t>{0xab});
    // "al" is in the user listing and is also the default sender; the sender entry is the one that
    // stays.
    EXPECT_EQ(env.kind("al"), Kind::Sender);
    EXPECT_EQ(env.cache_get_mem_val("x").value(), "5");
    // A memory variable replaces an entry of the same name.
    EXPECT_EQ(env.kind("bob"), Kind::Memory);
}

// Shows where the fill stops being lenient. A manifest request that fails or gives no JSON merely
// drops its logic, but a decoded answer without data, or content that is not hex, ends the start.
// A failed listing request ends it as well, and so does a default sender who is not among the
// users.
TEST(ShellRestore, FillFailuresEndTheStart) {
    const std::string no_manifest =
        "Manifest couldn't be found on the server for logic name coin. Please shutdown the API "
        "server, run \"rm -rf ~/.velk/lab/badger/\" and recompile this logic.";
    struct Case {
        std::vector<Answer> answers;
        std::string error;
    };
    // An empty error text marks a row whose wording is not fixed; it is only required to be a
    // coloured error. Each row supplies answers just up to the request that must fail.
    const std::vector<Case> cases = {
        {{std::string(R"({"status":"success"})")}, "Unexpected data format for logics"},
        {{logics({"coin"}), std::string(R"({"status":"success"})")}, no_manifest},
        {{logics({"coin"}), manifest("0xZZ")}, ""},
        {{kNoLogics, std::string(R"({"status":"success"})")}, "Unexpected data format for users"},
        {{kNoLogics, kNoUsers, std::string(R"({"status":"success"})")},
         "Unexpected data format for default sender"},
        {{kNoLogics, kNoUsers, sender("nobody")}, ""},
        {{tl::unexpected(ulvo::protocol::RequestError{"down"})}, ""},
    };
    for (const Case& c : cases) {
        Restoring r;
        r.journal->answers.assign(c.answers.begin(), c.answers.end());
        // Persistence is off, so no storage step is involved and the failure can come only from
        // filling the cache.
        auto status = restore_and_populate_cache(*r.env, {std::nullopt, true, false});
        ASSERT_FALSE(status) << c.error;
        if (!c.error.empty()) {
            // The expected text is built through the error type itself, so the prefix and colours
            // are not repeated here.
            EXPECT_EQ(status.error(), LabError(LabErrorKind::CacheInitError, c.error).display());
        } else {
            // Position 0 means that the text begins with the red colour code.
            EXPECT_EQ(status.error().rfind(R, 0), 0u) << status.error();
        }
    }
}

} // namespace
} // namespace velklab
