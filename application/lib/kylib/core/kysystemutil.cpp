#include "kysystemutil.h"

#include "kydialogprovider.h"
#include "kyglobalsettings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <atomic>
#include <functional>
#include <memory>

namespace {

constexpr qint64 kBlockSize = 65536;

std::atomic<const char*> s_version{nullptr};
std::atomic<const char*> s_buildNumber{nullptr};
std::atomic<const char*> s_revision{nullptr};

void setOnce(std::atomic<const char*>& slot, const char* value)
{
    const char* expected = nullptr;
    slot.compare_exchange_strong(expected, value);
}

bool sameFile(const QString& a, const QString& b)
{
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    if (!fa.exists() || !fb.exists())
        return false;
    const QString ca = fa.canonicalFilePath();
    return !ca.isEmpty() && ca == fb.canonicalFilePath();
}

// The copy of copyFile, moveFile and visualCopyFile. `targetOpened` tells
// whether `to` was opened (and so truncated), for the clean-up of moveFile.
// `opened` runs once both files are open; `block` gets the bytes copied so far
// after each block and returns false to stop.
bool copyImpl(const char* prefix, const QString& from, const QString& to, bool* targetOpened,
              const std::function<void()>& opened = nullptr,
              const std::function<bool(qint64)>& block = nullptr)
{
    if (targetOpened)
        *targetOpened = false;

    // Opening the target would truncate the source before it is read.
    if (sameFile(from, to)) {
        qWarning("%s: Source and target are the same file: %s", prefix, qUtf8Printable(from));
        return false;
    }

    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning("%s: Failed to open: %s", prefix, qUtf8Printable(from));
        return false;
    }
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning("%s: Failed to open for write : %s", prefix, qUtf8Printable(to));
        return false;
    }
    if (targetOpened)
        *targetOpened = true;
    if (opened)
        opened();

    QByteArray buffer;
    buffer.resize(int(kBlockSize));
    qint64 copied = 0;
    while (!in.atEnd()) {
        const qint64 got = in.read(buffer.data(), kBlockSize);
        if (got < 0) {
            qWarning("%s: read failed", prefix);
            return false;
        }
        if (got == 0)
            break;
        qint64 written = 0;
        while (written < got) {
            const qint64 n = out.write(buffer.constData() + written, got - written);
            if (n <= 0) {
                qWarning("%s: write failed", prefix);
                return false;
            }
            written += n;
        }
        copied += got;
        if (block && !block(copied)) {
            qWarning("%s: Canceled", prefix);
            return false;
        }
    }
    // Buffered data reaches the disk here; a full disk shows only now.
    if (!out.flush()) {
        qWarning("%s: write failed", prefix);
        return false;
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        qWarning("%s: write failed", prefix);
        return false;
    }
    return true;
}

} // namespace

bool KySystemUtil::copyFile(const QString& from, const QString& to)
{
    return copyImpl("KySystemUtil::copyFile", from, to, nullptr);
}

bool KySystemUtil::moveFile(const QString& from, const QString& to)
{
    bool targetOpened = false;
    if (copyImpl("KySystemUtil::copyFile", from, to, &targetOpened)) {
        QFile::remove(from);
        return true;
    }
    // Remove only a partial copy of ours: a target that could not be opened
    // may be someone else's file, and a device node is not ours to delete.
    if (targetOpened && QFileInfo(to).isFile())
        QFile::remove(to);
    return false;
}

bool KySystemUtil::visualCopyFile(const QString& from, const QString& to, QWidget* parent)
{
    // Closed when this function returns.
    std::unique_ptr<KyDialogProvider::Progress> dialog;
    const qint64 size = QFileInfo(from).size();
    const auto opened = [&] {
        dialog = KyDialogProvider::current()->openProgress(
            parent, QStringLiteral("Copying file %1 ...").arg(from), QStringLiteral("Abort Copy"), 0, 1000);
    };
    const auto block = [&](qint64 copied) {
        // A source that grew while copying must not overshoot the range.
        dialog->setValue(size > 0 ? int(qMin<qint64>(1000, copied * 1000 / size)) : 1000);
        return !dialog->wasCanceled();
    };
    return copyImpl("KySystemUtil::visualCopyFile", from, to, nullptr, opened, block);
}

bool KySystemUtil::visualCopyDirectory(const QString& fromDir, const QString& toDir, QWidget* parent)
{
    const QDir source(fromDir);
    if (!source.exists() || !QDir(toDir).exists())
        return false;
    const QStringList names = source.entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!visualCopyFile(fromDir + QLatin1Char('/') + name, toDir + QLatin1Char('/') + name, parent))
            return false;
    }
    return true;
}

void KySystemUtil::setApplicationVersionInfo(const char* version, const char* buildNumber, const char* revision)
{
    setOnce(s_version, version);
    setOnce(s_buildNumber, buildNumber);
    setOnce(s_revision, revision);
}

const char* KySystemUtil::getApplicationVersion()
{
    return s_version.load();
}

const char* KySystemUtil::getApplicationBuildNumber()
{
    return s_buildNumber.load();
}

const char* KySystemUtil::getApplicationGitRevision()
{
    return s_revision.load();
}

QWidget* KySystemUtil::getApplicationTopLevelWindow(QWidget* widget)
{
    if (widget)
        return widget;
    // A console program has no widgets.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget* top : tops) {
        if (top->inherits("QMainWindow"))
            return top;
    }
    return nullptr;
}

QString KySystemUtil::getGlobalSettingString(const QString& key)
{
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    return settings ? settings->getString(key) : QString();
}

void KySystemUtil::setGlobalSettingString(const QString& key, const QString& value)
{
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    if (settings)
        settings->setString(key, value, true);
}
