#include "kycredentialstore.h"

#include "kyliblog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QTimer>

#ifdef KY_HAVE_KEYCHAIN
#include <qt5keychain/keychain.h>
#endif

namespace {

constexpr int kTimeoutMs = 2000;
const char* const kService = "Pelkora";

// Secrets known in this process; a key present here is not asked again.
QHash<QString, QString>& memory()
{
    static QHash<QString, QString> s_memory;
    return s_memory;
}

#ifdef KY_HAVE_KEYCHAIN
bool s_serviceEnabled = true;

// Without a session bus there is no secret service to ask; this spares the
// wait on desktops without one (and under CTest).
bool sessionBusLikely()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// Runs `job` (deleted by itself) and waits at most kTimeoutMs for it. Returns
// false on a time-out; `error` and `text` are filled when it finished.
bool runJob(QKeychain::Job* job, QKeychain::Error* error, QString* text)
{
    job->setAutoDelete(true);
    QEventLoop loop;
    bool finished = false;
    // The connection dies with `loop`, so a job that answers after the
    // time-out touches nothing of this frame.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
        finished = true;
        *error = j->error();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
            *text = read->textData();
        loop.quit();
    });
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

bool serviceUsable()
{
    if (s_serviceEnabled && (!QCoreApplication::instance() || !sessionBusLikely())) {
        qCDebug(kyLib, "KyCredentialStore: no secret service, secrets are kept in memory only");
        s_serviceEnabled = false;
    }
    return s_serviceEnabled;
}

void serviceFailed(const char* what, bool timedOut, QKeychain::Error error)
{
    if (timedOut)
        qWarning("KyCredentialStore: %s: secret service did not answer, secrets are kept in memory only", what);
    else
        qWarning("KyCredentialStore: %s: secret service error %d, secrets are kept in memory only", what, int(error));
    s_serviceEnabled = false;
}
#endif

} // namespace

QString KyCredentialStore::readSecret(const QString& key)
{
    const auto it = memory().constFind(key);
    if (it != memory().constEnd())
        return it.value();
    QString secret;
#ifdef KY_HAVE_KEYCHAIN
    if (serviceUsable()) {
        auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService));
        job->setKey(key);
        QKeychain::Error error = QKeychain::NoError;
        const bool finished = runJob(job, &error, &secret);
        if (!finished || (error != QKeychain::NoError && error != QKeychain::EntryNotFound)) {
            serviceFailed("read", !finished, error);
            secret.clear();
        } else if (error == QKeychain::EntryNotFound) {
            secret.clear();
        }
    }
#endif
    memory().insert(key, secret);
    return secret;
}

void KyCredentialStore::writeSecret(const QString& key, const QString& secret)
{
    const auto it = memory().constFind(key);
    if (it != memory().constEnd() && it.value() == secret)
        return;
    memory().insert(key, secret);
#ifdef KY_HAVE_KEYCHAIN
    if (!serviceUsable())
        return;
    QKeychain::Job* job = nullptr;
    if (secret.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kService));
    } else {
        auto* write = new QKeychain::WritePasswordJob(QString::fromLatin1(kService));
        write->setTextData(secret);
        job = write;
    }
    job->setKey(key);
    QKeychain::Error error = QKeychain::NoError;
    QString unused;
    const bool finished = runJob(job, &error, &unused);
    const bool ok = finished && (error == QKeychain::NoError || (secret.isEmpty() && error == QKeychain::EntryNotFound));
    if (!ok)
        serviceFailed(secret.isEmpty() ? "remove" : "write", !finished, error);
#endif
}

bool KyCredentialStore::isSecretServiceEnabled()
{
#ifdef KY_HAVE_KEYCHAIN
    return s_serviceEnabled;
#else
    return false;
#endif
}

void KyCredentialStore::setSecretServiceEnabled(bool enabled)
{
#ifdef KY_HAVE_KEYCHAIN
    if (s_serviceEnabled != enabled)
        memory().clear();
    s_serviceEnabled = enabled;
#else
    Q_UNUSED(enabled)
#endif
}

int KyCredentialStore::secretServiceTimeoutMs()
{
    return kTimeoutMs;
}
