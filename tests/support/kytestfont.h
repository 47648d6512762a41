#ifndef KYTESTFONT_H
#define KYTESTFONT_H

#include "kytestpaths.h"

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>

// The family of the program's own fixed-width font (from the repository's
// resources), so that painted text does not depend on the fonts the machine
// happens to have. Needs a QGuiApplication; the font is registered once per
// process. A font that cannot be loaded falls back to the system's
// "Monospace".
inline QString kyTestFixedFontFamily()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(
            kyTestSourceDir() + QStringLiteral("/../application/app/resources/kyfonts/monospace.ttf"));
        const QString loaded = id >= 0 ? QFontDatabase::applicationFontFamilies(id).value(0) : QString();
        return loaded.isEmpty() ? QStringLiteral("Monospace") : loaded;
    }();
    return family;
}

inline QFont kyTestFixedFont(int pointSize)
{
    return QFont(kyTestFixedFontFamily(), pointSize);
}

#endif // KYTESTFONT_H
