// Lab snapshots, the no-op store and persisting a session.
#include <gtest/gtest.h>

#include "fake_request.h"
#include "velklab/src/exec_env.h"
#include "velklab/storage/lab_snapshot.h"

namespace velklab {
namespace {

using namespace velklab::testing;

// Payloads of 0 and 300 bytes get the same three leading bytes, so the packed form holds no
// payload length. The payload simply runs to the end of the buffer.
TEST(LabSnapshotForm, PackBytes) {
    EXPECT_EQ(zorn::zornize(LabSnapshot{}), (zorn::Bytes{0x0e, 0x1f, 0x06}));
    LabSnapshot big{zorn::Bytes(300, 0x5a)};
    auto bytes = zorn::zornize(big);
    // 303 is the three leading bytes plus the 300 of the payload.
    ASSERT_EQ(bytes.size(), 303u);
    EXPECT_EQ(zorn::Bytes(bytes.begin(), bytes.begin() + 3), (zorn::Bytes{0x0e, 0x1f, 0x06}));
    // The single zero byte is there to show that it does not collapse into the empty payload on
    // the way back.
    for (const auto& s : {LabSnapshot{}, big, LabSnapshot{{0x00}}}) {
        auto back = zorn::dezornize<LabSnapshot>(zorn::zornize(s));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, s);
    }
    // No input at all is an error, not an empty snapshot, which still needs its three bytes.
    auto empty = zorn::dezornize<LabSnapshot>(zorn::Bytes{});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().to_string(), "buffer end reached, not enough data");
}

TEST(LabSnapshotForm, DocumentForm) {
    LabSnapshot s{{1, 2}};
    auto d = s.to_document();
    ASSERT_EQ(d.size(), 1u);
    // The document field keeps one 0x06 before the payload 1, 2. The two bytes that precede it in
    // the packed form are absent here.
    EXPECT_EQ(d.entries().at("engine_state"), (zorn::Bytes{0x06, 1, 2}));
    EXPECT_EQ(LabSnapshot::try_from(d).value(), s);
    auto missing = LabSnapshot::try_from(zorn::Document{});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "missing field in document: engine_state");
}

TEST(LabNoOpStorage, StoresNothing) {
    NoOpStorage store;
    EXPECT_TRUE(store.save("main", {1, 2, 3}));
    // The outer value() unwraps a successful load, and the nullopt inside says that nothing is
    // stored. An absent snapshot is therefore not a StorageError.
    EXPECT_EQ(store.load("main").value(), std::nullopt);
    EXPECT_TRUE(store.list_snapshots("main").value().empty());
    EXPECT_EQ(store.load_snapshot("main", "x").value(), std::nullopt);
    EXPECT_TRUE(store.clear("main"));
    EXPECT_NE(dynamic_cast<NoOpStorage*>(store.box_clone().get()), nullptr);
    EXPECT_EQ((StorageError{StorageError::Kind::NotFound, "a"}).to_string(), "not found: a");
    EXPECT_EQ((StorageError{StorageError::Kind::Serialization, "b"}).to_string(),
              "serialization error: b");
    EXPECT_EQ((StorageError{StorageError::Kind::Backend, "c"}).to_string(),
              "storage backend error: c");
}

/// Records saves; fails them when asked.
class RecordingStorage final : public NoOpStorage {
public:
    // The vector is borrowed and must outlive the storage. The tests declare it before the
    // environment that owns the storage, so it is destroyed later.
    explicit RecordingStorage(std::vector<std::pair<std::string, Payload>>* saved, bool fail)
        : saved_(saved), fail_(fail) {}
    tl::expected<void, StorageError> save(std::string_view env, const Payload& p) override {
        // The failure is decided before anything is recorded, so a failed save leaves the vector
        // as it was.
        if (fail_) {
            return tl::unexpected(StorageError{StorageError::Kind::Backend, "disk full"});
        }
        saved_->emplace_back(std::string(env), p);
        return {};
    }

private:
    std::vector<std::pair<std::string, Payload>>* saved_;
    bool fail_;
};

TEST(LabSessionSnapshots, SnapshotAndRestore) {
    auto journal = std::make_shared<Journal>();
    std::vector<std::pair<std::string, Payload>> saved;
    ExecutionEnvironment env("dev", std::make_unique<FakeRequest>(journal), nullptr,
                             std::make_unique<RecordingStorage>(&saved, false));
    // The journal holds no snapshot yet, which makes the fake engine one without snapshot support.
    // Persisting then fails before it reaches save, so saved stays empty.
    EXPECT_EQ(env.snapshot_bytes().error(), "engine does not support snapshotting");
    EXPECT_EQ(env.force_persist().error(), "engine does not support snapshotting");
    EXPECT_TRUE(saved.empty());

    // The journal is shared with the FakeRequest inside env, so setting it here changes what the
    // running environment gets.
    journal->snapshot = std::vector<std::uint8_t>{9, 8};
    EXPECT_EQ(env.snapshot_bytes().value(), (std::vector<std::uint8_t>{0x0e, 0x1f, 0x06, 9, 8}));
    ASSERT_TRUE(env.force_persist());
    ASSERT_EQ(saved.size(), 1u);
    // The environment's own name is the key under which its snapshot is saved.
    EXPECT_EQ(saved[0].first, "dev");
    EXPECT_EQ(saved[0].second, (Payload{0x0e, 0x1f, 0x06, 9, 8}));

    // One user and one memory value make two cache entries. Their count shows below whether a
    // restore cleared the cache.
    ulvo::protocol::Identifier id;
    env.cache_add_user("al", id);
    ASSERT_TRUE(env.insert_mem_value("m", "1"));
    // Decoding comes before the engine call, so undecodable bytes reach neither the engine nor the
    // cache.
    EXPECT_EQ(env.restore_from_bytes({}).error(),
              "failed to decode lab snapshot: buffer end reached, not enough data");
    EXPECT_EQ(env.cache().size(), 2u);
    EXPECT_TRUE(journal->restored.empty());

    // This payload decodes, but the engine refuses it. The cache must survive that too, because it
    // is cleared only once the engine has accepted the state.
    journal->restore_result = tl::unexpected(std::string("bad environment snapshot"));
    std::vector<std::uint8_t> payload{0x0e, 0x1f, 0x06, 7};
    EXPECT_EQ(env.restore_from_bytes(payload).error(), "bad environment snapshot");
    EXPECT_EQ(env.cache().size(), 2u);

    journal->restore_result = false; // the flag is not examined
    ASSERT_TRUE(env.restore_from_bytes(payload));
    EXPECT_TRUE(env.cache().empty());
    // The engine receives the bare payload 7, without the three leading bytes. Looking at back()
    // keeps the check independent of whether the refused attempt was recorded.
    EXPECT_EQ(journal->restored.back(), (std::vector<std::uint8_t>{7}));
}

TEST(LabSessionSnapshots, PersistenceErrorAndNoOp) {
    auto journal = std::make_shared<Journal>();
    journal->snapshot = std::vector<std::uint8_t>{1};
    std::vector<std::pair<std::string, Payload>> saved;
    ExecutionEnvironment failing("main", std::make_unique<FakeRequest>(journal), nullptr,
                                 std::make_unique<RecordingStorage>(&saved, true));
    // Each layer puts its own prefix before the cause: the environment first, then the storage
    // error kind, then the text from RecordingStorage.
    EXPECT_EQ(failing.force_persist().error(),
              "persistence error: storage backend error: disk full");
    ExecutionEnvironment noop("main", std::make_unique<FakeRequest>(journal), nullptr,
                              std::make_unique<NoOpStorage>());
    // Success here means only that the store reported no error, as NoOpStorage keeps nothing.
    EXPECT_TRUE(noop.force_persist());
}

} // namespace
} // namespace velklab
