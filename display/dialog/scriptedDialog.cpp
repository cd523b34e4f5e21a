/*
 * Answers each open() from a queue filled beforehand by queueConfirm and queueCancel, in the order
 * queued, and runs an optional check whenever the path is read.
 */
#include "display/dialog/scriptedDialog.h"

#include <utility>

void ScriptedDialog::queueConfirm(std::string path)
{
    answers_.emplace_back(std::move(path));
}

void ScriptedDialog::queueCancel()
{
    answers_.emplace_back(std::nullopt);
}

bool ScriptedDialog::open()
{
    // Counted before the queue is looked at, so an open() with nothing queued still counts.
    ++openCount_;
    if (answers_.empty()) {
        return false;
    }
    std::optional<std::string> answer = std::move(answers_.front());
    answers_.pop_front();
    if (!answer) {
        return false;
    }
    confirmedPath = std::move(*answer);
    return true;
}

std::optional<std::string> ScriptedDialog::fileName() const
{
    if (fileNameCheck_) {
        fileNameCheck_();
    }
    return OpenFileDialog::fileName();
}

void ScriptedDialog::setFileNameCheck(std::function<void()> check)
{
    fileNameCheck_ = std::move(check);
}
