#include "kygenericcsvexporter.h"

#include "kycsvexporterthread.h"
#include "kydialogprovider.h"

#include <QtCore/QVector>

KyGenericCSVExporter::KyGenericCSVExporter(KyDataSource* source) : KyExporter(source) {}

KyGenericCSVExporter::~KyGenericCSVExporter() = default;

const QString KyGenericCSVExporter::getObjectText()
{
    return QStringLiteral("Export to CSV");
}

QString KyGenericCSVExporter::getFileExtension()
{
    return QStringLiteral("Comma Separated Values (*.csv)");
}

bool KyGenericCSVExporter::generateHeaderList(KyLogDataFile* log_data_file)
{
    Q_UNUSED(log_data_file)
    return true;
}

void KyGenericCSVExporter::finishExport() {}

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A number ("-12", "+1.5e3", "-.5") optionally followed by one space and a
// unit made of no white space and none of the characters that make a
// formula ("-3.2 km/h", "-40 degC").
bool isNumberWithUnit(const QString& text)
{
    int i = 0;
    const int n = text.size();
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    int digits = 0;
    while (i < n && isDigit(text.at(i))) {
        ++i;
        ++digits;
    }
    if (i < n && text.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < n && isDigit(text.at(i))) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        int j = i + 1;
        if (j < n && (text.at(j) == QLatin1Char('+') || text.at(j) == QLatin1Char('-')))
            ++j;
        if (j < n && isDigit(text.at(j))) {
            while (j < n && isDigit(text.at(j)))
                ++j;
            i = j;
        }
    }
    if (i == n)
        return true;
    if (text.at(i) != QLatin1Char(' ') || i + 1 == n)
        return false;
    for (++i; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isSpace() || QStringLiteral("=+-@(),;\"'!&<>|:").contains(c))
            return false;
    }
    return true;
}

} // namespace

const QString& KyGenericCSVExporter::byteText(uint value)
{
    static const QVector<QString> texts = [] {
        QVector<QString> list;
        list.reserve(256);
        for (int i = 0; i < 256; ++i)
            list << QString::number(i);
        return list;
    }();
    return texts.at(int(value & 0xff));
}

bool KyGenericCSVExporter::needsFormulaGuard(const QString& field)
{
    if (field.isEmpty())
        return false;
    const QChar first = field.at(0);
    if (first != QLatin1Char('=') && first != QLatin1Char('+') && first != QLatin1Char('-') &&
        first != QLatin1Char('@'))
        return false;
    return !isNumberWithUnit(field);
}

void KyGenericCSVExporter::appendField(QString& line, const QString& rawField)
{
    // A text that a spreadsheet would run as a formula is kept as text.
    const QString field = needsFormulaGuard(rawField) ? QLatin1Char('\'') + rawField : rawField;
    bool quote = false;
    for (const QChar c : field) {
        const ushort u = c.unicode();
        if (u == ';' || u == '"' || u == '\n' || u == '\r') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        line += field;
        return;
    }
    line += QLatin1Char('"');
    for (const QChar c : field) {
        if (c == QLatin1Char('"'))
            line += QLatin1Char('"');
        line += c;
    }
    line += QLatin1Char('"');
}

void KyGenericCSVExporter::exportLogFile(KyLogDataFile* log_data_file, QString export_target_file)
{
    m_lastExportCompleted.store(false);
    KyCSVExporterThread thread(this, log_data_file, export_target_file);
    std::unique_ptr<KyDialogProvider::Progress> dialog = KyDialogProvider::current()->openProgress(
        nullptr, QStringLiteral("Exporting to %1...").arg(export_target_file), QStringLiteral("Abort Export"), 0,
        100);
    KyDialogProvider::Progress* shown = dialog.get();
    // asynchSetValue may be called from any thread; the dialog shows the
    // newest value at most every 100 ms.
    connect(&thread, &KyCSVExporterThread::progress, &thread, [shown](int percent) { shown->asynchSetValue(percent); },
            Qt::DirectConnection);
    thread.start(QThread::InheritPriority);
    // The dialog's event handling runs in wasCanceled(); the thread's end
    // closes the dialog (it goes with `dialog`).
    while (!thread.wait(20)) {
        if (dialog->wasCanceled())
            thread.abort();
    }
    dialog.reset();
    m_lastExportCompleted.store(thread.isComplete());
}
