/*
 * Feeds small module sources through the parser and check_class_cycles, then compares the reported
 * errors as text. Each source becomes one file of the same module, so a cycle may span files. A
 * field type adds an edge from its class to the class it names, also through arrays and through
 * map keys or values. The expected texts pin the path of the cycle as well as the file and line
 * where it is reported.
 */
#include <gtest/gtest.h>

#include "parser/actions/grammar.h"
#include "ulvo/codegen/driver/class_cycles.h"

using namespace ulvo;
using namespace ulvo::codegen;
namespace ast = velk::ast;

namespace {

std::vector<std::string> cycles(const std::vector<std::string>& sources) {
    std::vector<ast::VelkFile> files;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        auto file = velk::parser::parse("velk t\n" + sources[i] + "\n");
        EXPECT_TRUE(file) << sources[i];
        if (file) {
            file->file_name = "f" + std::to_string(i) + ".velk";
            files.push_back(std::move(*file));
        }
    }
    LocatedErrors errors;
    check_class_cycles(files, errors);
    std::vector<std::string> out;
    for (const auto& e : errors.errors) {
        out.push_back(e.error.message() + " @" + e.file_name + ":" +
                      std::to_string(e.location ? e.location->row + 1 : 0));
    }
    return out;
}

using Texts = std::vector<std::string>;

} // namespace

TEST(ClassCycles, CyclesByFieldTypes) {
    struct Case {
        std::vector<std::string> files;
        Texts errors;
    };
    for (const Case& c : {
             Case{{"class A:\n    field a A"},
                  {"class error: class 'A' can't depend on itself: "
                   "A -> A @f0.velk:2"}},
             Case{{"class B:\n    field a A", "class A:\n    field b B"},
                  {"class error: class 'A' can't depend on itself: A -> B -> A @f1.velk:2"}},
             Case{{"class A:\n    field m Map[U64]B\nclass B:\n    field x []A"},
                  {"class error: class 'A' can't depend on itself: A -> B -> A @f0.velk:2"}},
             Case{{"class A:\n    field m Map[B]U64\nclass B:\n    field x [2]A"},
                  {"class error: class 'A' can't depend on itself: A -> B -> A @f0.velk:2"}},
             Case{{"class A:\n    field x lib::A\n    field y U64"}, {}},
             Case{{"class A:\n    field x B\n    field y B\nclass B:\n    field z U64"}, {}},
             // Names that are no class of the module add no edge.
             Case{{"class A:\n    field x Other\nclass B:\n    field y Other"}, {}},
             Case{{"class C:\n    field a A\nclass A:\n    field b B\nclass B:\n    field c C"},
                  {"class error: class 'A' can't depend on itself: A -> B -> C -> A @f0.velk:4"}},
             // Every cycle is reported, and the search goes on after each.
             Case{{"class B:\n    field b B\nclass A:\n    field a A\n    field b B"},
                  {"class error: class 'A' can't depend on itself: A -> A @f0.velk:4",
                   "class error: class 'B' can't depend on itself: B -> B @f0.velk:2"}},
         }) {
        EXPECT_EQ(cycles(c.files), c.errors) << c.files[0];
    }
}
