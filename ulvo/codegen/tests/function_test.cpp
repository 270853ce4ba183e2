/*
 * Tests Function by itself: the lists it collects, constant offsets, full names, variable lookup
 * through open blocks, and the text and order of qualifiers and signatures. Function holds only
 * the ids of its open blocks and asks a BlockScopes what they contain, so FakeScopes can answer
 * from a plain map and no Context is needed. The lookup tests fill the scopes, open blocks with
 * add_block and then look names up, since the search begins at the last opened block.
 */
#include "ulvo/codegen/function/function.h"

#include <map>

#include <gtest/gtest.h>

using namespace ulvo;
using namespace ulvo::codegen;

namespace {

// Blocks as the module would hold them: a parent and the declared names.
class FakeScopes : public BlockScopes {
public:
    struct Block {
        std::optional<BlockId> parent;
        // std::less<> lets declared() search with a string_view without building a string first.
        std::map<std::string, VariableId, std::less<>> names;
    };
    std::map<BlockId, Block> blocks;

    tl::expected<std::optional<BlockId>, UlvoError> parent(BlockId block) const override {
        auto it = blocks.find(block);
        // An unknown block is an error, while a known block without a parent is a success holding
        // nullopt. A caller can thus tell the end of the chain from a broken one.
        if (it == blocks.end())
            return tl::make_unexpected(UlvoError::BlockNotFound(block.to_string()));
        return it->second.parent;
    }
    tl::expected<std::optional<VariableId>, UlvoError>
    declared(BlockId block, std::string_view name) const override {
        auto it = blocks.find(block);
        if (it == blocks.end())
            return tl::make_unexpected(UlvoError::BlockNotFound(block.to_string()));
        auto v = it->second.names.find(name);
        // A name absent from this block is a success holding nullopt, not an error, so the caller
        // can go on to the parent block.
        if (v == it->second.names.end())
            return std::optional<VariableId>();
        return v->second;
    }
    tl::expected<void, UlvoError> declared_into(BlockId block,
                                                std::vector<VariableId>& out) const override {
        auto it = blocks.find(block);
        if (it == blocks.end())
            return tl::make_unexpected(UlvoError::BlockNotFound(block.to_string()));
        // Remembers where this block's ids begin, so that the sort leaves the ids of earlier
        // blocks in place. With 4 and 7 already in `out`, a block holding 2 and 1 gives 4, 7, 1, 2
        // and not 1, 2, 4, 7.
        const std::size_t own = out.size();
        for (const auto& [name, id] : it->second.names)
            out.push_back(id);
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(own), out.end());
        return {};
    }
};

// The function is named main and has id 0 whatever the context and path; a test that needs another
// name sets it afterwards.
Function make(std::string context = "/", std::string path = "pkg/token") {
    return Function(FunctionId(0), std::move(path), "main", false, std::nullopt, std::nullopt,
                    std::move(context), {{"a", Type::U64()}}, {}, false);
}

TEST(FunctionTest, NewFunctionStartsEmpty) {
    Function f = make();
    EXPECT_FALSE(f.method_id);
    EXPECT_FALSE(f.self_register);
    EXPECT_FALSE(f.self_mutated);
    EXPECT_FALSE(f.asset_register);
    EXPECT_FALSE(f.method_mutates);
    EXPECT_TRUE(f.blocks.empty());
    EXPECT_TRUE(f.instructions.empty());
    ASSERT_EQ(f.args.size(), 1u);
    EXPECT_EQ(f.args[0].first, "a");
}

TEST(FunctionTest, EntityListsKeepFirstUseOrderWithoutRepeats) {
    Function f = make();
    // The second 3 is dropped and the first keeps its place, so the list is 3, 1, 2 and is not
    // sorted.
    for (std::uint64_t c : {3, 1, 3, 2})
        f.add_class(ClassId(c));
    EXPECT_EQ(f.classes, (std::vector<ClassId>{ClassId(3), ClassId(1), ClassId(2)}));

    // Contexts count as equal only when the variable matches too: InterfaceLogic of 5 and of 6 are
    // two entries. The last InterfaceLogic(5) is dropped although other entries came in between,
    // so a comparison with just the previous entry would not be enough.
    f.add_storage_context(StorageContext::InterfaceLogic(VariableId(5)));
    f.add_storage_context(StorageContext::InterfaceLogic(VariableId(6)));
    f.add_storage_context(StorageContext::Persistent());
    f.add_storage_context(StorageContext::Persistent());
    f.add_storage_context(StorageContext::InterfaceLogic(VariableId(5)));
    EXPECT_EQ(f.storage_contexts,
              (std::vector<StorageContext>{StorageContext::InterfaceLogic(VariableId(5)),
                                           StorageContext::InterfaceLogic(VariableId(6)),
                                           StorageContext::Persistent()}));

    f.add_event(EventId(2));
    f.add_event(EventId(2));
    f.add_typedef(TypedefId(1));
    f.add_typedef(TypedefId(1));
    f.add_routine_call(FunctionId(4));
    f.add_routine_call(FunctionId(4));
    EXPECT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.typedefs.size(), 1u);
    EXPECT_EQ(f.routine_calls.size(), 1u);
}

TEST(FunctionTest, ConstantsWithOffset) {
    Function f = make();
    EXPECT_TRUE(f.constants_with_offset(10).empty());
    // The constants 0 and 2 are shifted by 10 to 10 and 12; the repeated 0 adds nothing.
    f.add_constant(0);
    f.add_constant(2);
    f.add_constant(0);
    EXPECT_EQ(f.constants_with_offset(10), (std::vector<std::uint64_t>{10, 12}));
}

TEST(FunctionTest, FullNames) {
    // full_name joins context and name with a slash, so an empty context gives "/main" and the
    // context "/" gives "//main". The longer form puts the path and a colon in front, and the
    // colon stays even when the path is empty.
    EXPECT_EQ(make("", "").full_name(), "/main");
    EXPECT_EQ(make("", "").full_name_with_path(), ":/main");
    EXPECT_EQ(make("/").full_name(), "//main");
    EXPECT_EQ(make("/").full_name_with_path(), "pkg/token://main");
    Function m = make("Token");
    m.name = "transfer";
    EXPECT_EQ(m.full_name(), "Token/transfer");
    EXPECT_EQ(m.full_name_with_path(), "pkg/token:Token/transfer");
}

TEST(FunctionTest, VariableLookupWalksBlocksOutwards) {
    FakeScopes scopes;
    scopes.blocks[BlockId(0)] = {std::nullopt, {{"x", VariableId(1)}, {"y", VariableId(2)}}};
    // Block 1 lies inside block 0 and declares x again: x is 7 inside and 1 outside, y exists only
    // outside and z only inside.
    scopes.blocks[BlockId(1)] = {BlockId(0), {{"x", VariableId(7)}, {"z", VariableId(4)}}};
    Function f = make();

    // "_" is refused before any block is consulted.
    auto ignored = f.variable_id_by_name(scopes, "_");
    ASSERT_FALSE(ignored);
    EXPECT_EQ(ignored.error().kind(), UlvoError::Kind::IgnoredValue);
    EXPECT_EQ(ignored.error().message(), "ignoring variable for: _");

    f.add_block(BlockId(0));
    f.add_block(BlockId(1));
    EXPECT_EQ(f.last_block(), BlockId(1));
    EXPECT_EQ(*f.variable_id_by_name(scopes, "x"), VariableId(7));
    EXPECT_EQ(*f.variable_id_by_name(scopes, "y"), VariableId(2));
    // The inner block's variables come before its parent's, each group in id order. The outer x,
    // id 1, is listed even though the inner x hides it from lookup by name.
    EXPECT_EQ(f.variables(scopes), (std::vector<VariableId>{VariableId(4), VariableId(7),
                                                            VariableId(1), VariableId(2)}));

    auto missing = f.variable_id_by_name(scopes, "w");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "variable not found: w");

    // Closing the inner block uncovers the outer x and puts z out of reach, although the scopes
    // still hold both blocks. What counts is the function's own list of open blocks.
    f.blocks.pop_back();
    EXPECT_EQ(*f.variable_id_by_name(scopes, "x"), VariableId(1));
    auto gone = f.variable_id_by_name(scopes, "z");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), UlvoError::Kind::VariableNotFound);
}

TEST(FunctionTest, VariableLookupReportsMissingBlocks) {
    FakeScopes scopes;
    // Block 1 names a parent, 9, that the scopes do not hold. As x is not in block 1 the lookup
    // moves on to that parent, and the scopes' error must come through instead of a report that x
    // was not found.
    scopes.blocks[BlockId(1)] = {BlockId(9), {}};
    Function f = make();
    f.add_block(BlockId(1));
    auto got = f.variable_id_by_name(scopes, "x");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), UlvoError::Kind::BlockNotFound);
    EXPECT_EQ(got.error().message(), "block not found: BlockId(9)");
}

TEST(FunctionTest, QualifierTextsAndOrder) {
    EXPECT_EQ(to_string(Qualifier::Interact), "interact");
    EXPECT_EQ(debug_name(Qualifier::Enlist), "Enlist");
    // Listed from the lowest level to the highest. Each entry is compared with the one before it,
    // so moving an enumerator fails the test even when the texts stay right.
    const StateQualifier order[] = {StateQualifier::Readonly,  StateQualifier::Static,
                                    StateQualifier::Pure,      StateQualifier::Asset,
                                    StateQualifier::Dynamic,   StateQualifier::Ephemeral,
                                    StateQualifier::Persistent};
    const char* texts[] = {"readonly", "static",    "pure",      "asset",
                           "dynamic",  "ephemeral", "persistent"};
    for (std::size_t i = 0; i < std::size(order); ++i) {
        EXPECT_EQ(to_string(order[i]), texts[i]);
        if (i > 0) {
            EXPECT_LT(order[i - 1], order[i]);
        }
    }
}

TEST(FunctionTest, SignatureDebugListsFieldsInOrder) {
    // One optional is set and the other empty, so that both Some(Invoke) and None appear in the
    // text. The type's part is taken from Type::debug(), which leaves its wording out of this
    // test.
    FunctionSignature s{"p",          "f", true,  Qualifier::Invoke,
                        std::nullopt, "/", false, {{"a", Type::U64()}},
                        {},           true};
    EXPECT_EQ(s.debug(),
              "FunctionSignature { path: \"p\", name: \"f\", is_endpoint: true, qualifier: "
              "Some(Invoke), state_qualifier: None, context: \"/\", method_mutates: false, args: "
              "[(\"a\", " +
                  Type::U64().debug() + ")], returns: [], is_public: true }");
    FunctionSignature copy = s;
    EXPECT_EQ(copy, s);
}

} // namespace
