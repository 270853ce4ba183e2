/*
 * Finds classes that reach themselves through their field types, with a depth-first search over
 * class names. A first pass gathers the classes of all files into one table, so a dependency may
 * point to a class in another file. The search then starts from each class not yet marked, sharing
 * its marks and current path across starts, and appends an error for each edge that leads back
 * onto the path.
 */
#include "ulvo/codegen/driver/class_cycles.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

namespace ulvo::codegen {

namespace ast = velk::ast;

namespace {

struct ClassRecord {
    std::vector<std::string> dependencies;
    std::string file_name;
    ast::Location location;
};

using ClassTable = std::map<std::string, ClassRecord>;
// 1 while on the search path, 2 when done.
using Marks = std::map<std::string, int>;

void collect_classes(const ast::StmtList& body, const std::string& file, ClassTable& table) {
    for (const auto& s : body) {
        if (const auto* group = s.node.get<ast::StmtKind::SyntaxGroup>()) {
            collect_classes(group->statements, file, table);
        } else if (const auto* def = s.node.get<ast::StmtKind::ClassDef>()) {
            std::vector<std::string> deps;
            for (const auto& member : def->body) {
                if (const auto* field = member.node.get<ast::StmtKind::Field>()) {
                    class_deps(field->field_type, deps);
                }
            }
            // A class used by several fields counts once, so it can't report the same cycle twice.
            // The sorted order also keeps the order of errors independent of field order.
            std::sort(deps.begin(), deps.end());
            deps.erase(std::unique(deps.begin(), deps.end()), deps.end());
            // Of two classes with the same name, the later one replaces the earlier.
            table.insert_or_assign(def->name, ClassRecord{std::move(deps), file, s.location});
        }
    }
}

// `name` must be a key of `table`, or `at` throws; both callers look it up first.
void visit_class(const std::string& name, const ClassTable& table, Marks& marks,
                 std::vector<std::string>& path, LocatedErrors& errors) {
    marks[name] = 1;
    path.push_back(name);
    for (const auto& dep : table.at(name).dependencies) {
        auto record = table.find(dep);
        // Names that are not classes of these files end the search here.
        if (record == table.end()) {
            continue;
        }
        auto mark = marks.find(dep);
        if (mark != marks.end() && mark->second == 2) {
            continue;
        }
        if (mark != marks.end() && mark->second == 1) {
            // The path may lead into the cycle from outside, and that part is cut off: with path
            // A, B, C and C depending on B, the text is "B -> C -> B".
            auto first = std::find(path.begin(), path.end(), dep);
            std::vector<std::string> cycle(first, path.end());
            cycle.push_back(dep);
            errors.push_back(
                UlvoError::ClassError(fmt::format("class '{}' can't depend on itself: {}", dep,
                                                  fmt::join(cycle, " -> ")))
                    .locate(record->second.location)
                    .set_filename(record->second.file_name));
            continue;
        }
        visit_class(dep, table, marks, path, errors);
    }
    path.pop_back();
    marks[name] = 2;
}

} // namespace

void class_deps(const ast::VarType& ty, std::vector<std::string>& out) {
    using V = ast::VarType;
    if (const auto* map = ty.get<V::Map>()) {
        class_deps(*map->value_type, out);
        class_deps(*map->index_type, out);
    } else if (const auto* array = ty.get<V::Array>()) {
        class_deps(*array->element, out);
    } else if (const auto* atomic = ty.get<V::Atomic>()) {
        // A scoped name is left out, as the table holds only bare names.
        if (!atomic->id.scope.value) {
            out.push_back(atomic->id.name);
        }
    }
}

void check_class_cycles(const std::vector<ast::VelkFile>& files, LocatedErrors& errors) {
    ClassTable table;
    for (const auto& file : files) {
        collect_classes(file.body, file.file_name, table);
    }
    Marks marks;
    std::vector<std::string> path;
    // The table's keys are already in ascending order.
    for (const auto& [name, record] : table) {
        if (!marks.contains(name)) {
            visit_class(name, table, marks, path, errors);
        }
    }
}

} // namespace ulvo::codegen
