// Installs the crash handler with the program directory argv[1] and then, by
// argv[2]: "segv" writes through a null pointer, "throw" lets an exception
// escape, "abort" calls abort(). The settings directory follows
// XDG_DATA_HOME.

#include "crashhandler.h"
#include "kyglobalsettings.h"

#include <QtCore/QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void throwUncaught()
{
    throw std::runtime_error("nobody catches this");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Drevant"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelkora"));
    KyReference<KyGlobalSettings> settings(new KyGlobalSettings());
    CrashHandler::instance()->init(QString::fromLocal8Bit(argv[1]));

    if (std::strcmp(argv[2], "segv") == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 42;
    } else if (std::strcmp(argv[2], "throw") == 0) {
        throwUncaught();
    } else if (std::strcmp(argv[2], "abort") == 0) {
        std::abort();
    }
    return 0;
}
