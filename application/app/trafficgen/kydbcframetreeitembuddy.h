#ifndef KYDBCFRAMETREEITEMBUDDY_H
#define KYDBCFRAMETREEITEMBUDDY_H

// Companions of the traffic generator's tree items: a signal item's relay of
// value changes, and per message protocol (classic CAN, SAE J1939, FlexRay)
// the object that encodes the message's signal values and sends it once or
// periodically through the signal-database component. GUI thread only.

#include "kyobject.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtCore/QVector>

class KyDBCFrameTreeItem;
class KyDBCMessage;
class KyDBCSignal;
class KyDBCSignalTreeItem;

class KyDBCSignalTreeItemBuddy : public KyObject
{
    Q_OBJECT
public:
    // item owns the companion through a counted reference.
    explicit KyDBCSignalTreeItemBuddy(KyDBCSignalTreeItem* item) : m_item(item) {}
    const QString getObjectText() override;

signals:
    void signalValueChanged(KyDBCSignal* signal, double value);

private:
    KyDBCSignalTreeItem* m_item;
};

class KyDBCFrameTreeItemBuddy : public KyObject
{
    Q_OBJECT
public:
    // item owns the companion through a counted reference and outlives it.
    explicit KyDBCFrameTreeItemBuddy(KyDBCFrameTreeItem* item) : m_item(item) {}

    const QString getObjectText() override;
    // Starts periodic sending at intervalInMs.
    virtual void start(int intervalInMs) = 0;
    virtual bool isStarted() = 0;
    virtual void stop() = 0;
    // Encodes the signal values and sends the message once.
    virtual void send() = 0;
    // Cancels whatever the bus keeps sending on the companion's behalf
    // (FlexRay slots); the others have nothing to cancel.
    virtual void releaseSchedules() {}

    KyDBCFrameTreeItem* item() const { return m_item; }

signals:
    void sendIntervalChanged(KyDBCMessage* message, int interval);
    void sendingStartedChanged(KyDBCMessage* message, bool started);
    void signalValueChanged(KyDBCSignal* signal, double value);

public slots:
    void onStartStopButtonClicked();
    void onSendButtonClicked();

protected:
    KyDBCMessage* message() const;

    KyDBCFrameTreeItem* m_item;
};

class KyCANDBCFrameTreeItemBuddy : public KyDBCFrameTreeItemBuddy
{
    Q_OBJECT
public:
    explicit KyCANDBCFrameTreeItemBuddy(KyDBCFrameTreeItem* item);
    void start(int intervalInMs) override;
    bool isStarted() override;
    void stop() override;
    void send() override;

    // The payload send() hands to the database: the message's size in bytes
    // (at most 64), every signal at its place.
    QByteArray encode() const;

protected slots:
    void onSendTimerTimeout();

protected:
    QTimer* m_sendTimer; // child of this companion
};

class KyJ1939DBCFrameTreeItemBuddy : public KyCANDBCFrameTreeItemBuddy
{
    Q_OBJECT
public:
    explicit KyJ1939DBCFrameTreeItemBuddy(KyDBCFrameTreeItem* item);
    void send() override;
    // The first F bytes: little-endian signals only.
    QByteArray encodeJ1939() const;
    int frameLength() const { return m_length; }

private:
    int m_length = 0; // F, bytes
};

class KyFlexRayDBCFrameTreeItemBuddy : public KyDBCFrameTreeItemBuddy
{
    Q_OBJECT
public:
    explicit KyFlexRayDBCFrameTreeItemBuddy(KyDBCFrameTreeItem* item);
    void start(int intervalInMs) override;
    bool isStarted() override;
    void stop() override;
    void send() override;
    void releaseSchedules() override;

    // The P payload bytes; empty when the length is outside 1 to 254.
    QByteArray encode() const;
    int payloadLength() const { return m_payloadLength; }
    int baseCycle() const { return m_baseCycle; }
    int cycleRepetition() const { return m_cycleRepetition; }

private:
    int m_payloadLength = 0;  // P, bytes
    int m_baseCycle = 0;       // 0 to 63
    int m_cycleRepetition = 1; // 1 to 32
    bool m_started = false;
    // Slots handed to the database (base cycle, repetition, slot id), every
    // one cancelled by stop and releaseSchedules.
    QSet<QVector<int>> m_scheduled;
};

#endif // KYDBCFRAMETREEITEMBUDDY_H
