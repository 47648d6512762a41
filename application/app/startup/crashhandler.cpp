#include "crashhandler.h"

#include "kyglobalsettings.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cxxabi.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <mutex>

namespace {

constexpr size_t PathCapacity = 8192;
constexpr int MaxProgramDirectoryLength = 16384;
constexpr int MaxFrames = 128;
constexpr size_t AltStackSize = 256 * 1024;

// Everything the crash path touches, prepared by init().
char g_dumpDirectory[PathCapacity];
char g_reporterPath[PathCapacity];
char g_dumpPath[PathCapacity];
char g_lineBuffer[512];
char g_copyBuffer[4096];
void* g_frames[MaxFrames];
alignas(16) char g_altStack[AltStackSize];
std::atomic<int> g_crashing{0};

const int HandledSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// --- async-signal-safe text helpers ------------------------------------

size_t appendText(char* buffer, size_t used, size_t capacity, const char* text)
{
    while (*text && used + 1 < capacity)
        buffer[used++] = *text++;
    buffer[used] = '\0';
    return used;
}

size_t appendUnsigned(char* buffer, size_t used, size_t capacity, unsigned long long value, unsigned base)
{
    char digits[32];
    int n = 0;
    do {
        const unsigned d = unsigned(value % base);
        digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value && n < int(sizeof digits));
    while (n > 0 && used + 1 < capacity)
        buffer[used++] = digits[--n];
    buffer[used] = '\0';
    return used;
}

size_t appendSigned(char* buffer, size_t used, size_t capacity, long long value)
{
    if (value < 0) {
        used = appendText(buffer, used, capacity, "-");
        return appendUnsigned(buffer, used, capacity, 0ULL - static_cast<unsigned long long>(value), 10);
    }
    return appendUnsigned(buffer, used, capacity, static_cast<unsigned long long>(value), 10);
}

void writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        length -= size_t(n);
    }
}

void writeText(int fd, const char* text)
{
    writeAll(fd, text, strlen(text));
}

// Writes one "<label><number>\n" line.
void writeNumberLine(int fd, const char* label, long long value)
{
    size_t used = appendText(g_lineBuffer, 0, sizeof g_lineBuffer, label);
    used = appendSigned(g_lineBuffer, used, sizeof g_lineBuffer, value);
    used = appendText(g_lineBuffer, used, sizeof g_lineBuffer, "\n");
    writeAll(fd, g_lineBuffer, used);
}

void writeAddressLine(int fd, const char* label, const void* address)
{
    size_t used = appendText(g_lineBuffer, 0, sizeof g_lineBuffer, label);
    used = appendText(g_lineBuffer, used, sizeof g_lineBuffer, "0x");
    used = appendUnsigned(g_lineBuffer, used, sizeof g_lineBuffer, reinterpret_cast<uintptr_t>(address), 16);
    used = appendText(g_lineBuffer, used, sizeof g_lineBuffer, "\n");
    writeAll(fd, g_lineBuffer, used);
}

// Builds g_dumpPath as "<dump dir>/<pid>-<seconds>-<nanoseconds>.dmp" and
// opens it exclusively; -1 when no file could be made.
int openDumpFile()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    for (int attempt = 0; attempt < 10; ++attempt) {
        size_t used = appendText(g_dumpPath, 0, PathCapacity, g_dumpDirectory);
        used = appendText(g_dumpPath, used, PathCapacity, "/");
        used = appendUnsigned(g_dumpPath, used, PathCapacity, static_cast<unsigned long long>(getpid()), 10);
        used = appendText(g_dumpPath, used, PathCapacity, "-");
        used = appendUnsigned(g_dumpPath, used, PathCapacity, static_cast<unsigned long long>(now.tv_sec), 10);
        used = appendText(g_dumpPath, used, PathCapacity, "-");
        used = appendUnsigned(g_dumpPath, used, PathCapacity,
                              static_cast<unsigned long long>(now.tv_nsec) + unsigned(attempt), 10);
        appendText(g_dumpPath, used, PathCapacity, ".dmp");
        const int fd = ::open(g_dumpPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void copyFileInto(int fd, const char* path)
{
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    for (;;) {
        const ssize_t n = ::read(in, g_copyBuffer, sizeof g_copyBuffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        writeAll(fd, g_copyBuffer, size_t(n));
    }
    ::close(in);
}

// Writes the dump, starts the reporter and ends the process with code 1.
[[noreturn]] void reportCrash(int signal, const siginfo_t* info, const char* exceptionType)
{
    // A second fault while reporting (or a second thread) ends at once.
    if (g_crashing.exchange(1) != 0)
        _exit(1);

    const int fd = openDumpFile();
    if (fd >= 0) {
        writeText(fd, "PELKORA-CRASHDUMP 1\n");
        writeNumberLine(fd, "signal: ", signal);
        writeNumberLine(fd, "code: ", info ? info->si_code : 0);
        writeAddressLine(fd, "address: ", info ? info->si_addr : nullptr);
        writeNumberLine(fd, "pid: ", getpid());
        if (exceptionType) {
            writeText(fd, "exception: ");
            writeText(fd, exceptionType);
            writeText(fd, "\n");
        }
        writeText(fd, "backtrace:\n");
        const int frames = backtrace(g_frames, MaxFrames);
        for (int i = 0; i < frames; ++i)
            writeAddressLine(fd, "", g_frames[i]);
        writeText(fd, "symbols:\n");
        backtrace_symbols_fd(g_frames, frames, fd);
        writeText(fd, "maps:\n");
        copyFileInto(fd, "/proc/self/maps");
        ::close(fd);
    }

    // The reporter gets the dump path even when no dump could be written
    // (it then reports the missing file).
    if (g_reporterPath[0] && ::access(g_reporterPath, X_OK) == 0) {
        const pid_t child = fork();
        if (child == 0) {
            char* const argv[] = {g_reporterPath, g_dumpPath, nullptr};
            execv(g_reporterPath, argv);
            _exit(127);
        }
    }
    _exit(1);
}

void signalHandler(int signal, siginfo_t* info, void* context)
{
    CrashHandler::onSignal(signal, info, context);
}

} // namespace

CrashHandler* CrashHandler::instance()
{
    static CrashHandler handler; // thread-safe first creation
    return &handler;
}

QString CrashHandler::dumpDirectory() const
{
    return QString::fromLocal8Bit(g_dumpDirectory);
}

void CrashHandler::init(const QString& programDirectory)
{
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    const QString dumpDirectory =
        QDir::cleanPath((settings ? settings->getSettingsDirectory() : QDir::tempPath() + QLatin1Char('/'))
                        + QStringLiteral("crashdumps"));
    if (!QDir().mkpath(dumpDirectory))
        qFatal("FATAL: failed to create crashdumps directory");
    if (programDirectory.size() > MaxProgramDirectoryLength) {
        qWarning("ERROR: exec dir path is too long");
        return;
    }
    const QByteArray dumpBytes = QFile::encodeName(dumpDirectory);
    const QByteArray reporterBytes = QFile::encodeName(QDir::cleanPath(programDirectory) + QStringLiteral("/quorrel"));
    // A path that does not fit is not cut (it would name another file):
    // crash handling is left off.
    if (size_t(dumpBytes.size()) >= PathCapacity - 64 || size_t(reporterBytes.size()) >= PathCapacity) {
        qWarning("ERROR: exec dir path is too long");
        return;
    }
    memcpy(g_dumpDirectory, dumpBytes.constData(), size_t(dumpBytes.size()) + 1);
    memcpy(g_reporterPath, reporterBytes.constData(), size_t(reporterBytes.size()) + 1);

    if (m_installed)
        return;
    // backtrace() loads its unwinder on first use; do that now, not while
    // crashing.
    backtrace(g_frames, 1);

    stack_t stack;
    memset(&stack, 0, sizeof stack);
    stack.ss_sp = g_altStack;
    stack.ss_size = AltStackSize;
    sigaltstack(&stack, nullptr);

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = signalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : HandledSignals)
        sigaction(s, &action, nullptr);
    std::set_terminate(&CrashHandler::onTerminate);
    m_installed = true;
}

void CrashHandler::onSignal(int signal, void* info, void* context)
{
    Q_UNUSED(context)
    reportCrash(signal, static_cast<const siginfo_t*>(info), nullptr);
}

void CrashHandler::onTerminate()
{
    // Not in a signal handler: the type name of the exception is safe to read.
    const std::type_info* type = abi::__cxa_current_exception_type();
    reportCrash(0, nullptr, type ? type->name() : "unknown");
    _exit(3); // not reached: reportCrash ends the process
}
