/*
 * Records requests, memory calls and restored states in a Journal and replies with what a test has
 * put there. The test, the request object and its clones share one journal, so a test scripts it
 * before a call and reads it afterwards. Request answers are used up from the front, one per call,
 * while the snapshot and restore results stay the same until the test changes them.
 */
#pragma once

// A recording request object with scripted answers, standing in for an engine.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ulvo/protocol/lab_request.h"

namespace velklab::testing {

// Equality covers all four members, so an extra or missing header fails a comparison too.
struct Sent {
    std::string path;
    ulvo::protocol::HttpMethod method;
    std::string body;
    ulvo::protocol::Headers headers;
    bool operator==(const Sent&) const = default;
};

struct Journal {
    std::vector<Sent> sent;
    std::deque<tl::expected<std::string, ulvo::protocol::RequestError>> answers;
    std::vector<std::string> memory_calls;
    // Empty unless a test sets it, which makes snapshot_state report that there is no state.
    std::optional<std::vector<std::uint8_t>> snapshot;
    tl::expected<bool, std::string> restore_result = true;
    std::vector<std::vector<std::uint8_t>> restored;
};

class FakeRequest final : public ulvo::protocol::LabRequest {
public:
    explicit FakeRequest(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}

    tl::expected<std::string, ulvo::protocol::RequestError>
    make_request(std::string_view path, ulvo::protocol::HttpMethod method, std::string_view body,
                 const ulvo::protocol::Headers& headers) override {
        // Recorded before an answer is looked for, so a request without a scripted answer still
        // shows up.
        journal_->sent.push_back({std::string(path), method, std::string(body), headers});
        if (journal_->answers.empty()) {
            return tl::unexpected(ulvo::protocol::RequestError{"no scripted answer"});
        }
        auto answer = std::move(journal_->answers.front());
        journal_->answers.pop_front();
        return answer;
    }
    std::optional<std::vector<std::uint8_t>> snapshot_state(std::string_view env) override {
        journal_->memory_calls.push_back("snapshot " + std::string(env));
        return journal_->snapshot;
    }
    tl::expected<bool, std::string> restore_state(std::string_view,
                                                  std::span<const std::uint8_t> s) override {
        // Copied, because the span does not own its bytes.
        journal_->restored.emplace_back(s.begin(), s.end());
        return journal_->restore_result;
    }
    void set_memory(std::string_view env, std::string_view key, std::string_view value) override {
        journal_->memory_calls.push_back("set " + std::string(env) + " " + std::string(key) + "=" +
                                         std::string(value));
    }
    void remove_memory(std::string_view env, std::string_view key) override {
        journal_->memory_calls.push_back("remove " + std::string(env) + " " + std::string(key));
    }
    std::unique_ptr<LabRequest> box_clone() const override {
        // The clone writes to the same journal, so its calls are seen as well.
        return std::make_unique<FakeRequest>(journal_);
    }

private:
    std::shared_ptr<Journal> journal_;
};

} // namespace velklab::testing
