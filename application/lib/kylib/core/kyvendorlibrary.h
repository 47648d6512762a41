#ifndef KYVENDORLIBRARY_H
#define KYVENDORLIBRARY_H

#include "kylib_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <initializer_list>
#include <vector>

// A vendor's C library opened at run time (dlopen) and its entry points
// taken by name into the caller's table of function pointers:
//
//     KyVendorLibrary library;
//     if (library.open("PELKORA_CANLIB", {"libcanlib.so.1", "libcanlib.so"})) {
//         library.resolve("canOpenChannel", table.canOpenChannel);
//         ...
//     }
//     if (!library.finish()) ... library.errorText() ...
//
// All or nothing: after the first entry point that is missing the others
// are not looked up, and finish() resets every slot resolve() filled to
// null and unmaps the file, so no pointer into it is left behind. A
// complete library stays mapped for the life of the process: channels and
// the library's own threads may still run its code while the process ends.
//
// One thread at a time; callers that load once per process keep their own
// lock around open ... finish.
class KYLIB_EXPORT KyVendorLibrary
{
public:
    KyVendorLibrary() = default;
    KyVendorLibrary(const KyVendorLibrary&) = delete;
    KyVendorLibrary& operator=(const KyVendorLibrary&) = delete;

    // Opens the file named by the environment variable `variable` when it is
    // set and not empty, else the first of `defaultNames` that loads (names
    // without a slash are looked up on the loader's search path). False
    // with the loader's reason in errorText().
    bool open(const char* variable, std::initializer_list<const char*> defaultNames);

    // Takes the entry point `name` into `slot`. False, with dlerror's text,
    // when it is missing or an earlier step failed.
    template <typename Fn>
    bool resolve(const char* name, Fn& slot)
    {
        void* address = symbol(name);
        if (!address)
            return false;
        slot = reinterpret_cast<Fn>(address);
        m_resets.emplace_back([&slot] { slot = nullptr; });
        return true;
    }

    // True when the file opened and every entry point resolved. Otherwise
    // every resolved slot is set back to null and the file is closed.
    bool finish();

    bool isOpen() const { return m_handle != nullptr; }
    // The file tried last (the variable's value or a default name).
    QByteArray fileName() const { return m_fileName; }
    // The loader's reason for the failure, empty while nothing failed.
    QString errorText() const { return m_error; }
    // The entry point that was missing from a file that opened; empty when
    // the file itself did not open (or nothing failed).
    QByteArray missingEntryPoint() const { return m_missing; }
    // Why the library cannot be used, for the user: "<product> is not
    // installed, <effect>: <loader's reason>", or for a file that opened but
    // lacks an entry point "<product> <file> lacks the entry point <name>,
    // <effect>". Empty while nothing failed.
    QString unusableText(const QString& product, const QString& effect) const;

private:
    void* symbol(const char* name);

    void* m_handle = nullptr;
    bool m_failed = false;
    QByteArray m_fileName;
    QString m_error;
    QByteArray m_missing;
    std::vector<std::function<void()>> m_resets;
};

#endif // KYVENDORLIBRARY_H
