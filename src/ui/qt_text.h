#pragma once
// The core's texts are UTF-8 std::string; the widgets' are QString.

#include <QString>

#include <string>
#include <string_view>

inline QString qtText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string utf8Text(const QString &text) {
    return text.toStdString();
}
