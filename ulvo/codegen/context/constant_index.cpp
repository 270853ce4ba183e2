/*
 * Keeps hash tables beside a module's constant table, one set for each path, and answers lookups
 * by value and by name with the lowest matching entry number. A lookup calls catch_up when the
 * table's length differs from the count taken in, so constants can be appended without telling the
 * index. A name given to an entry already taken in changes no length and has to be reported
 * through named.
 */
#include "ulvo/codegen/context/constant_index.h"

namespace ulvo::codegen {

void ConstantIndex::catch_up(const std::vector<ConstantCollection>& table) {
    if (table.size() < indexed_) {
        paths_.clear();
        // Clearing paths_ destroys the entry last_ points to, so the pointer has to go with it.
        last_ = nullptr;
        indexed_ = 0;
        names_ = 0;
    }
    for (; indexed_ < table.size(); ++indexed_) {
        const ConstantCollection& entry = table[indexed_];
        PathEntries& entries = paths_[entry.path];
        entries.values.emplace(entry.ty.hash(), indexed_);
        for (const auto& name : entry.names) {
            add_name(entries, name, indexed_);
        }
    }
}

void ConstantIndex::add_name(PathEntries& entries, const std::string& name, std::uint64_t id) {
    auto [at, added] = entries.names.emplace(name, id);
    names_ += added ? 1 : 0;
    // Names can arrive out of number order through named: a name held by entry 7 and then given to
    // entry 3 must answer 3.
    if (!added && id < at->second) {
        at->second = id;
    }
}

const ConstantIndex::PathEntries* ConstantIndex::entries_of(const std::string& path) {
    if (last_ != nullptr && last_->first == path) {
        return &last_->second;
    }
    const auto found = paths_.find(path);
    if (found == paths_.end()) {
        return nullptr;
    }
    // Growth of an unordered_map does not move its elements, so this pointer outlives the
    // insertion of other paths.
    last_ = &*found;
    return &found->second;
}

std::optional<std::uint64_t> ConstantIndex::find_value(const std::vector<ConstantCollection>& table,
                                                       const Constant& value,
                                                       const std::string& path) {
    if (indexed_ != table.size()) {
        catch_up(table);
    }
    const PathEntries* entries = entries_of(path);
    if (entries == nullptr) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> first;
    const auto [begin, end] = entries->values.equal_range(value.hash());
    for (auto it = begin; it != end; ++it) {
        // Different values can share a hash and the multimap sets no order by number, so the
        // constants are compared and the smallest number kept.
        if ((!first || it->second < *first) && table[it->second].ty == value) {
            first = it->second;
        }
    }
    return first;
}

std::optional<std::uint64_t> ConstantIndex::find_name(const std::vector<ConstantCollection>& table,
                                                      const std::string& name,
                                                      const std::string& path) {
    if (!has_names(table)) {
        return std::nullopt;
    }
    const PathEntries* entries = entries_of(path);
    if (entries == nullptr) {
        return std::nullopt;
    }
    const auto at = entries->names.find(name);
    if (at == entries->names.end()) {
        return std::nullopt;
    }
    return at->second;
}

void ConstantIndex::named(const std::vector<ConstantCollection>& table, std::uint64_t id,
                          const std::string& name) {
    // An entry not yet taken in brings its names along when it is.
    if (id < indexed_) {
        add_name(paths_[table[id].path], name, id);
    }
}

} // namespace ulvo::codegen
