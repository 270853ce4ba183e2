/*
 * Replaces the terminal in shell tests: reads come from a queue filled beforehand, and each
 * request of the shell is written to a journal. The journal is shared between test and editor,
 * because the shell takes ownership of the editor. Reads are taken from the front in order, and an
 * exhausted queue answers end of input, so a script that is too short ends the loop instead of
 * hanging it.
 */
#pragma once

// A line editor that plays a script of reads and records what the shell asked of it.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velklab/src/helper_context.h"
#include "velklab/src/line_editor.h"

namespace velklab::testing {

struct EditorJournal {
    std::deque<ReadResult> reads;
    std::vector<std::string> prompts;
    std::vector<std::string> history;
    // Stays empty if no limit was ever set, which tests use to see that the history was left
    // alone.
    std::optional<std::size_t> limit;
    std::vector<std::string> loaded;
    std::vector<std::string> saved;
    bool fail_save = false;
    /// The helper's completion of "get " at each prompt.
    std::vector<Completion> completions;
    bool helper_cleared = false;
};

class ScriptedEditor final : public LineEditor {
public:
    explicit ScriptedEditor(std::shared_ptr<EditorJournal> j) : j_(std::move(j)) {}

    ReadResult read_line(std::string_view prompt) override {
        j_->prompts.emplace_back(prompt);
        if (helper_) {
            // Asked before the read is answered, with the cursor after the space, so the entry
            // shows the names known at that prompt. The helper is borrowed and must still be alive
            // here.
            j_->completions.push_back(helper_->complete("get ", 4));
        }
        if (j_->reads.empty()) {
            return {ReadResult::Kind::End, {}};
        }
        ReadResult r = j_->reads.front();
        j_->reads.pop_front();
        return r;
    }
    void history_add(std::string_view line) override { j_->history.emplace_back(line); }
    tl::expected<void, std::string> history_load(const std::filesystem::path& f) override {
        j_->loaded.push_back(f.string());
        // Recorded first, then refused like a missing file, so each scripted session starts
        // without a history.
        return tl::unexpected(std::string("No such file or directory"));
    }
    tl::expected<void, std::string> history_save(const std::filesystem::path& f) override {
        if (j_->fail_save) {
            // A refused save leaves no entry, so the saved list holds successful saves only.
            return tl::unexpected(std::string("denied"));
        }
        j_->saved.push_back(f.string());
        return {};
    }
    void history_limit(std::size_t n) override { j_->limit = n; }
    void set_helper(const HelperContext* h) override {
        helper_ = h;
        // Follows the latest call, so it ends true only if the helper was taken away last.
        j_->helper_cleared = h == nullptr;
    }

private:
    std::shared_ptr<EditorJournal> j_;
    const HelperContext* helper_ = nullptr;
};

inline ReadResult line(std::string text) {
    return {ReadResult::Kind::Line, std::move(text)};
}
inline ReadResult interrupted() {
    return {ReadResult::Kind::Interrupted, {}};
}
inline ReadResult end_of_input() {
    return {ReadResult::Kind::End, {}};
}
inline ReadResult read_error(std::string text) {
    return {ReadResult::Kind::Error, std::move(text)};
}

} // namespace velklab::testing
