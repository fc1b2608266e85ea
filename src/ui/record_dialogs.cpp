#include "record_dialogs.h"

#include "api/client_state.h"
#include "api/message_texts.h"
#include "api/record_operations.h"
#include "change_flow.h"
#include "domain_window.h"
#include "qt_text.h"
#include "tree_list_view.h"
#include "ui_add_record_dialog.h"
#include "ui_modify_record_dialog.h"
#include "user_dialogs.h"
#include "window_style.h"

#include <QRegularExpressionValidator>

using vexora::client_state;

namespace {

constexpr int mx_type_index = 2;

void selectByText(QComboBox &box, const QString &text) {
    box.setCurrentIndex(box.findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

std::string selectedText(const QComboBox &box) {
    return box.currentIndex() == -1 ? std::string() : utf8Text(box.itemText(box.currentIndex()));
}

} // namespace

RecordDialog::RecordDialog(DomainWindow &owner) : QDialog(&owner), m_owner(owner) {
    setAttribute(Qt::WA_DeleteOnClose);
}

void RecordDialog::attach(const Fields &fields) {
    m_fields = fields;
    applyWindowStyle(*this);
    const QRegularExpression digits(QStringLiteral("[0-9]*"));
    for (QLineEdit *box : {m_fields.mx, m_fields.ttl})
        box->setValidator(new QRegularExpressionValidator(digits, box));
    connect(m_fields.type, &QComboBox::activated, this, &RecordDialog::typeChosen);
    connect(m_fields.ok, &QAbstractButton::clicked, this, &RecordDialog::confirm);
    connect(m_fields.cancel, &QAbstractButton::clicked, this, &QWidget::close);
}

void RecordDialog::reject() {
    hide();
    deleteLater();
}

void RecordDialog::typeChosen(int) {
    m_fields.mx->setText(m_fields.type->currentIndex() == mx_type_index ? QStringLiteral("1") : QStringLiteral("0"));
}

void RecordDialog::confirm() {
    hide();
    Entry entry;
    entry.type = selectedText(*m_fields.type);
    entry.line = selectedText(*m_fields.line);
    entry.host = utf8Text(m_fields.host->text());
    entry.value = utf8Text(m_fields.value->text());
    entry.mx = utf8Text(m_fields.mx->text());
    entry.ttl = utf8Text(m_fields.ttl->text());
    if (runChange(
            m_owner.dialogs(), &m_owner, [&] { return submit(entry); }, successText()))
        m_owner.refreshRecords(refreshDomainId());
    deleteLater();
}

AddRecordDialog::AddRecordDialog(DomainWindow &owner)
    : RecordDialog(owner), m_ui(std::make_unique<Ui::AddRecordDialog>()) {
    m_ui->setupUi(this);
    attach({m_ui->编辑框_主机名, m_ui->编辑框_记录值, m_ui->编辑框_MX优先级, m_ui->编辑框_TTL, m_ui->组合框_线路,
            m_ui->组合框_记录类型, m_ui->按钮_确定, m_ui->按钮_取消});
}

AddRecordDialog::~AddRecordDialog() = default;

std::string AddRecordDialog::submit(const Entry &e) {
    return vexora::create_record(client_state().add_domain_id, e.host, e.type, e.line, e.value, e.mx, e.ttl);
}

std::string_view AddRecordDialog::successText() const {
    return vexora::texts::record_added;
}

std::string AddRecordDialog::refreshDomainId() const {
    return client_state().add_domain_id;
}

ModifyRecordDialog::ModifyRecordDialog(DomainWindow &owner)
    : RecordDialog(owner), m_ui(std::make_unique<Ui::ModifyRecordDialog>()) {
    m_ui->setupUi(this);
    attach({m_ui->编辑框_主机名, m_ui->编辑框_记录值, m_ui->编辑框_MX优先级, m_ui->编辑框_TTL, m_ui->组合框_线路,
            m_ui->组合框_记录类型, m_ui->按钮_确定, m_ui->按钮_取消});
    const TreeListView &list = owner.recordList();
    const int row = client_state().modify_row;
    m_ui->编辑框_主机名->setText(list.cell(row, 2));
    selectByText(*m_ui->组合框_线路, list.cell(row, 1));
    m_ui->编辑框_记录值->setText(list.cell(row, 3));
    selectByText(*m_ui->组合框_记录类型, list.cell(row, 4));
    // After the type: the row's priority stands, whatever choosing the type would set.
    m_ui->编辑框_MX优先级->setText(list.cell(row, 5));
    m_ui->编辑框_TTL->setText(list.cell(row, 6));
}

ModifyRecordDialog::~ModifyRecordDialog() = default;

std::string ModifyRecordDialog::submit(const Entry &e) {
    const vexora::ClientState &state = client_state();
    return vexora::modify_record(state.modify_domain_id, state.modify_record_id, e.host, e.type, e.line, e.value, e.mx,
                                 e.ttl);
}

std::string_view ModifyRecordDialog::successText() const {
    return vexora::texts::record_modified;
}

std::string ModifyRecordDialog::refreshDomainId() const {
    return client_state().modify_domain_id;
}
