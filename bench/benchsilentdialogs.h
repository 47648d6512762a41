#ifndef BENCHSILENTDIALOGS_H
#define BENCHSILENTDIALOGS_H

// Dialogs that answer nothing and show nothing, so that exports and imports
// run without a window while a benchmark times them.

#include "kydialogprovider.h"

class BenchSilentDialogs : public KyDialogProvider
{
public:
    class Silent : public Progress
    {
    public:
        void setValue(int) override {}
        void asynchSetValue(int) override {}
        bool wasCanceled() override { return false; }
    };
    bool askYesNo(QWidget*, const QString&, const QString&) override { return false; }
    void showMessage(MessageKind, QWidget*, const QString&, const QString&) override {}
    QStringList chooseFiles(FileMode, QWidget*, const QString&, const QString&, const QString&, QString*,
                            QFileDialog::Options) override
    {
        return {};
    }
    std::unique_ptr<Progress> openProgress(QWidget*, const QString&, const QString&, int, int) override
    {
        return std::unique_ptr<Progress>(new Silent);
    }
};

#endif // BENCHSILENTDIALOGS_H
