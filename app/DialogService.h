#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <memory>

class QDialog;
class QMessageBox;
class QDialogButtonBox;
class QWidget;

// The one way the program shows message boxes, file and folder dialogs, its own modal dialogs, and
// hands links to the desktop. Every window goes through it so that tests can pre-answer: in scripted
// mode nothing modal is shown; each call takes the next canned answer of its kind (or a safe default
// when none is queued: OK, No, no files, no folder, dialog rejected, the last button of a choice, a link
// opened) and is recorded. Not thread-safe:
// the user-interface thread only.
class CDialogService
{
public:
    // The process's service; real dialogs unless SetScripted(true).
    static CDialogService& Instance();

    // Message box with OK.
    void ShowMessage(QWidget* parent, const QString& text);
    // Question with Yes and No; true on Yes.
    bool AskYesNo(QWidget* parent, const QString& text);
    // Open-file dialog with multiple selection; empty when cancelled.
    QStringList GetOpenFileNames(QWidget* parent, const QString& title, const QString& filter);
    // Message box with buttons of the given texts; the index of the one clicked (the last one when the
    // box is closed otherwise).
    int AskChoice(QWidget* parent, const QString& text, const QStringList& buttons);
    // Folder dialog opening at startFolder (when it exists); empty when cancelled.
    QString GetExistingDirectory(QWidget* parent, const QString& title,
                                 const QString& startFolder = QString());
    // Shows one of the program's own dialogs modally; returns QDialog::DialogCode.
    int Exec(QDialog& dialog);
    // Prints a picture of the widget after the print dialog (or shows a print preview); nothing when
    // the user cancels.
    void PrintWidget(QWidget* widget, bool preview);
    // Hands a link to the desktop's default handler; false when no handler took it.
    bool OpenUrl(const QUrl& url);
    // Opens a local file or folder with the desktop's handler. When none takes it, says so with the
    // full path and offers to copy the path; for a file, also to open its folder instead.
    void OpenLocalPath(QWidget* parent, const QString& path);

    // Test side.
    void SetScripted(bool scripted);
    bool IsScripted() const { return m_scripted; }
    void QueueAnswer(bool yes);                    // for AskYesNo
    void QueueOpenFiles(const QStringList& files); // for GetOpenFileNames
    void QueueFolder(const QString& folder);       // for GetExistingDirectory
    void QueueDialogResult(int result);            // for Exec
    void QueueChoice(int index);                   // for AskChoice
    void QueueUrlResult(bool opened);              // for OpenUrl: false as when no handler is set up
    void ClearRecords();
    void ClearQueues();

    struct Record
    {
        QString kind; // "message", "question", "choice", "openFiles", "folder", "dialog", "url", "print"
        QString text; // the message, question, title, dialog object name or URL
        QStringList details; // a choice's buttons; the folder dialog's start folder
    };
    QList<Record> m_records;

    // Texts of the recorded calls of one kind, in order.
    QStringList Texts(const QString& kind) const;

    // The title of every message box.
    static QString Caption();
    // The box AskChoice shows: the last button closes it.
    static std::unique_ptr<QMessageBox> MakeChoiceBox(QWidget* parent, const QString& text,
                                                      const QStringList& buttons);
    // What OpenLocalPath says, and offers, when nothing opens that path.
    struct CChoice
    {
        QString text;
        QStringList buttons;
    };
    static CChoice NoHandlerChoice(const QString& path);

private:
    bool m_scripted = false;
    std::deque<bool> m_answers;
    std::deque<QStringList> m_openFiles;
    std::deque<QString> m_folders;
    std::deque<int> m_dialogResults;
    std::deque<int> m_choices;
    std::deque<bool> m_urlResults;
};

// The centred OK button of the program's own dialogs (object name "okButton"), accepting the dialog.
QDialogButtonBox* MakeOkButtonBox(QDialog* dialog);
