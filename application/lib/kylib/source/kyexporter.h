#ifndef KYEXPORTER_H
#define KYEXPORTER_H

#include "kylib_global.h"
#include "kyobject.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

class KyDataSource;
class KyLogDataFile;

// Turns one recorded log data file of a data source into a file of another
// format. Data sources register their exporters (KyDataSource::addExporter);
// the log data file offers one export action per exporter. The object text
// is the text of the export action.
class KYLIB_EXPORT KyExporter : public KyObject
{
    Q_OBJECT
public:
    // The file-type filter text of the save dialog.
    virtual QString getFileExtension() = 0;

    // Why the last exportLogFile wrote nothing, when the exporter knows;
    // empty otherwise (the reason, if any, went to the log). GUI thread,
    // after exportLogFile returned.
    QString lastExportError() const { return m_lastExportError; }

public slots:
    virtual void exportLogFile(KyLogDataFile* log_data_file, QString export_target_file) = 0;

protected:
    // The source owns its exporters; an exporter that a log data file still
    // holds after its source went reports a null source.
    explicit KyExporter(KyDataSource* source);
    ~KyExporter() override;

    KyDataSource* getSource() const;
    // GUI thread.
    void setLastExportError(const QString& error) { m_lastExportError = error; }

private:
    QPointer<KyDataSource> m_source;
    QString m_lastExportError;
};

#endif // KYEXPORTER_H
