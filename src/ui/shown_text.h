#pragma once

#include <QString>
#include <QStringView>

// What the windows show of a text from the service: the text itself, unless it holds a control
// character or a bidirectional override, which would reorder or hide what is shown around it;
// then those are shown as escapes (\x1b, \u202e) and its backslashes doubled, as vexora-cli
// prints them. The stored text stays what the dialogs, the find rule and copying use.
QString shownText(QStringView text);

// A field a change alters, as the preview and the history show it: "old → new", or the one text
// when it stays; each side shown as above.
QString changedText(QStringView before, QStringView after);
