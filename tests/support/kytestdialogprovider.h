#ifndef KYTESTDIALOGPROVIDER_H
#define KYTESTDIALOGPROVIDER_H

// Scripted dialogs for tests: answers from queues, records every request.
//
//     KyTestDialogProvider dialogs;          // installed until it goes
//     dialogs.yesNoAnswers << true;
//     dialogs.fileAnswers << QStringList{path};
//     ... code under test ...
//     QCOMPARE(dialogs.requests.size(), 2);
//
// An empty queue answers No / nothing chosen (Cancel for the three-button
// question). Progress dialogs record their
// values; `cancelProgressAfter` = n makes wasCanceled() true from the n-th
// call on, `cancelProgressFromValue` = v once a value of at least v was set
// (-1: never).

#include "kydialogprovider.h"

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QStringList>
#include <QtCore/QVector>

class KyTestDialogProvider : public KyDialogProvider
{
public:
    struct Request
    {
        enum Kind { YesNo, Message, Files, Progress, YesNoCancel } kind;
        QString title; // title, caption or progress label
        QString text;  // text, start directory or cancel button text
        int messageKind = -1;
        int fileMode = -1;
        QString filter;
        QFileDialog::Options options;
        int minimum = 0;
        int maximum = 0;
    };

    QList<bool> yesNoAnswers;
    QList<KyDialogProvider::Answer> yesNoCancelAnswers;
    QList<QStringList> fileAnswers;
    int cancelProgressAfter = -1;
    int cancelProgressFromValue = -1;

    QList<Request> requests;
    QVector<int> progressValues; // every setValue / asynchSetValue, in order

    KyTestDialogProvider() { m_previous = KyDialogProvider::setCurrent(this); }
    ~KyTestDialogProvider() override { KyDialogProvider::setCurrent(m_previous); }

    bool askYesNo(QWidget*, const QString& title, const QString& text) override
    {
        Request r{Request::YesNo, title, text};
        requests.append(r);
        return yesNoAnswers.isEmpty() ? false : yesNoAnswers.takeFirst();
    }

    KyDialogProvider::Answer askYesNoCancel(QWidget*, const QString& title, const QString& text) override
    {
        Request r{Request::YesNoCancel, title, text};
        requests.append(r);
        return yesNoCancelAnswers.isEmpty() ? KyDialogProvider::Cancel : yesNoCancelAnswers.takeFirst();
    }

    void showMessage(MessageKind kind, QWidget*, const QString& title, const QString& text) override
    {
        Request r{Request::Message, title, text};
        r.messageKind = kind;
        requests.append(r);
    }

    QStringList chooseFiles(FileMode mode, QWidget*, const QString& caption, const QString& dir,
                            const QString& filter, QString*, QFileDialog::Options options) override
    {
        Request r{Request::Files, caption, dir};
        r.fileMode = mode;
        r.filter = filter;
        r.options = options;
        requests.append(r);
        return fileAnswers.isEmpty() ? QStringList() : fileAnswers.takeFirst();
    }

    std::unique_ptr<KyDialogProvider::Progress> openProgress(QWidget*, const QString& labelText,
                                                             const QString& cancelButtonText,
                                                             int minimum, int maximum) override
    {
        Request r{Request::Progress, labelText, cancelButtonText};
        r.minimum = minimum;
        r.maximum = maximum;
        requests.append(r);
        return std::unique_ptr<KyDialogProvider::Progress>(new ScriptedProgress(this));
    }

private:
    class ScriptedProgress : public KyDialogProvider::Progress
    {
    public:
        explicit ScriptedProgress(KyTestDialogProvider* owner) : m_owner(owner) {}
        void setValue(int value) override { record(value); }
        void asynchSetValue(int value) override { record(value); }
        bool wasCanceled() override
        {
            ++m_cancelQueries;
            if (m_owner->cancelProgressAfter >= 0 && m_cancelQueries >= m_owner->cancelProgressAfter)
                return true;
            QMutexLocker lock(&m_owner->m_mutex);
            return m_owner->cancelProgressFromValue >= 0 && m_highest >= m_owner->cancelProgressFromValue;
        }

    private:
        void record(int value)
        {
            QMutexLocker lock(&m_owner->m_mutex);
            m_owner->progressValues.append(value);
            m_highest = qMax(m_highest, value);
        }
        KyTestDialogProvider* m_owner;
        int m_cancelQueries = 0;
        int m_highest = -1; // under the owner's mutex
    };

    KyDialogProvider* m_previous = nullptr;
    QMutex m_mutex;
};

#endif // KYTESTDIALOGPROVIDER_H
