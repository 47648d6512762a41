#ifndef KYCREDENTIALSTORE_H
#define KYCREDENTIALSTORE_H

#include "kylib_global.h"

#include <QtCore/QString>

// Secrets that must not be written to the system's files (the proxy password
// of the global settings).
//
// A secret is kept in the desktop's secret service (through QtKeychain, under
// the service "Pelkora") when one runs, and always in memory for the life of
// the process. When no secret service answers, or the first request to it
// fails or takes longer than a short wait, the store falls back to memory only
// for the rest of the process. Requests to the secret service run a local
// event loop (user input excluded) for at most that wait.
//
// GUI thread only.
class KYLIB_EXPORT KyCredentialStore
{
public:
    KyCredentialStore() = delete;

    // The secret stored under `key`; empty when there is none.
    static QString readSecret(const QString& key);
    // Stores `secret` under `key`; an empty secret removes the entry.
    static void writeSecret(const QString& key, const QString& secret);

    // Whether the secret service is still tried (false after a failure, or
    // when built without QtKeychain).
    static bool isSecretServiceEnabled();
    // Switches the secret service off (memory only) or on again. Forgets
    // what memory holds when switching, so that the next read asks the
    // service again.
    static void setSecretServiceEnabled(bool enabled);

    // The longest wait for one request to the secret service, in ms.
    static int secretServiceTimeoutMs();
};

#endif // KYCREDENTIALSTORE_H
