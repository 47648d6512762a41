#ifndef KYGENERICCSVEXPORTER_H
#define KYGENERICCSVEXPORTER_H

#include "kylib_global.h"
#include "kyexporter.h"

#include <QtCore/QStringList>

#include <atomic>

class KyData;

// Exports one log data file of a data source as semicolon-separated text
// (UTF-8): a header line, then one line per datum that yields fields. A field
// holding ";", a double quote, CR or LF is written in double quotes with its
// quotes doubled; other fields are written as they are. The subclass
// supplies the header and the fields of each datum.
//
// exportLogFile runs on the GUI thread: it shows the progress dialog
// ("Abort Export") through KyDialogProvider while a KyCSVExporterThread
// writes the file, and returns when the thread has ended. The file is
// written beside the target and put in place only when the export completed:
// a cancelled or failed export leaves the target as it was.
class KYLIB_EXPORT KyGenericCSVExporter : public KyExporter
{
    Q_OBJECT
public:
    explicit KyGenericCSVExporter(KyDataSource* source);

    // "Export to CSV"
    const QString getObjectText() override;
    // "Comma Separated Values (*.csv)"
    QString getFileExtension() override;

    // --- on the export thread (no widgets) ---

    virtual QStringList getHeaderList() = 0;
    // The fields of one datum's line; an empty list writes no line.
    virtual QStringList getDataList(KyData* data) = 0;
    // Called first, so the columns can follow the file; false cancels the
    // export without a message.
    virtual bool generateHeaderList(KyLogDataFile* log_data_file);
    // Called once at the end of every export that got past generateHeaderList.
    virtual void finishExport();

    // Whether the last exportLogFile wrote its target completely.
    bool lastExportCompleted() const { return m_lastExportCompleted.load(); }

    // Appends field to line, quoted when it holds ';', '"', CR or LF. A
    // field that starts with "=", "+", "-" or "@" and is not a number (with
    // its unit) gets a leading apostrophe, so that a spreadsheet never runs
    // it as a formula.
    static void appendField(QString& line, const QString& field);
    static bool needsFormulaGuard(const QString& field);
    // The decimal text of value & 0xff, made once and shared by every
    // byte and length cell instead of being formatted (and allocated) for
    // each. Any thread.
    static const QString& byteText(uint value);

public slots:
    void exportLogFile(KyLogDataFile* log_data_file, QString export_target_file) override;

protected:
    ~KyGenericCSVExporter() override;

private:
    friend class KyCSVExporterThread;
    std::atomic<bool> m_lastExportCompleted{false};
};

#endif // KYGENERICCSVEXPORTER_H
