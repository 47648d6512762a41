#ifndef KYNEUROSKYCSVEXPORTER_H
#define KYNEUROSKYCSVEXPORTER_H

// "Export to CSV (Neurosky only)" of an "rs2" log: decodes the payload of
// each record as MindWave data rows into 13 columns, the time in us, signal
// quality, attention, meditation, the eight EEG band powers (delta ...
// mid gamma) and the raw wave value. A value a record does not carry
// repeats the last one decoded; every export starts from zero values.
// The raw serial source owns it; rows are made on the CSV export thread.

#include "kygenericcsvexporter.h"
#include "kyrawrs232_global.h"

class KYRAWRS232_EXPORT KyNeuroskyCSVExporter : public KyGenericCSVExporter
{
    Q_OBJECT
public:
    static constexpr int BandCount = 8;

    explicit KyNeuroskyCSVExporter(KyDataSource* source);

    // "Export to CSV (Neurosky only)"
    const QString getObjectText() override;
    QStringList getHeaderList() override;
    QStringList getDataList(KyData* data) override;
    // Sets every remembered value back to 0 before an export's rows.
    bool generateHeaderList(KyLogDataFile* log_data_file) override;

protected:
    ~KyNeuroskyCSVExporter() override;

private:
    void resetValues();

    quint8 m_quality = 0;
    quint8 m_attention = 0;
    quint8 m_meditation = 0;
    quint32 m_bands[BandCount] = {};
    double m_rawValue = 0.0;
};

#endif // KYNEUROSKYCSVEXPORTER_H
