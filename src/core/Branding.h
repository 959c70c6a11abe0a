#pragma once
// Program-wide names and addresses, with the branding of cnd.ini beside the executable.

#include <QImage>
#include <QString>
#include <vector>

struct TBranding {
    QString AppTitle;
    QString PublisherName;
    QString HomePageURL;
    QString DefaultHomePageURL;
    QString AppPubURLFull;
    QString SupportEmail;
    QString UpdateURL;
    QString ManualURL;
    bool IsBranded = false;

    // The built-in values (no cnd.ini).
    static TBranding Defaults();
    // Reads cnd.ini text over these values: IsBranded, UpdateURL and PublisherName
    // are dropped first, then each known key line sets its value.
    void ApplyCndIni(const QByteArray& text);
    // ManualURL from the home page.
    void DeriveManualURL();
};

// The home page for an AppPubURL value: cut at the first "/" after "://"
// (or the first "/" without a scheme).
QString CutAfterHost(const QString& url);

// The 13 tool-bar pictures of a branded toolbar.bmp: exactly 624 x 48 is cut
// into 48 x 48 pictures whose top-left pixel colour is transparent; any other
// size gives none.
std::vector<QImage> SplitToolbarBitmap(const QImage& bitmap);

extern const char* const kProgramVersion;  // the version given to project() in CMakeLists.txt
