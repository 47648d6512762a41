// Export targets: extension, replace question and failure message box; GUI
// thread.
#include "kyexporttarget.h"

#include "kydialogprovider.h"
#include "kyfiledialog.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <sys/stat.h>
#include <time.h>

QString KyExportTarget::suffixOfFilter(const QString& filter)
{
    static const QRegularExpression pattern(QStringLiteral("\\*(\\.[A-Za-z0-9_]+)"));
    const QRegularExpressionMatch match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString KyExportTarget::withSuffix(const QString& path, const QString& suffix)
{
    if (path.isEmpty() || suffix.isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.')))
        return path;
    return path + suffix;
}

bool KyExportTarget::mayReplace(QWidget* parent, const QString& path)
{
    if (!QFileInfo::exists(path))
        return true;
    return KyDialogProvider::current()->askYesNo(
        parent, QStringLiteral("Replace file"),
        QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(path)));
}

QString KyExportTarget::chooseSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                           const QString& filter)
{
    const QString chosen = KyFileDialog::getSaveFileName(parent, caption, dir, filter);
    if (chosen.isEmpty())
        return QString();
    const QString path = withSuffix(chosen, suffixOfFilter(filter));
    if (path != chosen && !mayReplace(parent, path))
        return QString();
    return path;
}

namespace {

// The file's identity and content marks, empty for no regular file; its
// modification time in ns through mtimeInNs.
QByteArray stateOf(const QString& path, qint64* mtimeInNs = nullptr)
{
    struct stat info;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return QByteArray();
    const qint64 mtime = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (mtimeInNs)
        *mtimeInNs = mtime;
    return QByteArray::number(qulonglong(info.st_dev)) + ':' + QByteArray::number(qulonglong(info.st_ino)) + ':'
        + QByteArray::number(qlonglong(info.st_size)) + ':' + QByteArray::number(mtime);
}

} // namespace

QByteArray KyExportTarget::beforeExport(const QString& path)
{
    // The fine wall clock: every stamp a file got before this moment is at
    // most this (file systems stamp from the coarse clock, which lags the
    // fine one, or from the fine one itself). A file rewritten from now on
    // changes its state, or is stamped later once the coarse tick moves on.
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return QByteArray::number(qint64(now.tv_sec) * 1000000000 + now.tv_nsec) + '|' + stateOf(path);
}

bool KyExportTarget::wroteSince(const QString& path, const QByteArray& before)
{
    qint64 mtime = 0;
    const QByteArray now = stateOf(path, &mtime);
    if (now.isEmpty())
        return false;
    const int bar = before.indexOf('|');
    // Another file, size or time than before; or stamped after the start
    // (a rewrite of equal size on the same tick as the old file).
    return now != before.mid(bar + 1) || mtime > before.left(bar).toLongLong();
}

void KyExportTarget::reportNotWritten(QWidget* parent, const QString& what, const QString& path,
                                      const QString& reason)
{
    QString text = QStringLiteral("%1 did not write %2.").arg(what, QDir::toNativeSeparators(path));
    text += QLatin1Char('\n');
    text += reason.isEmpty() ? QStringLiteral("The project log tells why.") : reason;
    KyDialogProvider::current()->showMessage(KyDialogProvider::Warning, parent, QStringLiteral("Export failed"),
                                             text);
}
