// Reads an A2L description (ASAM MCD-2 MC) into the calibration model and is
// the facade through which the rest of the system looks the model up. One
// parser per description; it and its model live on the thread that reads
// (the GUI thread in the application).
#ifndef A2LPARSER_H
#define A2LPARSER_H

#include "kyxcp_global.h"

#include "a2lformat.h"
#include "a2ltoken.h"
#include "a2lvariant.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <memory>

class A2lAxisPts;
class A2lCharacteristic;
class A2lCompuVtab;
class A2lConversion;
class A2lMeasurement;
class A2lMemSegment;
class A2lModule;
class A2lProject;
class A2lRecordLayout;
class A2lUnit;
class A2lXCP;

class KYXCP_EXPORT A2lParser : public QObject
{
    Q_OBJECT
public:
    enum Result : qint32 {
        ResultOk = 0,
        // 2 and 3 turn every token the tokenizer delivers into TError.
        ResultAbort = 2,
        ResultCancel = 3,
        ResultFailed = 4,   // a structural error: the read fails
        ResultDuplicate = 5 // an object met a duplicate name: counted, then back to 0
    };

    explicit A2lParser(QObject* parent = nullptr);
    ~A2lParser() override;

    // 0 when the file was read, -1 when it cannot be opened or the parse
    // failed. A file that ends inside a block, or holds no PROJECT, fails
    // with an error naming the block and the line.
    int read(const QString& fileName);
    // Tokenizes these bytes from the next readTokenX on (line 1, stacks
    // emptied); read() hands the whole file in through it.
    void setInputData(const QByteArray& bytes);

    // The next token, from the pushback stack first; always true (the kind
    // says TEof or TError).
    bool readTokenX(A2lToken& token);
    // The token is read before anything from the file; last pushed, first read.
    void pushToken(const A2lToken& token);
    bool resolveReferences();

    // Typed readers: each takes the next token and reports a mismatch
    // (setting the last result to 4, except readFormat).
    bool readIdent(QString& value);
    bool readString(QString& value);
    bool readStringOrIdent(QString& value);
    bool readInt(unsigned char& value);
    bool readInt(short& value);
    bool readInt(unsigned short& value);
    bool readInt(int& value);
    bool readInt(unsigned int& value);
    bool readFloat(double& value);
    bool readByteOrder(A2lEndian& value);
    bool readDataType(A2lDataType& value);
    bool readDeposit(A2lDeposit& value);
    // An empty FORMAT string succeeds and leaves the format untouched. A
    // width or precision above A2lFormat::MaxWidth is kept at it, with a
    // warning naming the format's object ("CHARACTERISTIC Name").
    bool readFormat(A2lFormat& value, const QString& object = QString());

    // "Unable to resolve %1 '%2' in %3-object '%4'" as a warning.
    void warningResolveFailed(const QString& what, const QString& name, const QString& kind,
                              const QString& objectName);

    int getCurrentLineNo() const { return m_lineNo; }
    // The innermost open block, empty at top level.
    QString getCurrentBlock() const;
    void setLastResult(Result result) { m_lastResult = result; }
    Result getLastResult() const { return m_lastResult; }
    int getDuplicateSymbolCount() const { return m_duplicateCount; }
    void printToken(A2lToken& token);

    // "major.minor" from ASAP2_VERSION and A2ML_VERSION, empty when absent.
    const QString& getASAP2Version() const { return m_asap2Version; }
    const QString& getA2MLVersion() const { return m_a2mlVersion; }

    const QString& getFileName() const { return m_fileName; }
    void setHEXFile(const QString& fileName) { m_hexFileName = fileName; }
    const QString& getHEXFileName() const { return m_hexFileName; }

    // Model facade: everything goes to the project's default module; without
    // one the calls return empty objects.
    A2lProject& getProject();
    QSharedPointer<A2lModule> getDefaultModule() const;
    bool isValid() const;
    QList<A2lUnit> units() const;
    // Measurements, characteristics and axis points (a2lparser_calibration.cpp).
    A2lMeasurement findMeasurement(const QString& name) const;
    A2lCharacteristic findCharacteristic(const QString& name) const;
    A2lAxisPts findAxisPoint(const QString& name) const;
    // In name order, and by name.
    QList<A2lMeasurement> measurements() const;
    QList<A2lCharacteristic> characteristics() const;
    QMap<QString, A2lMeasurement> getMeasurementMap() const;
    QMap<QString, A2lCharacteristic> getCharacteristicMap() const;
    A2lConversion findConversion(const QString& name) const;
    A2lCompuVtab findConversionTable(const QString& name) const;
    A2lRecordLayout findRecoordLayout(const QString& name) const;
    QList<A2lConversion> conversions() const;
    QList<A2lCompuVtab> conversionTables() const;
    // A copy of the module's current XCP description; empty without a module.
    A2lXCP getXCP() const;
    // Memory segments and the image (a2lparser_memory.cpp), through the
    // default module. The segment holding the address, or a new 4 KiB page.
    QSharedPointer<A2lMemSegment> findMemSegment(unsigned address);
    // In name order.
    QList<QSharedPointer<A2lMemSegment>> memorySegments() const;
    // Creates or replaces the module's segment of that name.
    void addMemSegment(unsigned address, unsigned size, const QString& name);
    // The default module's readHEXFile with the HEX file name; -1 without a
    // default module or a HEX file name.
    int readHEXFile();
    // The default module's writeHEXFile to the HEX file name; -1 without a
    // default module.
    int writeHEXFile();

signals:
    void error(QString message, int line_no);
    void warning(QString message, int line_no);

protected:
    bool handleBegin(A2lToken& token);
    bool handleEnd(A2lToken& token);
    bool handleToken(A2lToken& token);

private:
    void tokenize(A2lToken& token);
    void readNumber(A2lToken& token, const char* start);
    void readIdentifierTail(A2lToken& token, const char* start, bool afterNumber);
    void readStringToken(A2lToken& token);
    void reportUnexpected(const A2lToken& token, const char* expected);
    bool readVersion(A2lToken& token, QString& version);
    // The default module after the checks the facade logs; null without one.
    A2lModule* facadeModule() const;

    QString m_asap2Version;
    QString m_a2mlVersion;
    std::unique_ptr<A2lProject> m_project;
    QString m_fileName;
    Result m_lastResult = ResultOk;
    int m_lineNo = 1;
    int m_duplicateCount = 0;
    QString m_hexFileName;
    QVector<QString> m_blocks;
    QVector<A2lToken> m_pushback;

    // The input bytes and the read position within them.
    QByteArray m_input;
    const char* m_pos = nullptr;
    const char* m_end = nullptr;
};

#endif // A2LPARSER_H
