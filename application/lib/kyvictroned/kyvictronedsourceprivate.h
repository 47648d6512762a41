// KyVictronEdSourcePrivate: the state of a KyVictronEdSource: its serial
// settings, the per-value context actions and sensor signals (through its
// base), and the capture's port and block reader. Settings belong to the
// GUI thread (guarded inside KySerialPortSettings); the capture fields to
// the packet worker.
#ifndef KYVICTRONEDSOURCEPRIVATE_H
#define KYVICTRONEDSOURCEPRIVATE_H

#include "kyparameterinfo.h"
#include "kyreference.h"
#include "kysensorsourceprivate.h"
#include "kyvictroned_global.h"
#include "kyvictroneddata.h"
#include "kyvictronedreader.h"
#include "serial/kyserialportsettings.h"

#include <QtCore/QList>
#include <QtCore/QVector>

#include <atomic>
#include <memory>

class KySerialPortDevice;
class KyVictronEdSource;
class KyProject;

class KYVICTRONED_EXPORT KyVictronEdSourcePrivate : public KySensorSourcePrivate
{
    Q_OBJECT
public:
    // The process-wide table of the 29 values (V, I, P, CE, SOC, TTG,
    // H1 .. H23). Built by initParameterInfoList; read only afterwards.
    static QList<ParameterInfo>& parameterInfoList();
    // Empties and refills the table. GUI thread, before any source exists.
    static void initParameterInfoList();

    KyVictronEdSourcePrivate(KyVictronEdSource* source, KyProject* project);
    ~KyVictronEdSourcePrivate() override;

    KyVictronEdSource* const owner;
    KyProject* const project;
    KySerialPortSettings settings;

    // --- Capture (packet worker) ---
    // The open port, from a successful set-up until finishCapture.
    std::unique_ptr<KySerialPortDevice> port;
    KyVictronEdReader reader;
    // Records the reader completed that captureFrame has not handed out.
    QVector<KyReference<KyVictronEdData>> ready;
    // The name of the open port, and whether its failure has been logged
    // since the set-up: a port that went away fails every read, and the log
    // names it once.
    QString portName;
    bool readFailed = false;

    // --- Counters (worker writes, statistics and the GUI read) ---
    std::atomic<qint64> recordCount{0};
    std::atomic<qint64> failedBlocks{0};
};

#endif // KYVICTRONEDSOURCEPRIVATE_H
