/*
 * Builds the About window's widgets once in the constructor, which also fills the library list,
 * since that text stays the same for a run. The rest arrives later: Prepare sets the title,
 * version, publisher and icon, and SetFolders sets the two folder rows, in either order, as each
 * ends by refitting the window. The open buttons keep no path of their own. They read the folder
 * stored by SetFolders and the OpenFolder function at the moment of the click.
 */
#include "ui/AboutForm.h"

#include "platform/Shell.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>

#include <SDL2/SDL_version.h>
#include <algorithm>
#include <curl/curlver.h>
#include <openssl/opensslv.h>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
}

namespace {
// The title bar's icon and its three buttons, with the gaps between them.
constexpr int kTitleBarControls = 4 * 32 + 32;
}  // namespace

QStringList UsedLibraries()
{
    // An empty version leaves out its space too, so "civetweb" with no version gives "civetweb —
    // MIT licence" and not a double gap before the dash.
    const auto line = [](const char* name, const QString& version, const char* licence) {
        const QString named = version.isEmpty() ? QString::fromLatin1(name)
                                                : QString::fromLatin1(name) + QLatin1Char(' ') + version;
        return named + QStringLiteral(" \u2014 ") + QString::fromLatin1(licence);
    };
    const auto dotted = [](int major, int minor, int micro) {
        return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(micro);
    };
    // qVersion() reports the Qt loaded at run time, while the other versions shown are header
    // macros fixed when this file is compiled. Entries with an empty string show no version. The
    // order here is the order on screen.
    return {
        line("Qt", QString::fromLatin1(qVersion()), "GNU LGPL 3"),
        line("FFmpeg libavcodec",
             dotted(LIBAVCODEC_VERSION_MAJOR, LIBAVCODEC_VERSION_MINOR, LIBAVCODEC_VERSION_MICRO),
             "GNU LGPL 2.1+ / GPL 2+"),
        line("FFmpeg libavformat",
             dotted(LIBAVFORMAT_VERSION_MAJOR, LIBAVFORMAT_VERSION_MINOR, LIBAVFORMAT_VERSION_MICRO),
             "GNU LGPL 2.1+ / GPL 2+"),
        line("libcurl", QString::fromLatin1(LIBCURL_VERSION), "curl licence (MIT style)"),
        line("OpenSSL", QString::fromLatin1(OPENSSL_VERSION_STR), "Apache License 2.0"),
        line("SDL", dotted(SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL), "zlib licence"),
        line("libjpeg-turbo", QString(), "IJG licence and BSD 3-clause"),
        line("civetweb", QString(), "MIT licence"),
        line("miniupnpc", QString(), "BSD 3-clause"),
    };
}

int CaptionWidth(const QString& caption)
{
    // As the platform window adds it: " — " and the program's display name.
    QString shown = caption;
    const QString name = QGuiApplication::applicationDisplayName();
    // A caption that already ends with the program's name is measured as it is, so the name is not
    // counted twice. An empty caption gets the name without the dash.
    if (!name.isEmpty() && !caption.endsWith(name))
        shown += (caption.isEmpty() ? QString() : QStringLiteral(" \u2014 ")) + name;
    // Title bars mostly use a bold variant of the desktop's font.
    QFont font = QApplication::font();
    font.setBold(true);
    // The sum is in pixels: the text's advance in the bold font plus 4 * 32 + 32 = 160 for the
    // controls. A caption 300 pixels wide therefore asks for a window of 460.
    return QFontMetrics(font).horizontalAdvance(shown) + kTitleBarControls;
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    auto* layout = new QGridLayout(this);
    LabelIcon = new QLabel(this);
    LabelTitle = new QLabel(this);
    QFont bold = LabelTitle->font();
    bold.setBold(true);
    LabelTitle->setFont(bold);
    LabelVersion = new QLabel(this);
    LabelPublisher = new QLabel(this);
    // The icon spans the three text rows. Top alignment keeps it level with the title when the
    // rows are taller than the picture.
    layout->addWidget(LabelIcon, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(LabelTitle, 0, 1);
    layout->addWidget(LabelVersion, 1, 1);
    layout->addWidget(LabelPublisher, 2, 1);
    layout->setColumnStretch(1, 1);

    Libraries = new QTextBrowser(this);
    Libraries->setObjectName(QStringLiteral("Libraries"));
    Libraries->setPlainText(UsedLibraries().join(QLatin1Char('\n')));
    Libraries->setLineWrapMode(QTextEdit::WidgetWidth);
    // Wide and high enough for every line without scrolling.
    const QFontMetrics metrics(Libraries->font());
    int widest = 0;
    for (const QString& l : UsedLibraries()) widest = std::max(widest, metrics.horizontalAdvance(l));
    // Three average characters of width and one spare line of height leave slack for the
    // document's own margins. The frame is counted on both sides. Without the slack the longest
    // line could wrap and bring up a scroll bar.
    Libraries->setMinimumSize(
        widest + 3 * metrics.averageCharWidth() + 2 * Libraries->frameWidth(),
        metrics.lineSpacing() * (int(UsedLibraries().size()) + 1) + 2 * Libraries->frameWidth());
    layout->addWidget(Libraries, 3, 0, 1, 2);

    // The folders, each with its open button.
    auto* folders = new QGridLayout;
    LabelDataFolder = new QLabel(this);
    LabelConfigFolder = new QLabel(this);
    for (QLabel* l : {LabelDataFolder, LabelConfigFolder})
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnOpenDataFolder = new QPushButton(this);
    btnOpenConfigFolder = new QPushButton(this);
    folders->addWidget(LabelDataFolder, 0, 0);
    folders->addWidget(btnOpenDataFolder, 0, 1);
    folders->addWidget(LabelConfigFolder, 1, 0);
    folders->addWidget(btnOpenConfigFolder, 1, 1);
    folders->setColumnStretch(0, 1);
    layout->addLayout(folders, 4, 0, 1, 2);
    // The default can be replaced after construction, because the click handlers call the member
    // and not a copy of it. An empty function turns the buttons into no-ops.
    OpenFolder = [](const QString& folder) { ShellOpen(folder); };
    // Until SetFolders has stored a path the click does nothing, so OpenFolder never receives an
    // empty string from this button.
    connect(btnOpenDataFolder, &QPushButton::clicked, this, [this] {
        if (OpenFolder && !FDataFolder.isEmpty()) OpenFolder(FDataFolder);
    });
    connect(btnOpenConfigFolder, &QPushButton::clicked, this, [this] {
        if (OpenFolder && !FConfigFolder.isEmpty()) OpenFolder(FConfigFolder);
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(buttons, 5, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

void TAboutForm::SetFolders(const QString& dataCaption, const QString& dataFolder,
                            const QString& configCaption, const QString& configFolder,
                            const QString& openCaption)
{
    // The paths are kept apart from the labels, because the label text also carries the caption
    // and could not be handed to OpenFolder.
    FDataFolder = dataFolder;
    FConfigFolder = configFolder;
    LabelDataFolder->setText(dataCaption + QLatin1Char(' ') + dataFolder);
    LabelConfigFolder->setText(configCaption + QLatin1Char(' ') + configFolder);
    btnOpenDataFolder->setText(openCaption);
    btnOpenConfigFolder->setText(openCaption);
    // Long paths widen the labels, so the window is fitted again after the texts change.
    adjustSize();
}

void TAboutForm::Prepare(const QString& caption, const QString& title, const QString& version,
                         const QString& publisher, const QIcon& icon)
{
    setWindowTitle(caption);
    LabelIcon->setPixmap(icon.pixmap(48, 48));
    LabelTitle->setText(title);
    LabelVersion->setText(version);
    LabelPublisher->setText(publisher);
    // A hidden label takes no room in the layout, so a missing publisher leaves no blank row.
    LabelPublisher->setVisible(!publisher.isEmpty());
    // The minimum has to be set before adjustSize, which then cannot shrink the window below the
    // width of its caption.
    setMinimumWidth(CaptionWidth(caption));
    adjustSize();
}
