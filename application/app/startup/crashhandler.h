#ifndef CRASHHANDLER_H
#define CRASHHANDLER_H

#include <QtCore/QString>

// Crash dumps of the main program. After init(), a fatal signal (SEGV, BUS,
// ILL, FPE, ABRT; handled on an alternate signal stack) or an exception that
// nothing catches (std::terminate) writes "<settings dir>/crashdumps/<id>.dmp",
// starts "<program dir>/quorrel" with the dump's path as its one argument
// when that program exists, and ends the process with exit code 1 (3 should
// the terminate path ever return).
//
// Dump format (text, one item per line):
//   PELKORA-CRASHDUMP 1
//   signal: <number>  (0 for an uncaught exception)
//   code: <si_code>
//   address: 0x<fault address>
//   pid: <process id>
//   exception: <type name>  (uncaught exceptions only)
//   backtrace:
//   0x<return address>   one per frame, innermost first
//   symbols:
//   <backtrace_symbols_fd lines>
//   maps:
//   <contents of /proc/self/maps>
//
// The crash path allocates nothing and calls only async-signal-safe functions
// (open, write, read, fork, execv, _exit); every path and buffer is prepared
// by init(). The alternate stack covers the thread that called init() (the
// GUI thread).
class CrashHandler
{
public:
    // The process-wide handler, created on first use (thread-safe).
    static CrashHandler* instance();

    // Creates "<settings dir>/crashdumps" (fatal when that fails), prepares
    // the reporter path "<programDirectory>/quorrel" and installs the handlers
    // once. A program directory longer than 16384 characters: a warning and
    // no crash handling.
    void init(const QString& programDirectory);

    bool isInstalled() const { return m_installed; }
    // The dump directory, empty before init().
    QString dumpDirectory() const;

    // Signal handler and terminate handler; public for the C linkage only.
    static void onSignal(int signal, void* info, void* context);
    static void onTerminate();

private:
    CrashHandler() = default;
    bool m_installed = false;
};

#endif // CRASHHANDLER_H
