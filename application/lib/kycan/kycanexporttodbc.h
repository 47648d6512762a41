#ifndef KYCANEXPORTTODBC_H
#define KYCANEXPORTTODBC_H

#include "kycan_global.h"
#include "kydbccsvexporter.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QVector>

#include <memory>

class KyCANDBC;
class KySAEData;
class QDataStream;
class QFile;
class KyDBCMessage;
class KyDBCSignal;
class KyDBCSignalValue;

// "Export to CSV using DBC" of a CAN log: one column per signal name that
// the source's attached databases decode from the log (names in ascending,
// case-sensitive order), one row per log item with its time (µs) and the
// current value of every column, trimmed, with its unit.
//
// The header pass reads the log file itself and starts from empty tables
// at every export; the row pass decodes each item into the exporter's own
// value lists, so a cell stays empty until its message first occurs in the
// rows and keeps the last decoded value after. The databases are shared
// with live decoding: the export never resets them, decodes only into its
// own value lists and holds them in use (KyCANDBC::acquireUse) from the
// header pass to the end of the export.
class KYCAN_EXPORT KyCANExportToDBC : public KyDBCCSVExporter
{
    Q_OBJECT
public:
    explicit KyCANExportToDBC(KyDataSource* source);

    // --- CSV export thread ---
    bool generateHeaderList(KyLogDataFile* log_data_file) override;
    QStringList getHeaderList() override;
    QStringList getDataList(KyData* data) override;
    void finishExport() override;

protected:
    ~KyCANExportToDBC() override;

    // The header pass's reading of the log (CSV export thread). The CAN
    // export reads the packet log file; a subclass may read its records
    // otherwise. startHeaderPass: false ends the export (after any message
    // of its own to the source); nextHeaderRecord: the next record that
    // defines columns, null at the end; endHeaderPass releases what the
    // pass opened.
    virtual bool startHeaderPass(KyLogDataFile* log_data_file);
    virtual KyReference<KySAEData> nextHeaderRecord();
    virtual void endHeaderPass();

private:
    std::unique_ptr<QFile> m_headerFile;
    std::unique_ptr<QDataStream> m_headerStream;

    using ValueList = QList<KyReference<KyDBCSignalValue>>;
    struct Column
    {
        KyReference<KyDBCSignal> signal;
        KyReference<KyDBCSignalValue> value;
        const KyDBCMessage* message = nullptr; // the message whose list holds value
    };

    QMap<QString, Column> m_columns;
    QHash<const KyDBCMessage*, ValueList> m_valueLists;
    QList<KyReference<KyDBCMessage>> m_messages; // keeps the keys of m_valueLists alive
    QVector<KyDBCSignalValue*> m_columnValues;   // m_columns' values in column order
};

#endif // KYCANEXPORTTODBC_H
