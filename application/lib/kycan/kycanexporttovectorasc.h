#ifndef KYCANEXPORTTOVECTORASC_H
#define KYCANEXPORTTOVECTORASC_H

#include "kycan_global.h"
#include "kycantextexportthread.h"
#include "kyexporter.h"

// "Export to Vector ASCII" of a CAN log: a Vector ASC text log, one line per
// frame (statistics frames left out), channel = the source's device + 1.
// exportLogFile runs on the GUI thread and returns when the export ended.
class KYCAN_EXPORT KyCANExportToVectorAsc : public KyExporter
{
    Q_OBJECT
public:
    explicit KyCANExportToVectorAsc(KyDataSource* source);

    // "Export to Vector ASCII"
    const QString getObjectText() override;
    // "ASC files (*.asc)"
    QString getFileExtension() override;

public slots:
    void exportLogFile(KyLogDataFile* log_data_file, QString export_target_file) override;

protected:
    ~KyCANExportToVectorAsc() override;
};

// The same for a CAN FD log: CAN FD lines.
class KYCAN_EXPORT KyCANFDExportToVectorAsc : public KyCANExportToVectorAsc
{
    Q_OBJECT
public:
    explicit KyCANFDExportToVectorAsc(KyDataSource* source);

public slots:
    void exportLogFile(KyLogDataFile* log_data_file, QString export_target_file) override;

protected:
    ~KyCANFDExportToVectorAsc() override;
};

// The thread of a CAN log's ASC export. A marker is written as
// "Marker     " with its decoded texts.
class KYCAN_EXPORT KyCANExportToVectorAscThread : public KyCANTextExportThread
{
    Q_OBJECT
public:
    using KyCANTextExportThread::KyCANTextExportThread;

protected:
    void writeHeader(QByteArray& out) override;
    void writeFrame(QByteArray& out, KyData* record) override;
    void writeTrailer(QByteArray& out) override;
    bool timesBeforeStartAllowed() const override;
};

// The thread of a CAN FD log's ASC export: CAN FD lines; a marker takes the
// classic marker line, which ASC readers skip.
class KYCAN_EXPORT KyCANFDExportToVectorAscThread : public KyCANTextExportThread
{
    Q_OBJECT
public:
    using KyCANTextExportThread::KyCANTextExportThread;

protected:
    QString iterateFailureMessage() const override;
    void writeHeader(QByteArray& out) override;
    void writeFrame(QByteArray& out, KyData* record) override;
    void writeTrailer(QByteArray& out) override;
    bool timesBeforeStartAllowed() const override;
};

#endif // KYCANEXPORTTOVECTORASC_H
