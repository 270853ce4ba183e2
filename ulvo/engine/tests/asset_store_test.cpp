// The asset records in their zorn form: the bytes both sides of a runtime call write, and the
// readers' tolerance for what the runtime writes differently.
#include <functional>

#include <gtest/gtest.h>

#include "support/hex.h"
#include "ulvo/engine/asset_store.h"

namespace ulvo::engine {
namespace {

Array32 id(std::uint8_t b) {
    Array32 a{};
    a.fill(b);
    return a;
}

template <class T> std::string hex(const T& v) {
    return velk::support::to_hex(zorn::zornize(v));
}

void open(zorn::ZornWriteBuffer& buf) {
    buf.write_pack();
    buf.write_load();
}

TEST(AssetStoreForm, BytesBothSidesWrite) {
    EXPECT_EQ(hex(AssetStore{}), "0e2f0e1e0f0f");
    EXPECT_EQ(hex(Mandate{zorn::U256(5), 0}), "0e2f031305");
    // Decimals always carry one data byte, zero included, where a wider integer has none.
    const AssetDescriptor d = AssetDescriptor::make(id(7));
    auto with_decimals = [&](auto decimals) {
        auto buf = zorn::ZornWriteBuffer::with_capacity(256);
        zorn::write_record(buf, d.asset_id, d.symbol, decimals, d.manager, d.creator, d.max_supply,
                           d.circulating_supply, d.static_metadata, d.dynamic_metadata,
                           d.enable_events);
        return std::move(buf).output();
    };
    EXPECT_EQ(zorn::zornize(d), with_decimals(std::uint8_t{0}));
    EXPECT_NE(zorn::zornize(d), with_decimals(std::uint64_t{0}));
    auto back = zorn::dezornize<AssetDescriptor>(zorn::zornize(d));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, d);
}

// A descriptor whose fields are written by the caller, so single elements can differ.
zorn::Bytes descriptor_with(const std::function<void(zorn::ZornWriteBuffer&)>& decimals,
                            const std::function<void(zorn::ZornWriteBuffer&)>& metadata,
                            std::size_t id_len = 32) {
    auto buf = zorn::ZornWriteBuffer::with_capacity(256);
    open(buf);
    zorn::write(buf, zorn::Bytes(id_len, 7));
    zorn::write(buf, std::string("TOK"));
    decimals(buf);
    zorn::write(buf, id(1));
    zorn::write(buf, id(2));
    zorn::write(buf, zorn::U256(10));
    zorn::write(buf, zorn::U256(3));
    metadata(buf);
    zorn::write(buf, MetaData{{"b", {1}}});
    zorn::write(buf, true);
    buf.repack();
    return std::move(buf).output();
}

TEST(AssetStoreForm, DescriptorReadingRules) {
    auto u64 = [](std::uint64_t v) { return [v](zorn::ZornWriteBuffer& b) { zorn::write(b, v); }; };
    auto meta = [](zorn::ZornWriteBuffer& b) { zorn::write(b, MetaData{{"a", {2}}}); };
    auto null = [](zorn::ZornWriteBuffer& b) { b.write_tag(zorn::WireType::Null); };
    // The runtime's form: decimals 0 without a data byte.
    auto zero = zorn::dezornize<AssetDescriptor>(descriptor_with(u64(0), meta));
    ASSERT_TRUE(zero) << zero.error().to_string();
    EXPECT_EQ(zero->decimals, 0);
    EXPECT_EQ(zero->symbol, "TOK");
    EXPECT_TRUE(zero->enable_events);
    // A metadata map given as Null is empty.
    auto empty = zorn::dezornize<AssetDescriptor>(descriptor_with(u64(2), null));
    ASSERT_TRUE(empty) << empty.error().to_string();
    EXPECT_EQ(empty->decimals, 2);
    EXPECT_TRUE(empty->static_metadata.empty());
    EXPECT_EQ(empty->dynamic_metadata, (MetaData{{"b", {1}}}));

    struct Case {
        const char* name;
        zorn::Bytes bytes;
        std::string error;
    } cases[] = {
        {"decimals of two bytes", descriptor_with(u64(256), meta), "integer overflow"},
        {"asset id of 31 bytes", descriptor_with(u64(1), meta, 31), "array size mismatch"},
    };
    for (const Case& c : cases) {
        auto got = zorn::dezornize<AssetDescriptor>(c.bytes);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().to_string(), c.error) << c.name;
    }
}

TEST(AssetStoreForm, MapReadingRules) {
    // Keys descending and repeated: the map orders them and keeps the later value.
    auto buf = zorn::ZornWriteBuffer::with_capacity(256);
    open(buf);
    for (auto [token, amount] : {std::pair{9, 1}, std::pair{2, 5}, std::pair{9, 4}}) {
        zorn::write(buf, static_cast<std::uint64_t>(token));
        zorn::write(buf, zorn::U256(static_cast<std::uint64_t>(amount)));
    }
    buf.repack();
    auto balance = zorn::dezornize<TokenBalance>(std::move(buf).output());
    ASSERT_TRUE(balance) << balance.error().to_string();
    EXPECT_EQ(*balance, (TokenBalance{{2, zorn::U256(5)}, {9, zorn::U256(4)}}));

    // An object whose maps end on a key without its value.
    auto object = [](bool in_balance) {
        const int with_key = in_balance ? 0 : 1; // the balance, or the static token metadata
        auto b = zorn::ZornWriteBuffer::with_capacity(256);
        open(b);
        for (int field = 0; field < 5; ++field) {
            open(b);
            if (field == with_key) {
                zorn::write(b, std::uint64_t{3});
            }
            b.repack();
        }
        b.repack();
        return std::move(b).output();
    };
    // Optional values: the key stands with an absent value.
    auto meta = zorn::dezornize<AssetObject>(object(false));
    ASSERT_TRUE(meta) << meta.error().to_string();
    ASSERT_EQ(meta->token_static_metadata.size(), 1u);
    EXPECT_FALSE(meta->token_static_metadata.at(3).has_value());
    // Required values: the read fails.
    auto bal = zorn::dezornize<AssetObject>(object(true));
    ASSERT_FALSE(bal);
    EXPECT_EQ(bal.error().to_string(), "buffer end reached, not enough data");

    // Absent objects and metadata are written as Null and read back absent.
    AssetStore store;
    store.objects[id(4)][id(5)] = std::nullopt;
    AssetObject o;
    o.token_dynamic_metadata[1] = std::nullopt;
    store.objects[id(4)][id(6)] = o;
    auto again = zorn::dezornize<AssetStore>(zorn::zornize(store));
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(*again, store);
}

// The document form: every field under its name, read back into the same record.
TEST(AssetStoreForm, DocumentReaders) {
    const Mandate mandate{zorn::U256(5), 9};
    AssetDescriptor d = AssetDescriptor::make(id(7));
    d.symbol = "TOK";
    d.decimals = 2;
    d.manager = id(1);
    d.max_supply = zorn::U256(100);
    d.static_metadata["name"] = {1, 2};
    d.enable_events = true;
    AssetObject o;
    o.balance[3] = zorn::U256(40);
    o.token_static_metadata[3] = MetaData{{"k", {9}}};
    o.token_dynamic_metadata[4] = std::nullopt;
    o.lockup[id(2)][3] = zorn::U256(1);
    o.mandate[id(2)][3] = mandate;
    AssetStore store;
    store.assets[id(7)] = d;
    store.objects[id(8)][id(7)] = o;

    zorn::Document md;
    md.set("amount", mandate.amount);
    md.set("expires_at", mandate.expires_at);
    zorn::Document dd;
    dd.set("asset_id", d.asset_id);
    dd.set("symbol", d.symbol);
    dd.set("decimals", d.decimals);
    dd.set("manager", d.manager);
    dd.set("creator", d.creator);
    dd.set("max_supply", d.max_supply);
    dd.set("circulating_supply", d.circulating_supply);
    dd.set("static_metadata", d.static_metadata);
    dd.set("dynamic_metadata", d.dynamic_metadata);
    dd.set("enable_events", d.enable_events);
    zorn::Document od;
    od.set("balance", o.balance);
    od.set("token_static_metadata", o.token_static_metadata);
    od.set("token_dynamic_metadata", o.token_dynamic_metadata);
    od.set("lockup", o.lockup);
    od.set("mandate", o.mandate);
    zorn::Document sd;
    sd.set("assets", store.assets);
    sd.set("objects", store.objects);
    sd.set("unknown", std::string("ignored"));

    EXPECT_EQ(Mandate::try_from(md), mandate);
    EXPECT_EQ(AssetDescriptor::try_from(dd), d);
    EXPECT_EQ(AssetObject::try_from(od), o);
    EXPECT_EQ(AssetStore::try_from(sd), store);

    // Every key is required, an empty map's too; the first failing field decides.
    auto missing = [](zorn::Document doc, const std::string& key) {
        auto entries = doc.entries();
        entries.erase(key);
        return zorn::Document(std::move(entries));
    };
    EXPECT_EQ(AssetDescriptor::try_from(missing(dd, "enable_events")).error().to_string(),
              "missing field in document: enable_events");
    EXPECT_EQ(AssetObject::try_from(missing(od, "mandate")).error().to_string(),
              "missing field in document: mandate");
    EXPECT_EQ(Mandate::try_from(zorn::Document{}).error().to_string(),
              "missing field in document: amount");
    EXPECT_EQ(AssetStore::try_from(missing(sd, "objects")).error().to_string(),
              "missing field in document: objects");
    dd.set("asset_id", zorn::Bytes(31, 7));
    EXPECT_EQ(AssetDescriptor::try_from(dd).error().to_string(), "array size mismatch");
}

} // namespace
} // namespace ulvo::engine
