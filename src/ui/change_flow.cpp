#include "change_flow.h"

#include "api/result_code.h"
#include "qt_text.h"
#include "user_dialogs.h"

ChangeEnd runChange(UserDialogs &dialogs, QWidget *parent, const std::function<std::string()> &change,
                    std::string_view successText) {
    const ExchangeResult<std::string> result = runExchange(parent, change);
    const vexora::ChangeReport report = vexora::report_change(result.value, result.outcome);
    dialogs.inform(parent, qtText(report.message), qtText(report.cause));
    if (report.unknown)
        return ChangeEnd::unknown;
    return result.value == successText ? ChangeEnd::succeeded : ChangeEnd::failed;
}

void refetchList(UserDialogs &dialogs, QWidget *parent, TreeListView &list,
                 const std::function<bool(vexora::RowSink &)> &fetch, std::string_view failedText) {
    const ExchangeResult<bool> fetched = fetchIntoList(parent, list, fetch);
    if (!fetched.value)
        dialogs.inform(parent, qtText(failedText), fetched.cause);
}
