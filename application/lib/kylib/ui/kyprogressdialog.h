#ifndef KYPROGRESSDIALOG_H
#define KYPROGRESSDIALOG_H

#include "kylib_global.h"

#include <QtWidgets/QProgressDialog>

#include <atomic>

class QTimer;

// Progress dialog that worker threads can feed.
//
// asynchSetProgressValue() only stores the value and may be called from any
// thread at any rate; a 100 ms timer in the GUI thread passes it to the dialog
// when it changed, so the dialog repaints at most ten times a second. Use
// either this or QProgressDialog::setValue() from the GUI thread, not both.
class KYLIB_EXPORT KyProgressDialog : public QProgressDialog
{
    Q_OBJECT
public:
    KyProgressDialog(const QString& labelText, const QString& cancelButtonText,
                     int minimum, int maximum, QWidget* parent = nullptr,
                     Qt::WindowFlags flags = Qt::WindowFlags());
    ~KyProgressDialog() override;

public slots:
    // Any thread.
    void asynchSetProgressValue(int progress);

private slots:
    void updateProgress();

private:
    std::atomic<int> m_pendingValue{0};
    int m_shownValue = 0;
    QTimer* m_updateTimer = nullptr;
};

#endif // KYPROGRESSDIALOG_H
