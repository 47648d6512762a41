#ifndef KYQMLSOURCEEVENTLISTENER_H
#define KYQMLSOURCEEVENTLISTENER_H

// The QML type "SourceEventListener" of the module "com.drevant.Pelkora" 1.0:
// follows one source of the project and turns each datum into a QML signal,
// either as it is (plain mode) or decoded with a signal database (database
// mode, optionally only the messages of a filter).
//
// Threads: the source's capture or playback thread fills the listener's own
// queue; the queue's dataAvailable() reaches the listener through a queued
// connection, so every handler and every QML signal runs on the listener's
// (GUI) thread. A drain takes the whole batch out of the queue under the
// queue's lock and runs the handlers after the lock is released, so a slow
// QML handler never makes the producer wait in put. A batch that arrives
// while a handler runs a nested event loop is handled after it, in order.

#include "kydbcsignalvalue.h"
#include "kyreference.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <memory>

class KyCANDBC;
class KyData;
class KyDBCMessage;
class KyQueue;
class KySource;

class KyQMLSourceEventListener : public QObject
{
    Q_OBJECT
    // Write: a source or a source's QML proxy (KyQMLSourceProxy); anything
    // else counts as null. Read: the source itself.
    Q_PROPERTY(QObject* source READ getSource WRITE setSource NOTIFY sourceChanged)
    // Write: a database component (KyDBCComponent); anything else is ignored.
    // Read: its database (KyCANDBC).
    Q_PROPERTY(QObject* dbc READ getDBC WRITE setDBC NOTIFY dbcChanged)
    // Message objects or message names that pass in database mode; empty
    // lets every message pass.
    Q_PROPERTY(QVariantList filter READ getFilter WRITE setFilter NOTIFY filterChanged)
public:
    explicit KyQMLSourceEventListener(QObject* parent = nullptr);
    ~KyQMLSourceEventListener() override;

    QObject* getSource() const;
    void setSource(QObject* source);
    QObject* getDBC() const;
    void setDBC(QObject* dbc_component);
    QVariantList getFilter() const { return m_filter; }
    void setFilter(const QVariantList& filter);

signals:
    void sourceChanged();
    void dbcChanged();
    void filterChanged();
    // Plain mode: one datum's QML view object (JavaScript owns it).
    void dataReceived(QObject* data);
    // Database mode: the message name, "__src" (sender), "__dst" (receiver)
    // and every signal name with its decoded value, and the frame's QML view
    // object (JavaScript owns it).
    void frameDataReceived(QString name, QVariantMap data, QObject* _data);
    // Database mode: the frame's message, after frameDataReceived.
    void messageReceived(KyDBCMessage* message);

public slots:
    void onDataAvailable();
    void onDataAvailableWithDBC();

private:
    void subscribe();
    void unsubscribe();
    // Hands every queued datum to the handler of the current mode.
    void drain();
    void handlePlainData(KyData* data);
    void handleDBCData(KyData* data);
    bool passesFilter(KyDBCMessage* message) const;
    // A new view object of the datum for QML, owned by JavaScript.
    QObject* createQMLData(KyData* data);

    KyReference<KySource> m_source;
    KyReference<KyCANDBC> m_dbc;
    QVariantList m_filter;
    KyReference<KyQueue> m_queue; // taken from m_source; null without source
    KyDBCSignalValueList m_values; // reused from frame to frame
    bool m_draining = false;       // a drain runs (maybe in a nested event loop)
    bool m_drainAgain = false;     // data arrived while a drain ran
    // Shared with a running drain so that it stops touching the listener
    // once the listener was destroyed by a handler.
    std::shared_ptr<bool> m_alive;
};

// The class registered as "SourceEventListener"; adds nothing.
class KyQMLSourceEventListenerQuick : public KyQMLSourceEventListener
{
    Q_OBJECT
public:
    explicit KyQMLSourceEventListenerQuick(QObject* parent = nullptr);
    ~KyQMLSourceEventListenerQuick() override;
};

#endif // KYQMLSOURCEEVENTLISTENER_H
