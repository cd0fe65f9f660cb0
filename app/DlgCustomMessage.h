#pragma once
#include <QDialog>

class QLabel;

// The notice at the end of a run: the completed text, and the target folder in blue and underlined;
// a click on the folder, or Enter on it, opens it as the grid's links do (CDialogService::OpenLocalPath)
// and leaves the dialog open; OK closes it.
// The caller sets the location, then shows it with CDialogService::Instance().Exec(dialog).
class CDlgCustomMessage : public QDialog
{
    Q_OBJECT
public:
    explicit CDlgCustomMessage(QWidget* parent = nullptr);

    void SetLocation(const QString& folder); // shown as it stands
    void SetMessage(const QString& text);    // replaces the all-repaired text, already translated
    QString Location() const { return m_location; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_location;
    QLabel* m_message = nullptr;      // object name "messageText"
    QLabel* m_locationLink = nullptr; // object name "locationLink"
};
