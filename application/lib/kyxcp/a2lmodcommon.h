// The MOD_COMMON settings of a module: byte order, deposit and alignments.
// Implicitly shared value; parser thread while the description is read.
#ifndef A2LMODCOMMON_H
#define A2LMODCOMMON_H

#include "kyxcp_global.h"

#include "a2lcomponentbase.h"
#include "a2lvariant.h"

#include <QtCore/QSharedDataPointer>
#include <QtCore/QString>

class A2lModCommonData;

class KYXCP_EXPORT A2lModCommon : public A2lComponentBase
{
public:
    A2lModCommon();
    A2lModCommon(const A2lModCommon& other);
    A2lModCommon& operator=(const A2lModCommon& other);
    ~A2lModCommon() override;

    void clear() override;
    // Reads MOD_COMMON and the comment; values of an earlier block stay.
    bool setup(A2lParser& parser) override;
    bool isValid() const override;
    bool handleEnd(A2lParser& parser, A2lToken& token) override;
    bool handleToken(A2lParser& parser, A2lToken& token) override;

    // 0 without data.
    A2lEndian getBYTE_ORDER() const;
    A2lDeposit getDEPOSIT() const;
    QString comment() const;
    // Alignments in bytes, read and stored; nothing lays data out by them.
    quint8 getALIGNMENT_BYTE() const;
    quint8 getALIGNMENT_WORD() const;
    quint8 getALIGNMENT_LONG() const;
    quint8 getALIGNMENT_FLOAT16_IEEE() const;
    quint8 getALIGNMENT_FLOAT32_IEEE() const;
    quint8 getALIGNMENT_FLOAT64_IEEE() const;
    quint8 getALIGNMENT_INT64() const;

private:
    QSharedDataPointer<A2lModCommonData> d;
};

#endif // A2LMODCOMMON_H
