#ifndef KYSIGNALDATA_H
#define KYSIGNALDATA_H

#include "kydata.h"

// One decoded signal value (physical value plus flag bits). Type ids of this
// family have the top 16 bits 0xA6F6.
class KYLIB_EXPORT KySignalData : public KyData
{
public:
    KySignalData(double value, qint64 timeStampInUs, int flags);

    double getValue() const { return m_value; }
    int getFlags() const { return m_flags; }
    // ORs bits into the flags.
    void setFlag(int bits) { m_flags |= bits; }
    void setValue(double value, qint64 timeStampInUs);

    quint64 getTypeID() const override;
    // Empty: a signal value has no payload bytes.
    QByteArray toByteArray() override;
    // Same family, same time stamp and exactly the same value (NaN never
    // matches).
    bool equals(KyData* other) override;
    // [time stamp, value].
    QScriptValue toScriptValue(QScriptEngine* engine) override;
    // A new KySignalQData; the caller owns it.
    QObject* createQData() override;
    // The library's one KySignalDataRowRenderer.
    KyDataRowRenderer* getDataRowRenderer() override;

    static bool isSignalData(KyData* data);

protected:
    ~KySignalData() override;

private:
    double m_value;
    int m_flags;
};

#endif // KYSIGNALDATA_H
