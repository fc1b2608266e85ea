#include "change_flow.h"

#include "qt_text.h"
#include "user_dialogs.h"
#include "wait_cursor.h"

bool runChange(UserDialogs &dialogs, QWidget *parent, const std::function<std::string()> &change,
               std::string_view successText) {
    std::string message;
    {
        WaitCursor wait;
        message = change();
    }
    dialogs.inform(parent, qtText(message));
    return message == successText;
}

void refetchList(UserDialogs &dialogs, QWidget *parent, const std::function<bool()> &fetch,
                 std::string_view failedText) {
    bool fetched = false;
    {
        WaitCursor wait;
        fetched = fetch();
    }
    if (!fetched)
        dialogs.inform(parent, qtText(failedText));
}
