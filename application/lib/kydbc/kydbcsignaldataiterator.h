#ifndef KYDBCSIGNALDATAITERATOR_H
#define KYDBCSIGNALDATAITERATOR_H

#include "kycandbc.h"
#include "kydataiterator.h"
#include "kydbc_global.h"
#include "kydbcsignal.h"
#include "kydbcsignalvalue.h"
#include "kyreference.h"

class KyDataSource;
class KyDataSourceIterator;
class KyLogDataFile;
class KySession;

// The values of one database signal over the frames a data source recorded
// in one session (exports, whole-session views): decodes the frames of the
// signal's message and yields one KySignalData per decoded frame, with the
// frame's time stamp and flags. A group of statistics frames with one time
// stamp yields one value, after the whole group was decoded.
//
// Runs in the thread that calls it; keeps everything it reads from alive, so
// the database may be reloaded meanwhile (its signal's message then leaves
// the database, and the frames find the new messages).
class KYDBC_EXPORT KyDBCSignalDataIterator : public KyDataIterator
{
    Q_OBJECT
public:
    KyDBCSignalDataIterator(KyLogDataFile* logFile, KyDBCSignal* signal, KyDataSource* parent);

    // "DBC signal data iterator"
    const QString getObjectText() override;
    KyReference<KyData> stepToNextEvent() override;
    // Frames taken / frames in the file x 100; 100 without frames.
    double getProgress() override;
    KySession* getSession() override;

protected:
    ~KyDBCSignalDataIterator() override;

private:
    // The look-ahead frame, else the frame iterator's next (counted).
    KyReference<KyData> takeFrame();
    // The message of the frame when it stands for the signal's message (the
    // message itself, or an instance of it whose nodes fit); else null.
    KyDBCMessage* matchMessage(KyDBCMessage* frameMessage) const;

    KyReference<KyDBCSignal> m_signal;
    KyReference<KyCANDBC> m_dbc;
    KyReference<KyDataSource> m_parent;
    KyReference<KyDataSourceIterator> m_frames;
    KyReference<KySession> m_session;
    KyDBCSignalValueList m_values;
    qint64 m_frameCount = 0;
    KyReference<KyData> m_lookAhead; // the frame that ended a statistics group
};

#endif // KYDBCSIGNALDATAITERATOR_H
