#pragma once
// How every window flow ends: a change shown by its message, and a list fetched again. Each
// exchange runs on the worker thread of exchange_runner.h.

#include "exchange_runner.h"
#include "tree_list_view.h"

#include <functional>
#include <string>
#include <string_view>

class QWidget;
class UserDialogs;

// Runs the change and shows its message in the information box, with the cause of a failed
// exchange as the box's informative text. True when the message is the operation's success
// text: the only case in which the caller refreshes.
bool runChange(UserDialogs &dialogs, QWidget *parent, const std::function<std::string()> &change,
               std::string_view successText);

// Empties the list (it paints empty while the request runs), runs fetch into rows of no view on
// the worker thread and shows them. What fetch returns comes back with the exchange's cause.
template <class Fetch> auto fetchIntoList(QWidget *parent, TreeListView &list, Fetch &&fetch) {
    list.clear();
    DetachedRows rows;
    auto result = runExchange(parent, [&] { return fetch(rows); });
    list.show(rows);
    return result;
}

// Fetches a list again; when that fails, shows failedText (and the cause, when no reply came).
void refetchList(UserDialogs &dialogs, QWidget *parent, TreeListView &list,
                 const std::function<bool(vexora::ListView &)> &fetch, std::string_view failedText);
