#ifndef KYSERIALPORTSETTINGS_H
#define KYSERIALPORTSETTINGS_H

// The serial settings of the sources on a serial port (raw serial, VE.Direct):
// port, baud rate, data bits, parity, stop bits and flow control, each
// offered to the property editor as an index into a fixed list of choices
// (the Qt properties "baudRate" and "baudRateList" and so on belong to the
// source, whose READ and WRITE functions call these). Also the port list,
// the selection of a port by its position in it, the mapping to the line
// settings of KySerialPortDevice and the shared attributes of the source's
// project element.
//
// A source holds one, owns it and passes itself as owner: a change that the
// editor must re-read is announced by the owner's propertyChanged. Refused
// indexes write a debug line (category "pelkora.serial") and change nothing.
//
// The setters run on the thread that owns the source (editor, loading,
// creation dialog); the capture reads the values once, when it opens the
// port, from its worker thread. Each value is read and written under the
// object's mutex, so a change during a capture is seen whole at the next
// opening.

#include "kylib_global.h"
#include "kyserialportdevice.h"
#include "serial/kyserialportinfo.h"

#include <QtCore/QMutex>
#include <QtCore/QStringList>

class KyComponent;
class QDomElement;

class KYLIB_EXPORT KySerialPortSettings
{
public:
    // The line as opened: the values KySerialPortDevice takes.
    struct Line
    {
        qint32 baudRate = 19200; // bit/s
        KySerialPortDevice::DataBits dataBits = KySerialPortDevice::Data8;
        KySerialPortDevice::Parity parity = KySerialPortDevice::NoParity;
        KySerialPortDevice::StopBits stopBits = KySerialPortDevice::OneStop;
        KySerialPortDevice::FlowControl flowControl = KySerialPortDevice::NoFlowControl;
    };

    // owner announces changes (not owned; it owns this object).
    explicit KySerialPortSettings(KyComponent* owner);
    KySerialPortSettings(const KySerialPortSettings&) = delete;
    KySerialPortSettings& operator=(const KySerialPortSettings&) = delete;

    // --- Choices (built afresh on every call) ---
    // "2400" .. "115200" (7 entries).
    static QStringList baudRateList();
    // "5" .. "8".
    static QStringList dataBitsList();
    // "None", "Even", "Odd", "Space", "Mark".
    static QStringList parityList();
    // "1", "2".
    static QStringList stopBitsList();
    // "None", "RTS/CTS", "XON/XOFF".
    static QStringList flowControlList();
    // The parity of a position in parityList(); any other index: none.
    static KySerialPortDevice::Parity parityForIndex(int index);

    // --- Index properties ---
    // Position of the stored rate; 0 (with a debug line) for a rate not
    // in the list.
    int getBaudRateIndex() const;
    // 0..6; announces "baudRate". Others: debug line, no change.
    void setBaudRateIndex(int index);
    // 5..8 give 0..3; 3 (with a debug line) for anything else.
    int getDataBitsIndex() const;
    // 0..3; announces "dataBits". Others: debug line, no change.
    void setDataBitsIndex(int index);
    // As stored, unchecked.
    int getParityIndex() const;
    // Stored unchecked (parityForIndex reads it at opening); announces
    // "parity".
    void setParityIndex(int index);
    // 1 gives 0, 2 gives 1; 0 (with a debug line) for anything else.
    int getStopBitsIndex() const;
    // 0 and 1; announces "stopBits". Others: debug line, no change.
    void setStopBitsIndex(int index);
    int getFlowControlIndex() const;
    // 0, 1 or 2 is stored, anything else stores 0; no announcement.
    void setFlowControlIndex(int index);

    // --- Port ---
    // "<port name> <description>" per available port (KySerialPortList),
    // in its order; busy ports too.
    static QStringList getDeviceList();
    // Position of the selected port's name in the available ports; 0 when
    // none is selected or it is not listed now.
    int getDevice() const;
    // Selects the port at index, or the first when index is out of range,
    // and announces "device"; true then. With no port available nothing
    // changes and the result is false.
    bool setDevice(int index);
    // Null until a port is selected.
    KySerialPortInfo port() const;

    // --- Values as stored ---
    qint32 baudRate() const;
    int dataBits() const;
    int stopBits() const;
    // The line to open with (parity mapped from its index).
    Line line() const;

    // --- Project element ---
    // "device_index", "baud_rate", "data_bits", "parity" and "stop_bits"
    // as decimal numbers (the port by position, never by name). The source
    // writes "type" and its own attributes.
    void save(QDomElement& element) const;
    // The five attributes in that order (loadDevice .. loadStopBits).
    void load(const QDomElement& element);
    // Each reads its attribute (missing: position 0, so 2400 bit/s and 5
    // data bits, not the constructor's 19200 and 8; text that is no number
    // reads as 0) and hands it to its setter.
    void loadDevice(const QDomElement& element);
    void loadBaudRate(const QDomElement& element);
    void loadDataBits(const QDomElement& element);
    void loadParity(const QDomElement& element);
    void loadStopBits(const QDomElement& element);

    // The decimal integer of attribute name; 0 when missing or no number.
    static int intAttribute(const QDomElement& element, const char* name);

private:
    void announce(const char* property) const;

    KyComponent* const m_owner;
    mutable QMutex m_mutex;
    KySerialPortInfo m_port;
    qint32 m_baudRate = 19200;
    int m_dataBits = 8;
    int m_parityIndex = 0;
    int m_stopBits = 1;
    int m_flowControlIndex = 0;
};

#endif // KYSERIALPORTSETTINGS_H
