#ifndef KYDIALOGPROVIDER_H
#define KYDIALOGPROVIDER_H

#include "kylib_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QFileDialog>

#include <memory>

class QWidget;

// The one place where library logic talks to the user: yes/no questions,
// message boxes, file choosers and progress dialogs.
//
// Logic never calls QMessageBox, QFileDialog or QProgressDialog itself; it
// asks the current provider:
//
//     if (KyDialogProvider::current()->askYesNo(parent, "Warning", text)) ...
//
// The default provider shows the real widgets. Tests (and programs without a
// GUI) install their own provider with setCurrent() that answers scripted
// replies; it stays installed until setCurrent() is called again. The
// provider is not owned and must outlive its installation. GUI thread only,
// except Progress::asynchSetValue.
class KYLIB_EXPORT KyDialogProvider
{
public:
    enum MessageKind { Information, Warning, Critical };
    enum FileMode { OpenFile, OpenFiles, SaveFile, ExistingDirectory };
    enum Answer { Yes, No, Cancel };

    // A progress dialog opened by openProgress(); closed when destroyed.
    class KYLIB_EXPORT Progress
    {
    public:
        virtual ~Progress();
        // GUI thread. May deliver pending events (a modal dialog does).
        virtual void setValue(int value) = 0;
        // Any thread: the value is shown within 100 ms by the GUI thread.
        virtual void asynchSetValue(int value) = 0;
        // GUI thread: whether the user pressed the cancel button.
        virtual bool wasCanceled() = 0;
    };

    virtual ~KyDialogProvider();

    // Question with the buttons Yes and No; true for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& title, const QString& text) = 0;

    // Question with the buttons Yes, No and Cancel, no default button. The
    // built-in form shows a QMessageBox; closing it answers Cancel.
    virtual Answer askYesNoCancel(QWidget* parent, const QString& title, const QString& text);

    // Message box with one button to close it.
    virtual void showMessage(MessageKind kind, QWidget* parent, const QString& title, const QString& text) = 0;

    // File or directory chooser. Returns the chosen paths, empty when the user
    // cancelled; at most one path except for OpenFiles. `selectedFilter` may
    // be null. `options` are passed as given (KyFileDialog adds its own).
    virtual QStringList chooseFiles(FileMode mode, QWidget* parent, const QString& caption,
                                    const QString& dir, const QString& filter,
                                    QString* selectedFilter, QFileDialog::Options options) = 0;

    // Window-modal progress dialog with a cancel button, value `minimum`.
    virtual std::unique_ptr<Progress> openProgress(QWidget* parent, const QString& labelText,
                                                   const QString& cancelButtonText,
                                                   int minimum, int maximum) = 0;

    // The installed provider, or the built-in one that shows widgets.
    static KyDialogProvider* current();
    // Installs `provider` (null: back to the built-in one); returns the one
    // installed before.
    static KyDialogProvider* setCurrent(KyDialogProvider* provider);
};

#endif // KYDIALOGPROVIDER_H
