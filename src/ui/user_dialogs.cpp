#include "ui/user_dialogs.h"

#include "api/message_texts.h"
#include "ui/qt_text.h"
#include "ui/window_style.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>

#ifdef _WIN32
// shellapi.h needs the types of windows.h: kept apart so that include sorting cannot swap them.
#include <windows.h>

#include <shellapi.h>
#else
#include <QDesktopServices>
#endif

namespace {

// The button words are set here, not by a translation: an install may lack Qt's Chinese one.
const QString &buttonText(QMessageBox::StandardButton button) {
    static const QString yes = QStringLiteral("是"), no = QStringLiteral("否"), ok = QStringLiteral("确定");
    return button == QMessageBox::Yes ? yes : button == QMessageBox::No ? no : ok;
}

// A line of a box's text wraps only when it is wider than this, or than the screen leaves it beside
// the icon, the margins and the frame.
constexpr int box_line_width = 480;
constexpr int box_beside_lines = 160;
// A window manager's title bar and borders above and below a box.
constexpr int box_frame_height = 40;

bool isPathSeparator(QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// A line too wide for the box that names a path breaks after its separators, each part as wide as
// fits: the label's own wrapping breaks between any two characters of Chinese text, and so inside
// a folder's or a file's name. A line without a separator is left to that wrapping.
QString breakAtSeparators(const QString &text, const QFontMetrics &metrics, int width) {
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (metrics.horizontalAdvance(line) <= width || std::none_of(line.begin(), line.end(), isPathSeparator)) {
            lines << line;
            continue;
        }
        QString kept;
        qsizetype partStart = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (!isPathSeparator(line[i]) && i + 1 < line.size())
                continue;
            const QString part = line.mid(partStart, i + 1 - partStart);
            partStart = i + 1;
            if (!kept.isEmpty() && metrics.horizontalAdvance(kept + part) > width) {
                lines << kept;
                kept.clear();
            }
            kept += part;
        }
        lines << kept;
    }
    return lines.join(QLatin1Char('\n'));
}

// The file dialog's sizes, folders and times in Chinese, as its other words are: Qt's file model
// writes sizes and times in the system's locale and a folder's type as its own English word.
class ChineseFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (!files || role != Qt::DisplayRole)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        switch (index.column()) {
        case size_column:
            if (!files->isDir(source))
                return chinese.formattedDataSize(files->size(source));
            break;
        case type_column:
            if (files->isDir(source))
                return QStringLiteral("文件夹");
            break;
        case modified_column:
            return chinese.toString(files->lastModified(source), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    // QFileSystemModel's columns: name, size, type, time modified.
    static constexpr int size_column = 1, type_column = 2, modified_column = 3;
};

// A box taller than the screen leaves it (a summary of many lines on a small screen, at a large
// scale factor) shows its text in a scroll area as high as fits, so its buttons stay on the screen.
void scrollTallText(QMessageBox &box) {
    const int room = box.screen()->availableGeometry().height() - box_frame_height;
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    const int index = grid && label ? grid->indexOf(label) : -1;
    if (box.sizeHint().height() <= room || index < 0)
        return;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    grid->removeWidget(label);
    auto *area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setWidget(label);
    area->setMinimumWidth(label->minimumWidth() + area->verticalScrollBar()->sizeHint().width());
    // What the box holds besides the text: its margins, the spacing and the button row.
    const QMargins margins = grid->contentsMargins();
    int others = margins.top() + margins.bottom() + 2 * grid->verticalSpacing();
    if (const auto *buttonRow = box.findChild<QDialogButtonBox *>())
        others += buttonRow->sizeHint().height();
    area->setFixedHeight(std::max(label->fontMetrics().height(), room - others));
    grid->addWidget(area, row, column, rows, columns);
}

int showBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
            QMessageBox::StandardButtons buttons, const QString &informative = {}) {
    QMessageBox box(icon, title, QString(), buttons, parent);
    applyBoxStyle(box);
    box.setTextFormat(Qt::PlainText);
    const int lineWidth = std::min(box_line_width, box.screen()->availableGeometry().width() - box_beside_lines);
    box.setText(breakAtSeparators(text, box.fontMetrics(), lineWidth));
    box.setInformativeText(breakAtSeparators(informative, box.fontMetrics(), lineWidth));
    // The informative label does not follow the box's format, and links would open in the browser.
    for (QLabel *label : box.findChildren<QLabel *>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
        // Chinese text wraps between any two characters: without this the informative text wraps
        // at the width of the main text, however short.
        int widest = 0;
        for (const QString &line : label->text().split(QLatin1Char('\n')))
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
        label->setMinimumWidth(std::min(widest, lineWidth));
    }
    // The box sizes itself to its contents' least width: the button row, which spans it, takes the
    // title's.
    const QMargins margins = box.layout()->contentsMargins();
    if (auto *row = box.findChild<QDialogButtonBox *>())
        row->setMinimumWidth(boxTitleWidth(box) - margins.left() - margins.right());
    for (const QMessageBox::StandardButton button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok})
        if (QAbstractButton *shown = box.button(button))
            shown->setText(buttonText(button));
    // Every question removes something: an Enter pressed without reading keeps it.
    if (buttons & QMessageBox::No)
        box.setDefaultButton(QMessageBox::No);
    box.setAccessibleName(title);
    box.setAccessibleDescription(text);
    scrollTallText(box);
    return box.exec();
}

} // namespace

void showStartFailure(const QString &text) {
    showBox(nullptr, QMessageBox::Critical, QStringLiteral("Vexora 客户端"), text, QMessageBox::Ok);
}

void SystemDialogs::inform(QWidget *parent, const QString &text, const QString &informative) {
    showBox(parent, QMessageBox::Information, QStringLiteral("信息"), text, QMessageBox::Ok, informative);
}

bool SystemDialogs::ask(QWidget *parent, const QString &text) {
    return showBox(parent, QMessageBox::NoIcon, QStringLiteral("询问"), text, QMessageBox::Yes | QMessageBox::No) !=
           QMessageBox::No;
}

void SystemDialogs::reportLoginFailure(QWidget *parent, const QString &informative) {
    showBox(parent, QMessageBox::NoIcon, QString(), qtText(vexora::texts::login_failed), QMessageBox::Ok, informative);
}

std::optional<QString> SystemDialogs::askDomainName(QWidget *parent) {
    QInputDialog input(parent);
    applyBoxStyle(input);
    input.setWindowTitle(QStringLiteral("添加域名"));
    input.setLabelText(QStringLiteral("提示信息"));
    input.setInputMode(QInputDialog::TextInput);
    input.setTextEchoMode(QLineEdit::Normal);
    input.setOkButtonText(QStringLiteral("确定"));
    input.setCancelButtonText(QStringLiteral("取消"));
    for (QLabel *label : input.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    if (input.exec() != QDialog::Accepted)
        return std::nullopt;
    return input.textValue();
}

bool isWebAddress(const QString &address) {
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
           !url.host().isEmpty();
}

void SystemDialogs::openSignupPage(QWidget *parent, const QString &address) {
    // The shell opens whatever it is given, programs included: only a web page is handed over.
    if (!isWebAddress(address))
        return;
#ifdef _WIN32
    // The window is shown by the browser itself; the show command stays SW_HIDE.
    const QByteArray file = address.toLocal8Bit();
    ShellExecuteA(parent ? reinterpret_cast<HWND>(parent->window()->winId()) : nullptr, "open", file.constData(), "",
                  "", SW_HIDE);
#else
    (void)parent;
    QDesktopServices::openUrl(QUrl(address));
#endif
}

std::optional<QString> SystemDialogs::chooseFile(QWidget *parent, FileUse use, const QString &title,
                                                 const QString &suggestedName) {
    QFileDialog dialog(parent, title);
    dialog.setProxyModel(new ChineseFileColumns(&dialog));
    dialog.setNameFilters({QStringLiteral("区域文件 (*.zone *.txt *.db)"), QStringLiteral("所有文件 (*)")});
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("查找范围"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("文件名"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("文件类型"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    if (use == FileUse::save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("zone"));
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("保存"));
        dialog.selectFile(suggestedName);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("打开"));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}
