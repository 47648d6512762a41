/*
 * Loads a shared library and looks up its entry points as one all-or-nothing step. open sets the
 * handle, symbol records the first failure and refuses the lookups after it, and finish either
 * keeps the library mapped or undoes the work through the collected reset functions.
 */
#include "kyvendorlibrary.h"

#include <QtCore/QList>

#include <dlfcn.h>

bool KyVendorLibrary::open(const char* variable, std::initializer_list<const char*> defaultNames)
{
    if (m_handle)
        return true;
    QList<QByteArray> names;
    const QByteArray chosen = variable ? qgetenv(variable) : QByteArray();
    if (!chosen.isEmpty()) {
        // A file chosen by the variable replaces the default names: if it does not load, none of
        // them is tried.
        names << chosen;
    } else {
        for (const char* name : defaultNames)
            names << QByteArray(name);
    }
    m_error.clear();
    m_missing.clear();
    m_failed = false;
    for (const QByteArray& name : qAsConst(names)) {
        m_fileName = name;
        // RTLD_NOW makes unresolved functions fail here instead of at their first call.
        m_handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle) {
            m_error.clear();
            return true;
        }
        const char* why = dlerror();
        m_error = why ? QString::fromLocal8Bit(why) : QStringLiteral("%1: cannot open").arg(QString::fromLocal8Bit(name));
    }
    if (names.isEmpty())
        m_error = QStringLiteral("no library named");
    m_failed = true;
    return false;
}

void* KyVendorLibrary::symbol(const char* name)
{
    if (m_failed || !m_handle) {
        m_failed = true;
        return nullptr;
    }
    // Clears an older error, so that the text read below belongs to this lookup.
    dlerror();
    void* address = dlsym(m_handle, name);
    if (!address) {
        m_missing = name;
        const char* why = dlerror();
        m_error = why ? QString::fromLocal8Bit(why) : QStringLiteral("undefined symbol: %1").arg(QLatin1String(name));
        m_failed = true;
    }
    return address;
}

bool KyVendorLibrary::finish()
{
    if (m_handle && !m_failed) {
        m_resets.clear();
        return true;
    }
    // Each reset writes through a reference to the caller's slot, so the slots must still exist
    // here.
    for (const auto& reset : m_resets)
        reset();
    m_resets.clear();
    if (m_handle) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
    m_failed = true;
    return false;
}

QString KyVendorLibrary::unusableText(const QString& product, const QString& effect) const
{
    // Tested first, since a missing entry point sets m_error as well.
    if (!m_missing.isEmpty())
        return QStringLiteral("%1 %2 lacks the entry point %3, %4")
            .arg(product, QString::fromLocal8Bit(m_fileName), QString::fromLatin1(m_missing), effect);
    if (m_error.isEmpty())
        return QString();
    return QStringLiteral("%1 is not installed, %2: %3").arg(product, effect, m_error);
}
