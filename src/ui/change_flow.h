#pragma once
// How every window flow ends: a change shown by its message, and a list fetched again. Each
// exchange runs on the worker thread of exchange_runner.h.

#include "ui/exchange_runner.h"
#include "ui/tree_list_view.h"

#include <functional>
#include <string>
#include <string_view>

class QWidget;
class UserDialogs;

// How a change ended: its message was the operation's success text; it was refused or never left
// the machine; it was refused because the service holds the record or domain already; or its
// request went out and no reply came, so that it may have been carried out.
enum class ChangeEnd { succeeded, failed, exists, unknown };

// After a success, after a refusal saying the service holds it already (an unknown end before may
// have made it, and the list must not lack it), and after an unknown end (to show what the service
// holds now), the list is fetched again.
inline bool listChanged(ChangeEnd end) {
    return end != ChangeEnd::failed;
}

// A record dialog closes after a success and after an unknown end (sent again, the change could be
// made twice); after a refusal it is offered again.
inline bool dialogDone(ChangeEnd end) {
    return end == ChangeEnd::succeeded || end == ChangeEnd::unknown;
}

// Runs the change and shows its message in the information box, with the cause of a failed
// exchange as the box's informative text; an unknown end shows "结果未知" and that the request
// went out.
ChangeEnd runChange(UserDialogs &dialogs, QWidget *parent, const std::function<std::string()> &change,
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

// Fetches a list again; when that fails, shows failedText (and the cause, when no reply came). After
// an unknown end, whose box the user has just seen, a failure shows nothing more.
void refetchList(UserDialogs &dialogs, QWidget *parent, TreeListView &list,
                 const std::function<bool(vexora::RowSink &)> &fetch, std::string_view failedText,
                 ChangeEnd after = ChangeEnd::succeeded);

// How a list fetched again after a change treats a refusal: after an unknown end it keeps the
// credentials, since the refusal may be the service's answer to a connection it saw break.
vexora::OnRejection rejectionAfter(ChangeEnd after);
