#include "ui/record_dialogs.h"

#include "ui/qt_text.h"
#include "ui/window_style.h"
#include "ui_add_record_dialog.h"
#include "ui_modify_record_dialog.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>

namespace {

// A position, not a text: it must match the order of the items in the type drop-down of both
// forms.
constexpr int mx_type_index = 2;

// The match is exact, case included. With five items, an unknown text is appended and selected at
// index 5.
void selectByText(QComboBox &box, const QString &text) {
    int index = box.findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index == -1) {
        box.addItem(text);
        index = box.count() - 1;
    }
    box.setCurrentIndex(index);
}

std::string selectedText(const QComboBox &box) {
    return box.currentIndex() == -1 ? std::string() : utf8Text(box.itemText(box.currentIndex()));
}

} // namespace

RecordDialog::RecordDialog(QWidget *owner) : QDialog(owner) {
    // The dialog deletes itself on closing, so it must be created with new. The hide in confirm is
    // not a close and leaves it alive.
    setAttribute(Qt::WA_DeleteOnClose);
}

void RecordDialog::attach(const Fields &fields) {
    m_fields = fields;
    applyWindowStyle(*this, true);
    // The star also admits an empty box, and the number of digits has no limit here.
    const QRegularExpression digits(QStringLiteral("[0-9]*"));
    for (QLineEdit *box : {m_fields.mx, m_fields.ttl})
        box->setValidator(new QRegularExpressionValidator(digits, box));
    // activated comes only from the user's choice, so selecting an item in code does not reset the
    // priority.
    connect(m_fields.type, &QComboBox::activated, this, &RecordDialog::typeChosen);
    connect(m_fields.ok, &QAbstractButton::clicked, this, &RecordDialog::confirm);
    connect(m_fields.cancel, &QAbstractButton::clicked, this, &QDialog::reject);
}

RecordEntry RecordDialog::entry() const {
    RecordEntry entry;
    entry.type = selectedText(*m_fields.type);
    entry.line = selectedText(*m_fields.line);
    entry.host = utf8Text(m_fields.host->text());
    entry.value = utf8Text(m_fields.value->text());
    entry.mx = utf8Text(m_fields.mx->text());
    entry.ttl = utf8Text(m_fields.ttl->text());
    return entry;
}

void RecordDialog::keyPressEvent(QKeyEvent *event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, which is masked out; Ctrl+Enter still goes to
    // QDialog.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
        confirm();
    else
        QDialog::keyPressEvent(event);
}

// Overwrites a typed priority, even when the same type is chosen again: index 2 gives 1, other
// indexes give 0.
void RecordDialog::typeChosen(int) {
    m_fields.mx->setText(m_fields.type->currentIndex() == mx_type_index ? QStringLiteral("1") : QStringLiteral("0"));
}

void RecordDialog::confirm() {
    // A second OK or Enter after the hide is dropped, so entered is emitted once per showing.
    if (!isVisible())
        return;
    hide();
    emit entered(entry());
}

AddRecordDialog::AddRecordDialog(QWidget *owner) : RecordDialog(owner), m_ui(std::make_unique<Ui::AddRecordDialog>()) {
    m_ui->setupUi(this);
    // The order is that of Fields. The first four are all QLineEdit pointers, so swapping two
    // would still compile.
    attach({m_ui->编辑框_主机名, m_ui->编辑框_记录值, m_ui->编辑框_MX优先级, m_ui->编辑框_TTL, m_ui->组合框_线路,
            m_ui->组合框_记录类型, m_ui->按钮_确定, m_ui->按钮_取消});
}

AddRecordDialog::~AddRecordDialog() = default;

ModifyRecordDialog::ModifyRecordDialog(const RecordEntry &row, QWidget *owner)
    : RecordDialog(owner), m_ui(std::make_unique<Ui::ModifyRecordDialog>()) {
    m_ui->setupUi(this);
    attach({m_ui->编辑框_主机名, m_ui->编辑框_记录值, m_ui->编辑框_MX优先级, m_ui->编辑框_TTL, m_ui->组合框_线路,
            m_ui->组合框_记录类型, m_ui->按钮_确定, m_ui->按钮_取消});
    m_ui->编辑框_主机名->setText(qtText(row.host));
    selectByText(*m_ui->组合框_线路, qtText(row.line));
    m_ui->编辑框_记录值->setText(qtText(row.value));
    selectByText(*m_ui->组合框_记录类型, qtText(row.type));
    // After the type: the row's priority stands, whatever choosing the type would set.
    m_ui->编辑框_MX优先级->setText(qtText(row.mx));
    m_ui->编辑框_TTL->setText(qtText(row.ttl));
}

ModifyRecordDialog::~ModifyRecordDialog() = default;
