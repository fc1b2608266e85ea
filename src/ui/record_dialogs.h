#pragma once
// The two record editor dialogs: the same six fields, one creates a record, one modifies one.
// Both are modeless windows owned by DomainWindow and end after OK or Cancel.

#include <QDialog>

#include <memory>
#include <string>
#include <string_view>

namespace Ui {
class AddRecordDialog;
class ModifyRecordDialog;
} // namespace Ui
class DomainWindow;
class QComboBox;
class QLineEdit;
class PictureButton;

class RecordDialog : public QDialog {
    Q_OBJECT

public:
    struct Fields {
        QLineEdit *host, *value, *mx, *ttl;
        QComboBox *line, *type;
        PictureButton *ok, *cancel;
    };
    struct Entry {
        std::string host, type, line, value, mx, ttl;
    };

    // Escape ends the dialog as Cancel does.
    void reject() override;

protected:
    explicit RecordDialog(DomainWindow &owner);
    // Called by the subclass once its form is set up.
    void attach(const Fields &fields);
    // The operation of OK and its success text; the domain whose list is rebuilt after it.
    virtual std::string submit(const Entry &entry) = 0;
    virtual std::string_view successText() const = 0;
    virtual std::string refreshDomainId() const = 0;

    DomainWindow &m_owner;
    Fields m_fields{};

private:
    void typeChosen(int index);
    void confirm();
};

class AddRecordDialog : public RecordDialog {
    Q_OBJECT

public:
    explicit AddRecordDialog(DomainWindow &owner);
    ~AddRecordDialog() override;

protected:
    std::string submit(const Entry &entry) override;
    std::string_view successText() const override;
    std::string refreshDomainId() const override;

private:
    std::unique_ptr<Ui::AddRecordDialog> m_ui;
};

class ModifyRecordDialog : public RecordDialog {
    Q_OBJECT

public:
    // Prefills the fields from the row of the record list stored as modify_row.
    explicit ModifyRecordDialog(DomainWindow &owner);
    ~ModifyRecordDialog() override;

protected:
    std::string submit(const Entry &entry) override;
    std::string_view successText() const override;
    std::string refreshDomainId() const override;

private:
    std::unique_ptr<Ui::ModifyRecordDialog> m_ui;
};
