// The V4L2 local camera list: VIDIOC_QUERYCAP on every /dev/video<N>.
// GUI thread.
#include "kyv4l2camerabackend.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <algorithm>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

QString KyV4l2CameraBackend::entryText(const QString& id, const QString& card)
{
    return QStringLiteral("V4L[dev-id:") + id + QStringLiteral("] ") + card;
}

QList<KyLocalCamera> KyV4l2CameraBackend::cameras()
{
    // /dev/v4l/by-id/<name> -> /dev/videoN
    QHash<QString, QString> byId;
    const QDir idDir(QStringLiteral("/dev/v4l/by-id"));
    for (const QFileInfo& link : idDir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty() && !byId.contains(target))
            byId.insert(target, link.fileName());
    }

    QList<int> indices;
    const QRegularExpression pattern(QStringLiteral("^video(\\d+)$"));
    for (const QString& name : QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System)) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (m.hasMatch())
            indices << m.captured(1).toInt();
    }
    std::sort(indices.begin(), indices.end());

    QList<KyLocalCamera> list;
    for (int index : indices) {
        const QString path = QStringLiteral("/dev/video%1").arg(index);
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability cap {};
        const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
        ::close(fd);
        if (!ok)
            continue;
        const quint32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE))
            continue;
        const QString card = QString::fromUtf8(reinterpret_cast<const char*>(cap.card), int(qstrnlen(reinterpret_cast<const char*>(cap.card), sizeof(cap.card)))).trimmed();
        QString id = byId.value(QFileInfo(path).canonicalFilePath());
        if (id.isEmpty())
            id = QString::fromUtf8(reinterpret_cast<const char*>(cap.bus_info), int(qstrnlen(reinterpret_cast<const char*>(cap.bus_info), sizeof(cap.bus_info))));
        list << KyLocalCamera{entryText(id, card), index};
    }
    return list;
}
