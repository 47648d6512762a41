#ifndef KYMQTTEXPORTTOCSVUSINGDBC_H
#define KYMQTTEXPORTTOCSVUSINGDBC_H

#include "kydbccsvexporter.h"
#include "kymqtt_global.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QVector>

class KyCANDBC;
class KyDBCMessage;
class KyDBCSignal;
class KyDBCSignalValue;

// "Export to CSV using DBC" of an MQTT log: a "Time(us)" column and one
// column per database signal met in the log, named "<topic>.<signal>" and
// " (<unit>)" when the signal has a unit text, in ascending order of the
// name (case-sensitive). One row per record: its time in µs and every
// column's value without unit, trimmed.
//
// The header pass reads the "mqt" log and its ".data" side file itself and
// only finds the columns; the rows decode each record into the exporter's
// own value lists. So a column stays empty until its topic's first record
// and then keeps the last value decoded into it. The databases are shared
// with live decoding: the export never resets them, never decodes into
// their signals and holds them in use (KyCANDBC::acquireUse) for its span.
//
// The steps run on the CSV export thread; exportLogFile on the GUI thread.
class KYMQTT_EXPORT KyMqttExportToCSVUsingDBC : public KyDBCCSVExporter
{
    Q_OBJECT
public:
    // More columns end the header pass: the signals of the record that
    // crosses the limit are kept.
    static constexpr int MaxColumns = 2000;

    explicit KyMqttExportToCSVUsingDBC(KyDataSource* source);

    // --- CSV export thread ---
    bool generateHeaderList(KyLogDataFile* logFile) override;
    QStringList getHeaderList() override;
    QStringList getDataList(KyData* data) override;
    void finishExport() override;

protected:
    ~KyMqttExportToCSVUsingDBC() override;

private:
    void clearTables();

    using ValueList = QList<KyReference<KyDBCSignalValue>>;
    struct Column
    {
        KyReference<KyDBCSignal> signal;
        KyReference<KyDBCSignalValue> value;
    };

    QMap<QString, Column> m_columns;
    QHash<const KyDBCMessage*, ValueList> m_valueLists;
    QList<KyReference<KyDBCMessage>> m_messages; // keeps the keys of m_valueLists alive
    QVector<KyDBCSignalValue*> m_columnValues;   // m_columns' values in column order
};

#endif // KYMQTTEXPORTTOCSVUSINGDBC_H
