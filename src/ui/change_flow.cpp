#include "change_flow.h"

#include "qt_text.h"
#include "user_dialogs.h"

bool runChange(UserDialogs &dialogs, QWidget *parent, const std::function<std::string()> &change,
               std::string_view successText) {
    const ExchangeResult<std::string> result = runExchange(parent, change);
    dialogs.inform(parent, qtText(result.value), result.cause);
    return result.value == successText;
}

void refetchList(UserDialogs &dialogs, QWidget *parent, TreeListView &list,
                 const std::function<bool(vexora::ListView &)> &fetch, std::string_view failedText) {
    const ExchangeResult<bool> fetched = fetchIntoList(parent, list, fetch);
    if (!fetched.value)
        dialogs.inform(parent, qtText(failedText), fetched.cause);
}
