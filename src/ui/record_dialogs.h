#pragma once
// The two record editor dialogs: the same six fields, one for a new record, one prefilled from a
// row. A dialog only collects: OK hides it and hands the entry out; its owner runs the change and
// then ends the dialog, or shows it again with the fields as typed. Every ending (OK after a
// success, Cancel, Escape, the close control) goes through QDialog::done and destroys the dialog.

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class AddRecordDialog;
class ModifyRecordDialog;
} // namespace Ui
class QComboBox;
class QLineEdit;
class PictureButton;

// The six fields as the request carries them.
struct RecordEntry {
    std::string host, type, line, value, mx, ttl;
};

class RecordDialog : public QDialog {
    Q_OBJECT

public:
    struct Fields {
        QLineEdit *host, *value, *mx, *ttl;
        QComboBox *line, *type;
        PictureButton *ok, *cancel;
    };

    // The fields as they stand; a drop-down with no item selected gives the empty text.
    RecordEntry entry() const;

signals:
    // OK: the dialog is hidden and waits for its owner's verdict.
    void entered(const RecordEntry &entry);

protected:
    explicit RecordDialog(QWidget *owner);
    // Called by the subclass once its form is set up.
    void attach(const Fields &fields);
    // Enter is OK; Escape stays Cancel.
    void keyPressEvent(QKeyEvent *event) override;

    Fields m_fields{};

private:
    void typeChosen(int index);
    void confirm();
};

class AddRecordDialog : public RecordDialog {
    Q_OBJECT

public:
    explicit AddRecordDialog(QWidget *owner);
    ~AddRecordDialog() override;

private:
    std::unique_ptr<Ui::AddRecordDialog> m_ui;
};

class ModifyRecordDialog : public RecordDialog {
    Q_OBJECT

public:
    // Prefilled with the row's fields; a line or type that is not an item of the drop-down becomes
    // an extra item of this dialog, so that OK without a change sends back what was stored.
    ModifyRecordDialog(const RecordEntry &row, QWidget *owner);
    ~ModifyRecordDialog() override;

private:
    std::unique_ptr<Ui::ModifyRecordDialog> m_ui;
};
