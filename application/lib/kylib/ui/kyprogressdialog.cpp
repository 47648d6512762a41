/*
 * Carries a progress value from other threads to a QProgressDialog through an atomic int that a
 * timer polls; stores of 10, 11 and 12 between two ticks end in one setValue(12).
 */
#include "kyprogressdialog.h"

#include <QtCore/QTimer>

KyProgressDialog::KyProgressDialog(const QString& labelText, const QString& cancelButtonText,
                                   int minimum, int maximum, QWidget* parent, Qt::WindowFlags flags)
    : QProgressDialog(labelText, cancelButtonText, minimum, maximum, parent, flags)
{
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(100);
    m_updateTimer->setSingleShot(false);
    connect(m_updateTimer, &QTimer::timeout, this, &KyProgressDialog::updateProgress);
    m_updateTimer->start();
}

KyProgressDialog::~KyProgressDialog() = default;

void KyProgressDialog::asynchSetProgressValue(int progress)
{
    m_pendingValue.store(progress, std::memory_order_relaxed);
}

void KyProgressDialog::updateProgress()
{
    const int pending = m_pendingValue.load(std::memory_order_relaxed);
    if (pending != m_shownValue) {
        // Recorded before setValue(), which may process events in a modal dialog: a nested tick
        // then finds nothing new.
        m_shownValue = pending;
        setValue(pending);
    }
}
