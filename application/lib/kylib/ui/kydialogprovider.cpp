/*
 * Answers the library's questions with real Qt widgets unless another provider is installed.
 * Callers fetch the provider through current(), which falls back to one shared widget provider
 * while s_installed is null. openProgress() hands out a wrapper that owns its dialog, so the
 * caller closes the dialog by dropping the wrapper.
 */
#include "kydialogprovider.h"

#include "kyprogressdialog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QMessageBox>

namespace {

// Owns the dialog together with the dialog's Qt parent, whichever goes first. When the parent
// deletes it, m_dialog turns null, so the GUI thread methods and the destructor do no harm
// afterwards.
class WidgetProgress : public KyDialogProvider::Progress
{
public:
    explicit WidgetProgress(KyProgressDialog* dialog) : m_dialog(dialog), m_raw(dialog) {}
    ~WidgetProgress() override { delete m_dialog.data(); }

    void setValue(int value) override
    {
        if (m_dialog)
            m_dialog->setValue(value);
    }
    void asynchSetValue(int value) override
    {
        // Called from worker threads, where QPointer must not be read; the
        // dialog lives as long as this object (unless its parent is deleted
        // first, which callers must not do while a worker reports).
        m_raw->asynchSetProgressValue(value);
    }
    bool wasCanceled() override
    {
        // Let the click on the cancel button (and repaints) through.
        QCoreApplication::processEvents();
        // Tested after processEvents(), since a delivered event may have deleted the dialog. A
        // dialog that is gone counts as cancelled, so a loop polling this stops.
        return !m_dialog || m_dialog->wasCanceled();
    }

private:
    QPointer<KyProgressDialog> m_dialog;
    // The same dialog as a plain pointer for worker threads; unlike m_dialog it does not turn null
    // when the dialog is deleted.
    KyProgressDialog* const m_raw;
};

// Shows the real widgets.
class WidgetDialogProvider : public KyDialogProvider
{
public:
    bool askYesNo(QWidget* parent, const QString& title, const QString& text) override
    {
        // Any result other than Yes, such as closing the box, gives false.
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::NoButton)
            == QMessageBox::Yes;
    }

    void showMessage(MessageKind kind, QWidget* parent, const QString& title, const QString& text) override
    {
        switch (kind) {
        case Information:
            QMessageBox::information(parent, title, text);
            break;
        case Warning:
            QMessageBox::warning(parent, title, text);
            break;
        case Critical:
            QMessageBox::critical(parent, title, text);
            break;
        }
    }

    QStringList chooseFiles(FileMode mode, QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter, QString* selectedFilter,
                            QFileDialog::Options options) override
    {
        QString one;
        switch (mode) {
        case OpenFiles:
            // The only mode that can return several paths, so it bypasses the single-path handling
            // below.
            return QFileDialog::getOpenFileNames(parent, caption, dir, filter, selectedFilter, options);
        case OpenFile:
            one = QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter, options);
            break;
        case SaveFile:
            one = QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter, options);
            break;
        case ExistingDirectory:
            // A directory chooser has no name filters: filter and selectedFilter go unused here.
            one = QFileDialog::getExistingDirectory(parent, caption, dir, options);
            break;
        }
        // Qt reports a cancelled chooser as an empty string; it becomes an empty list, not a list
        // holding one empty path.
        return one.isEmpty() ? QStringList() : QStringList(one);
    }

    std::unique_ptr<Progress> openProgress(QWidget* parent, const QString& labelText,
                                           const QString& cancelButtonText, int minimum,
                                           int maximum) override
    {
        auto* dialog = new KyProgressDialog(labelText, cancelButtonText, minimum, maximum, parent);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setValue(minimum);
        return std::unique_ptr<Progress>(new WidgetProgress(dialog));
    }
};

// Null stands for the built-in provider. Not owned.
KyDialogProvider* s_installed = nullptr;

KyDialogProvider* builtIn()
{
    static WidgetDialogProvider s_widgets;
    return &s_widgets;
}

} // namespace

KyDialogProvider::Progress::~Progress() = default;

KyDialogProvider::~KyDialogProvider() = default;

// Not pure, so a provider that does not override it still shows this real message box.
KyDialogProvider::Answer KyDialogProvider::askYesNoCancel(QWidget* parent, const QString& title, const QString& text)
{
    switch (QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                  QMessageBox::NoButton)) {
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    default:
        return Cancel;
    }
}

KyDialogProvider* KyDialogProvider::current()
{
    return s_installed ? s_installed : builtIn();
}

KyDialogProvider* KyDialogProvider::setCurrent(KyDialogProvider* provider)
{
    KyDialogProvider* previous = current();
    // The built-in provider is stored as null. Restoring works with the returned pointer:
    // setCurrent(p) returns the built-in one at first, and passing that back clears s_installed.
    s_installed = (provider == builtIn()) ? nullptr : provider;
    return previous;
}
