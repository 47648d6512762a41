#ifndef KYTESTDEMODBC_H
#define KYTESTDEMODBC_H

// The demo database of the QML and traffic generator tests: EngineData
// (0x100: speed, coolant, throttle) and BodyStatus (0x300: doors,
// headlights), written as "demo.dbc" into a test's directory.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QString>

inline const char KyTestDemoDBC[] = R"(VERSION ""


NS_ :
	CM_

BS_:

BU_: Engine Body Dash

BO_ 256 EngineData: 8 Engine
 SG_ EngineSpeed : 0|16@1+ (0.25,0) [0|16383.75] "rpm" Dash
 SG_ CoolantTemp : 16|8@1+ (1,-40) [-40|215] "degC" Dash
 SG_ ThrottlePos : 24|8@1+ (0.4,0) [0|100] "%" Dash

BO_ 768 BodyStatus: 2 Body
 SG_ DoorsOpen : 0|4@1+ (1,0) [0|15] "" Dash
 SG_ Headlights : 4|2@1+ (1,0) [0|3] "" Dash
)";

// Writes directory/demo.dbc; its path, empty when it cannot be written.
inline QString kyWriteTestDemoDBC(const QString& directory)
{
    const QString path = QDir(directory).filePath(QStringLiteral("demo.dbc"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(KyTestDemoDBC) < 0)
        return QString();
    return path;
}

#endif // KYTESTDEMODBC_H
