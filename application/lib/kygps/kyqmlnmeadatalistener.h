// KyQMLNMEADataListener: the QML type "NMEADataListener" (module
// "com.drevant.Pelkora" 1.0, registered by the GPS source plug-in). GUI
// thread only.
#ifndef KYQMLNMEADATALISTENER_H
#define KYQMLNMEADATALISTENER_H

#include "kygps_global.h"
#include "kyproject.h"
#include "kyreference.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/QQmlParserStatus>

class KyGPSSource;
class KyQueue;

// Hands the NMEA lines of one GPS source to QML as nmeaData(line): live
// while the project captures (the source's nmeaLineReceived, from
// Preparing until Idle) and from the recorded fixes while a session plays
// (a data queue of the source, from Playing until Idle). It follows the
// project of its QML context (the context property "project"); setting the
// source makes no connection, the next project state change does.
//
// The source emits nmeaLineReceived on its capture thread and the data queue
// signals on the thread that fills it; both reach the listener through
// queued connections.
class KYGPS_EXPORT KyQMLNMEADataListener : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // Write: a GPS source or its QML proxy; anything else is ignored. Read:
    // the source.
    Q_PROPERTY(QObject* source READ getSource WRITE setSource NOTIFY sourceChanged)
    // Only lines containing this text (case-sensitive) pass; empty passes all.
    Q_PROPERTY(QString filter READ getFilter WRITE setFilter NOTIFY filterChanged)
public:
    explicit KyQMLNMEADataListener(QObject* parent = nullptr);
    // Gives a held data queue back to its source.
    ~KyQMLNMEADataListener() override;

    // Finds the project of the item's QML context and follows its state.
    void classBegin() override;
    void componentComplete() override;

    QObject* getSource() const;
    void setSource(QObject* object);
    QString getFilter() const { return m_filter; }
    void setFilter(const QString& text);

signals:
    void sourceChanged();
    void filterChanged();
    // One NMEA line, without surrounding white space.
    void nmeaData(QString nmea_line);

private slots:
    void onStateChanged(KyProject::State previous_state, KyProject::State new_state);
    void onNMEADataReceived(QString nmea_line);
    void onDataAvailable();

private:
    // Disconnects and gives back a held data queue.
    void releaseQueue();
    bool passes(const QString& line) const;

    KyReference<KyGPSSource> m_source;
    KyReference<KyQueue> m_queue; // acquired from m_source while a session plays
    QString m_filter;
    KyProject* m_project = nullptr; // from the QML context; not owned
};

#endif // KYQMLNMEADATALISTENER_H
