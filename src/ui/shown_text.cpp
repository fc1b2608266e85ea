#include "ui/shown_text.h"

#include "text/screen_controls.h"

#include <algorithm>

QString shownText(QStringView text) {
    // A text with backslashes but no controls returns here, so its backslashes stay single.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return vexora::is_screen_control(c.unicode()); }))
        return text.toString();
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // Doubled so that a literal \x1b shows as \\x1b and differs from an escaped control.
        if (code == u'\\')
            out += QStringLiteral("\\\\");
        else if (code < 0x20 || code == 0x7F)
            out += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        else if (vexora::is_screen_control(code))
            out += QStringLiteral("\\u%1").arg(code, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString changedText(QStringView before, QStringView after) {
    if (before == after)
        return shownText(before);
    return shownText(before) + QStringLiteral(" → ") + shownText(after);
}
