#include "kyj2534devicelist.h"

#include "kyglobalsettings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStandardPaths>
#include <QtCore/QTextStream>

Q_DECLARE_LOGGING_CATEGORY(lcJ2534)

namespace {
constexpr int MaxTextLength = 1023;
constexpr int MaxPathLength = 255;

using Group = QHash<QString, QString>; // lower-case key -> value

// Groups of an INI file: "[name]" lines open a group, "key=value" lines
// (spaces around both trimmed, one pair of double quotes removed) fill it;
// empty lines and lines starting with ';' or '#' are skipped. Keys are
// matched without regard to case.
QHash<QString, Group> parse(QFile& file)
{
    QHash<QString, Group> groups;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    Group* current = nullptr;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = &groups[line.mid(1, line.size() - 2).trimmed()];
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (!current || equals <= 0)
            continue;
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        current->insert(line.left(equals).trimmed().toLower(), value);
    }
    return groups;
}
} // namespace

QString KyJ2534DeviceList::filePath()
{
    const QString fromEnvironment = qEnvironmentVariable("PELKORA_J2534_DEVICES");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QString directory;
    if (const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance())
        directory = settings->getSettingsDirectory();
    else
        directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/');
    return QDir::cleanPath(directory + QStringLiteral("PassThruSupport.04.04.ini"));
}

QList<KyJ2534DeviceList::Device> KyJ2534DeviceList::read(const QString& path)
{
    QList<Device> devices;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCDebug(lcJ2534).noquote() << "no J2534 device list:" << path << file.errorString();
        return devices;
    }
    const QHash<QString, Group> groups = parse(file);
    for (int index = 0; index < MaxDevices; ++index) {
        const auto group = groups.constFind(QString::number(index));
        if (group == groups.constEnd() || !group->contains(QStringLiteral("name")))
            break;
        Device device;
        device.name = group->value(QStringLiteral("name")).left(MaxTextLength);
        device.vendor = group->value(QStringLiteral("vendor")).left(MaxTextLength);
        device.functionLibrary = group->value(QStringLiteral("functionlibrary")).left(MaxPathLength);
        const QString can = group->value(QStringLiteral("can"));
        if (!can.isEmpty()) {
            bool ok = false;
            const bool hex = can.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
            device.canChannels = hex ? can.mid(2).toUInt(&ok, 16) : can.toUInt(&ok, 10);
            if (!ok) {
                qCWarning(lcJ2534).noquote()
                    << QStringLiteral("J2534 device \"%1\": CAN value \"%2\" is not a number, no CAN channels")
                           .arg(device.name, can);
                device.canChannels = 0;
            }
        }
        if (device.canChannels > MaxCanChannels) {
            qCWarning(lcJ2534).noquote()
                << QStringLiteral("J2534 device \"%1\" declares %2 CAN channels; only the first %3 are offered")
                       .arg(device.name)
                       .arg(device.canChannels)
                       .arg(MaxCanChannels);
            device.canChannels = MaxCanChannels;
        }
        devices.append(device);
    }
    return devices;
}
