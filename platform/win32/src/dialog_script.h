// The test hooks of the common dialogs: scripted answers taken in order
// instead of showing anything, and a record of every call (any thread).
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace win32::detail {

// An answer: a path, or nullopt for a cancel.
using DialogAnswer = std::optional<std::wstring>;

template <class Call>
class DialogScript {
public:
    // Replaces what is left of the answers; an empty list ends scripting.
    void SetAnswers(std::vector<DialogAnswer> answers) {
        std::lock_guard lock(mutex_);
        answers_.assign(std::make_move_iterator(answers.begin()),
                        std::make_move_iterator(answers.end()));
    }
    // The next scripted answer; nullopt while nothing is scripted.
    std::optional<DialogAnswer> TakeAnswer() {
        std::lock_guard lock(mutex_);
        if (answers_.empty()) return std::nullopt;
        DialogAnswer answer = std::move(answers_.front());
        answers_.pop_front();
        return answer;
    }
    void Record(Call call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<Call> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::deque<DialogAnswer> answers_;
    std::vector<Call> calls_;
};

}  // namespace win32::detail
