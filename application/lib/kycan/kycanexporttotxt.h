#ifndef KYCANEXPORTTOTXT_H
#define KYCANEXPORTTOTXT_H

#include "kycan_global.h"
#include "kycantextexportthread.h"
#include "kyexporter.h"

// "Export to TXT" of a CAN log: a plain fixed-width table of both time
// stamps, flags, identifier, length and all 8 data bytes. GUI thread.
class KYCAN_EXPORT KyCANExportToTxt : public KyExporter
{
    Q_OBJECT
public:
    explicit KyCANExportToTxt(KyDataSource* source);

    // "Export to TXT"
    const QString getObjectText() override;
    // "Text files (*.txt)"
    QString getFileExtension() override;

public slots:
    void exportLogFile(KyLogDataFile* log_data_file, QString export_target_file) override;

protected:
    ~KyCANExportToTxt() override;
};

// "Export to Kvaser compatible TXT" of a CAN log: the Kvaser text log layout
// with a line counter and the source's device as channel. GUI thread.
class KYCAN_EXPORT KyCANExportToKvaserTxt : public KyCANExportToTxt
{
    Q_OBJECT
public:
    explicit KyCANExportToKvaserTxt(KyDataSource* source);

    // "Export to Kvaser compatible TXT"
    const QString getObjectText() override;

public slots:
    void exportLogFile(KyLogDataFile* log_data_file, QString export_target_file) override;

protected:
    ~KyCANExportToKvaserTxt() override;
};

class KYCAN_EXPORT KyCANExportToTxtThread : public KyCANTextExportThread
{
    Q_OBJECT
public:
    using KyCANTextExportThread::KyCANTextExportThread;

protected:
    void writeHeader(QByteArray& out) override;
    void writeFrame(QByteArray& out, KyData* record) override;
};

class KYCAN_EXPORT KyCANExportToKvaserTxtThread : public KyCANTextExportThread
{
    Q_OBJECT
public:
    using KyCANTextExportThread::KyCANTextExportThread;

protected:
    void run() override;
    QString iterateFailureMessage() const override;
    void writeHeader(QByteArray& out) override;
    void writeFrame(QByteArray& out, KyData* record) override;

private:
    qint64 m_counter = 0; // lines written after the header
};

#endif // KYCANEXPORTTOTXT_H
