#include "ui/AboutForm.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {
// The title bar's icon and its three buttons, with the gaps between them.
constexpr int kTitleBarControls = 4 * 32 + 32;
}  // namespace

int CaptionWidth(const QString& caption)
{
    // As the platform window adds it: " — " and the program's display name.
    QString shown = caption;
    const QString name = QGuiApplication::applicationDisplayName();
    if (!name.isEmpty() && !caption.endsWith(name))
        shown += (caption.isEmpty() ? QString() : QStringLiteral(" \u2014 ")) + name;
    // Title bars mostly use a bold variant of the desktop's font.
    QFont font = QApplication::font();
    font.setBold(true);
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
    layout->addWidget(LabelIcon, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(LabelTitle, 0, 1);
    layout->addWidget(LabelVersion, 1, 1);
    layout->addWidget(LabelPublisher, 2, 1);
    layout->setColumnStretch(1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(buttons, 3, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

void TAboutForm::Prepare(const QString& caption, const QString& title, const QString& version,
                         const QString& publisher, const QIcon& icon)
{
    setWindowTitle(caption);
    LabelIcon->setPixmap(icon.pixmap(48, 48));
    LabelTitle->setText(title);
    LabelVersion->setText(version);
    LabelPublisher->setText(publisher);
    LabelPublisher->setVisible(!publisher.isEmpty());
    setMinimumWidth(CaptionWidth(caption));
    adjustSize();
}
