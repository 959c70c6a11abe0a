#pragma once
// Takes the addresses that a window hands to the desktop's browser: set it as the URL
// handler of a scheme for as long as it lives.

#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

class TBrowserCatcher : public QObject {
    Q_OBJECT
public:
    explicit TBrowserCatcher(const QStringList& schemes = {QStringLiteral("http")}) : FSchemes(schemes)
    {
        for (const QString& s : FSchemes) QDesktopServices::setUrlHandler(s, this, "Open");
    }
    ~TBrowserCatcher() override
    {
        for (const QString& s : FSchemes) QDesktopServices::unsetUrlHandler(s);
    }
    QStringList Opened;
public slots:
    void Open(const QUrl& url) { Opened << url.toString(); }

private:
    QStringList FSchemes;
};
