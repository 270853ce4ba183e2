#pragma once

// The lookups of a module's constant table by value and by name within one path, each to the
// first entry that matches, as a scan of the table from its start finds it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ulvo/types/constant.h"

namespace ulvo::codegen {

class ConstantIndex {
public:
    ConstantIndex() = default;
    // A copy looks its paths up afresh.
    ConstantIndex(const ConstantIndex& other)
        : paths_(other.paths_), indexed_(other.indexed_), names_(other.names_) {}
    ConstantIndex& operator=(const ConstantIndex& other) {
        paths_ = other.paths_;
        indexed_ = other.indexed_;
        names_ = other.names_;
        last_ = nullptr;
        return *this;
    }
    ConstantIndex(ConstantIndex&&) noexcept = default;
    ConstantIndex& operator=(ConstantIndex&&) noexcept = default;

    // The first entry of `table` that holds `value` under `path`.
    std::optional<std::uint64_t> find_value(const std::vector<ConstantCollection>& table,
                                            const Constant& value, const std::string& path);
    // Whether any entry of `table` has a name, under any path.
    bool has_names(const std::vector<ConstantCollection>& table) {
        if (indexed_ != table.size()) {
            catch_up(table);
        }
        return names_ != 0;
    }
    // The first entry of `table` that has `name` among its names under `path`.
    std::optional<std::uint64_t> find_name(const std::vector<ConstantCollection>& table,
                                           const std::string& name, const std::string& path);
    // Takes in that entry `id` of `table` has got `name` as its last name.
    void named(const std::vector<ConstantCollection>& table, std::uint64_t id,
               const std::string& name);

private:
    struct PathEntries {
        std::unordered_multimap<std::size_t, std::uint64_t> values;
        std::unordered_map<std::string, std::uint64_t> names;
    };
    // Takes in the entries appended to `table` since the last lookup; a table that has shrunk
    // is taken in anew.
    void catch_up(const std::vector<ConstantCollection>& table);
    void add_name(PathEntries& entries, const std::string& name, std::uint64_t id);
    // The entries of the path, null for a path without any; the path last found is kept, as
    // the lookups of one body nearly all name the module's own.
    const PathEntries* entries_of(const std::string& path);

    std::unordered_map<std::string, PathEntries> paths_;
    std::size_t indexed_ = 0;
    // The names taken in, under every path: most modules name no constant, and a name read
    // then asks for none.
    std::size_t names_ = 0;
    // The entry of paths_ last found; its key is the path it was found by.
    const std::pair<const std::string, PathEntries>* last_ = nullptr;
};

} // namespace ulvo::codegen
