#pragma once
// How every window flow ends: a change shown by its message, and a list fetched again.

#include <functional>
#include <string>
#include <string_view>

class QWidget;
class UserDialogs;

// Runs the change under the wait cursor and shows its message in the information box. True when
// the message is the operation's success text: the only case in which the caller refreshes.
bool runChange(UserDialogs &dialogs, QWidget *parent, const std::function<std::string()> &change,
               std::string_view successText);

// Fetches a list again under the wait cursor; when that fails, shows failedText.
void refetchList(UserDialogs &dialogs, QWidget *parent, const std::function<bool()> &fetch,
                 std::string_view failedText);
