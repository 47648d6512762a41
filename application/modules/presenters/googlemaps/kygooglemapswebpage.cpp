// Console messages of the Google map page. GUI thread.
#include "kygooglemapswebpage.h"

Q_LOGGING_CATEGORY(lcKyGoogleMaps, "pelkora.presenter.googlemaps", QtWarningMsg)

KyGoogleMapsWebPage::KyGoogleMapsWebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{
}

QString KyGoogleMapsWebPage::consoleLine(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                         const QString& sourceID)
{
    QString levelName;
    switch (level) {
    case InfoMessageLevel:
        levelName = QStringLiteral("Info");
        break;
    case WarningMessageLevel:
        levelName = QStringLiteral("Warning");
        break;
    case ErrorMessageLevel:
        levelName = QStringLiteral("Error");
        break;
    }
    // The page's own address carries the API key in its query: the log gets
    // the address without query.
    const int query = sourceID.indexOf(QLatin1Char('?'));
    const QString source = query < 0 ? sourceID : sourceID.left(query);
    return QStringLiteral("GOOGLE-MAPS-js %1@%2@%3 %4").arg(levelName, source).arg(lineNumber).arg(message);
}

void KyGoogleMapsWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                                   int lineNumber, const QString& sourceID)
{
    qCDebug(lcKyGoogleMaps).noquote() << consoleLine(level, message, lineNumber, sourceID);
}
