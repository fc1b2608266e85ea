/*
 * Turns the result of one exchange into a ChangeEnd and shows its message, then lets that end
 * steer what follows. The end that runChange returns is what refetchList and rejectionAfter take
 * as their last word on how to treat a failed or refused refetch.
 */
#include "ui/change_flow.h"

#include "api/message_texts.h"
#include "api/result_code.h"
#include "ui/qt_text.h"
#include "ui/user_dialogs.h"

ChangeEnd runChange(UserDialogs &dialogs, QWidget *parent, const std::function<std::string()> &change,
                    std::string_view successText) {
    const ExchangeResult<std::string> result = runExchange(parent, change);
    const vexora::ChangeReport report = vexora::report_change(result.value, result.outcome);
    dialogs.inform(parent, qtText(report.message), qtText(report.cause));
    // Tested before the texts are compared, so an unknown outcome is reported as such whatever
    // result.value holds.
    if (report.unknown)
        return ChangeEnd::unknown;
    if (result.value == successText)
        return ChangeEnd::succeeded;
    return result.value == vexora::texts::record_conflict || result.value == vexora::texts::domain_exists
               ? ChangeEnd::exists
               : ChangeEnd::failed;
}

void refetchList(UserDialogs &dialogs, QWidget *parent, TreeListView &list,
                 const std::function<bool(vexora::RowSink &)> &fetch, std::string_view failedText, ChangeEnd after) {
    // The rows are already on show when the box below opens.
    const ExchangeResult<bool> fetched = fetchIntoList(parent, list, fetch);
    if (!fetched.value && after != ChangeEnd::unknown)
        dialogs.inform(parent, qtText(failedText), fetched.cause);
}

vexora::OnRejection rejectionAfter(ChangeEnd after) {
    return after == ChangeEnd::unknown ? vexora::OnRejection::keep_credentials : vexora::OnRejection::clear_credentials;
}
